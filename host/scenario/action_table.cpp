// The table of scenario actions and of the forms of "expect": each with its words, its
// usage and what it does. Every usage message, `zarn-host --actions` and the scenario
// reference in docs/ come from here.
#include "scenario/scenario_runner.h"

#include <algorithm>
#include <string>

namespace zarn::host {

// Each entry gives the action's word, a flag, and the fewest and most words on its line, the
// action's own word counted. It then gives the usage, the description and the member that runs it.
// "module <name> <path>" is three words, so 3 and 3, and any leaves the top open. Some members
// serve several words (source and destination, lock and unlock, salvo and salvo-replace), so they
// must tell them apart by the word. The order here is the order of every reference written from
// the table.
const ScenarioRunner::Action ScenarioRunner::actions[] = {
    {"module", true, 3, 3, "module <name> <path>",
     "load a component module (\"ry_dest.so\"; without an extension the platform's is added)",
     &ScenarioRunner::module},
    {"router", false, 2, 16,
     "router <device> [<name>] [size <destinations> <sources>] [videohub <host>:<port> | swp08 "
     "<host>:<port> [matrix <m>] [level <l>] [panel <p>] [names <length>]]",
     "a router device of the studio, 1024 x 1024 unless its size is given (65536 at the most); "
     "with a link, a real router's, read whole before the run goes on (a Videohub router has "
     "the size it reports, its monitoring outputs after its outputs; an SW-P-08 one, unless "
     "given, every number SW-P-08 carries, matrix 1 level 1, protects as panel 1, and asks "
     "for names of 8 characters)",
     &ScenarioRunner::router},
    {"source", false, 4, 4, "source <device> <source> <name>",
     "the name of one of its sources; destinations routed to it hear of it", &ScenarioRunner::name},
    {"destination", false, 4, 4, "destination <device> <destination> <name>",
     "the name of one of its destinations", &ScenarioRunner::name},
    {"route", true, 4, 4, "route <device> <destination> <source>",
     "a crosspoint change, heard by every instance registered for the destination; on a linked "
     "router a take, done when the router confirms it; it fails on a destination someone "
     "else holds locked",
     &ScenarioRunner::route},
    {"lock", true, 3, 4, "lock <device> <destination> [<holder>]",
     "this studio (or the position it acts as) locks the destination, so that no one else's "
     "take reaches it (on a linked router, done when the router confirms it); on a simulated "
     "router, <holder> locks it as someone else",
     &ScenarioRunner::lock},
    {"unlock", true, 3, 4, "unlock <device> <destination> [force]",
     "this studio (or the position it acts as) lets go of its lock of the destination; with "
     "force, breaks anyone's",
     &ScenarioRunner::lock},
    {"salvo", false, 5, any, "salvo <name> <device> <destination> <source> [...]",
     "takes a salvo makes together when fired; lines of the same name add to it",
     &ScenarioRunner::salvo},
    {"salvo-replace", false, 2, any, "salvo-replace <name> [<device> <destination> <source> ...]",
     "makes the salvo's takes these and no others, made if new", &ScenarioRunner::salvo},
    {"salvo-delete", false, 2, 2, "salvo-delete <name>", "deletes the salvo",
     &ScenarioRunner::salvoDelete},
    {"salvo-move", false, 3, 3, "salvo-move <name> <place>",
     "moves the salvo to that place among the salvos, from 1 (past the end: the last)",
     &ScenarioRunner::salvoMove},
    {"fire", true, 2, 2, "fire <name>",
     "fires the salvo: every take at once, those of a linked router sent together; done when "
     "each is confirmed, and it fails naming the takes that failed",
     &ScenarioRunner::fire},
    {"entry", false, 5, 5, "entry <device> <database> <index> <text>",
     "a database entry, read with \"RN\"; database 0 is refused: it holds the routers' source "
     "names, which \"source\" lines give",
     &ScenarioRunner::entry},
    {"place", true, 3, any, "place <instance> <module> [group <g>] [path <p>] [<key>=<value> ...]",
     "place an instance (its path defaults to the module's folder) and send it each property",
     &ScenarioRunner::place},
    {"send", true, 3, 3, "send <instance> <text>", "a parent command; its reply is printed",
     &ScenarioRunner::send},
    {"query", true, 3, 3, "query <instance> <what>", "sends \"return=<what>\" and prints the reply",
     &ScenarioRunner::query},
    {"broadcast", true, 3, 3, "broadcast <group> <text>",
     "a parent command to every button of a group", &ScenarioRunner::broadcast},
    {"press", true, 2, 3, "press <instance> [<control>]",
     "the operator presses a control (\"Button\" unless named): \"button=pressed\"",
     &ScenarioRunner::press},
    {"release", true, 2, 3, "release <instance> [<control>]",
     "the operator releases it: \"button=released\"", &ScenarioRunner::release},
    {"event", true, 4, 4, "event <instance> <control> <text>", "any other control event",
     &ScenarioRunner::event},
    {"timer", true, 3, 3, "timer <instance> <id>", "start a timer for the instance",
     &ScenarioRunner::timer},
    {"tick", true, 1, 2, "tick [<rounds>]",
     "deliver rounds of ticks (1 unless given, 1000000 at the most, and 1000000 ticks in all, "
     "rounds times the timers running; stops when no timer runs)",
     &ScenarioRunner::tick},
    {"destroy", true, 2, 2, "destroy <instance>", "destroy the instance's component",
     &ScenarioRunner::destroy},
    {"show", true, 1, 1, "show", "print the panel view", &ScenarioRunner::show},
    {"on", true, 5, any, "on <instance> notify <pattern> <action> [<word> ...]",
     "a rule of the parent: when the instance notifies it (\"HN\") of a text the pattern "
     "matches, the action runs, %1 to %9 in its words put in place by what they matched "
     "(each one or more characters up to the pattern's next literal character, or to the "
     "end); rules run in the order written, after the destination groups, and what their "
     "actions set off goes out with the rest of the action's deliveries (100000 at the most); "
     "a scenario holds at most 1000000 rules",
     &ScenarioRunner::on},
    {"as", true, 3, any, "as <position> <action> [<word> ...]",
     "the action, acting for an operator position (as a page of zarn-host serve at that "
     "position does): its takes and locks are the position's, a take onto a destination "
     "another holds locked is refused naming the holder, and expect locked says here of the "
     "position's own locks",
     &ScenarioRunner::as},
    {"refused", true, 2, any, "refused <action> [<word> ...]",
     "the action, which must be refused: it passes when the action cannot be done or a check "
     "of its own fails (a take onto a locked destination, a salvo whose takes fail), and "
     "fails when the action is done",
     &ScenarioRunner::refused},
    {"expect", false, 2, any, "expect <what> ...", "check the studio (the forms below)",
     &ScenarioRunner::expect},
    {"await", true, 2, any, "await <what> ... [<ms>]",
     "check as expect does, waiting up to <ms> (5000 unless given, 600000 at the most) while "
     "linked routers deliver; the forms that take any number of words wait 5000; without a "
     "linked router it fails at once",
     &ScenarioRunner::await},
};

// The word counts include "expect" and the form's own word, so "expect property <instance>
// <control> <property> <value>" is six. Here the flag comes after the counts, before the usage.
// sent and not-sent share expectSent, so it must tell them apart by the word.
const ScenarioRunner::ExpectForm ScenarioRunner::expectForms[] = {
    {"property", 6, 6, true, "expect property <instance> <control> <property> <value>",
     "a property of one of the instance's controls", &ScenarioRunner::expectProperty},
    {"reply", 3, 3, false, "expect reply <text>",
     "the reply of the last send or query (\"\" for none)", &ScenarioRunner::expectReply},
    {"sent", 4, 4, true, "expect sent <instance> <command>",
     "the instance sent this command in the last action", &ScenarioRunner::expectSent},
    {"not-sent", 4, 4, true, "expect not-sent <instance> <command>", "... and this one it did not",
     &ScenarioRunner::expectSent},
    {"stream", 3, any, true, "expect stream <instance> [<command> ...]",
     "exactly these commands, in this order, were what the instance sent in the last action",
     &ScenarioRunner::expectStream},
    {"called", 2, any, false, "expect called [<instance> ...]",
     "exactly these instances were called by the host in the last action, in the order it "
     "first called each",
     &ScenarioRunner::expectCalled},
    {"registered", 5, 5, true, "expect registered <instance> <device> <ranges>",
     "its registrations on the device, such as \"33-33,40-41\", or \"\"",
     &ScenarioRunner::expectRegistered},
    {"timer", 5, 5, true, "expect timer <instance> <id> running|stopped",
     "whether the instance's timer runs", &ScenarioRunner::expectTimer},
    {"link", 4, 4, false, "expect link <device> up|away|connecting",
     "where the link of a linked router is", &ScenarioRunner::expectLink},
    {"name", 6, 6, false, "expect name <device> source|destination <number> <name>",
     "the name of a router's source or destination (\"\" for none)", &ScenarioRunner::expectName},
    {"locked", 5, 5, false, "expect locked <device> <destination> here|other|none",
     "who holds the destination's lock: this studio (or the position it acts as), someone "
     "else, or no one",
     &ScenarioRunner::expectLocked},
};

// Gives the plain-text reference: the actions and then the expect forms, in table order.
std::string scenarioActionReference() {
    std::string text;
    // Each entry is two lines: the usage indented two spaces and the description six. "show" gives
    // "  show" followed by "      print the panel view".
    const auto line = [&text](const char* usage, const char* description) {
        const std::string left = std::string("  ") + usage;
        text += left + "\n      " + description + "\n";
    };
    // Actions and expect forms share one format, so the expect forms read as further entries after
    // the last action.
    for (const ScenarioRunner::Action& action : ScenarioRunner::actions) {
        line(action.usage, action.description);
    }
    for (const ScenarioRunner::ExpectForm& form : ScenarioRunner::expectForms) {
        line(form.usage, form.description);
    }
    return text;
}

// Gives the same entries as Markdown after a fixed introduction. The descriptions go in as they
// stand, so a backquote or asterisk in one is read as Markdown.
std::string scenarioReferenceMarkdown() {
    std::string text =
        "# The scenario language\n"
        "\n"
        "<!-- Written by `zarn-host --actions-markdown` from the action table\n"
        "     (host/scenario/action_table.cpp); a test compares the two. -->\n"
        "\n"
        "A scenario file tells zarn-host what to do, one action a line: load modules, define\n"
        "routers, place instances, act as the parent and the operator, and check what the\n"
        "components did. Every scenario is a test: a failed `expect` names its file and line\n"
        "and makes the exit status 1.\n"
        "\n"
        "- Words are separated by blanks. Double quotes group a part of a word, blanks\n"
        "  included: `key=\"on air\"` is the one word `key=on air`, and `\"\"` an empty word.\n"
        "  Inside quotes `\\\"` is a quote, `\\\\` a backslash, `\\n` a line feed, `\\r` a\n"
        "  carriage return, `\\t` a tab, `\\xNN` the byte of the hexadecimal digits NN\n"
        "  (`\\x00` a NUL), and `\\$` a dollar sign that begins no variable: `\"\\${name}\"`\n"
        "  is those seven characters.\n"
        "- `#` at the start of a word (outside quotes) begins a comment, to the end of the line.\n"
        "- A line that ends in `\\` goes on on the next.\n"
        "- `${name}` in a word is a variable: `${scenario}` is the scenario's folder (made\n"
        "  absolute), `${components}` the folder of the built components, and\n"
        "  `--define name=value` adds more. A word is at most 1 MiB once its variables are\n"
        "  put in, and a line's words 64 MiB in all.\n"
        "- Lines may end in LF, CRLF or CR; a UTF-8 byte order mark at the start is passed\n"
        "  over. A scenario file is at most 64 MiB and holds at least one action.\n"
        "- Relative module and layout paths are taken from the scenario's folder.\n"
        "- A malformed line, or an action that cannot be done, is an error with file and line\n"
        "  that ends the run (exit status 2).\n"
        "\n"
        "## Actions\n\n";
    // Each entry is the usage as a bulleted code span, a blank line, the description indented two
    // spaces, and another blank line.
    const auto entry = [&text](const char* usage, const char* description) {
        text += std::string("- `") + usage + "`\n\n  " + description + "\n\n";
    };
    for (const ScenarioRunner::Action& action : ScenarioRunner::actions) {
        entry(action.usage, action.description);
    }
    // The expect forms get a heading of their own, with the note on await above them.
    text += "## The forms of expect\n\n"
            "`await` takes the same forms, with a wait in milliseconds at the end.\n\n";
    for (const ScenarioRunner::ExpectForm& form : ScenarioRunner::expectForms) {
        entry(form.usage, form.description);
    }
    // Every entry ends in two line feeds; taking one off leaves the text ending in exactly one.
    text.pop_back(); // one line feed at the end
    return text;
}

// Joins the usage of every expect form with " | ", the first with no separator: "usage: expect
// property ... | expect reply <text> | ...".
std::string ScenarioRunner::expectUsage() {
    std::string text = "usage: ";
    for (const ExpectForm& form : expectForms) {
        // &form == expectForms holds only for the first element, since the array decays to a
        // pointer to its first element.
        text += std::string(&form == expectForms ? "" : " | ") + form.usage;
    }
    return text;
}

// A linear search by exact, case-sensitive match. Each name appears once in the table, so the
// first match is the only one.
const ScenarioRunner::Action* ScenarioRunner::actionNamed(const std::string& name) {
    const auto action = std::find_if(std::begin(actions), std::end(actions),
                                     [&](const Action& a) { return name == a.name; });
    // A word the table lacks gives nullptr, which callers must check.
    return action != std::end(actions) ? action : nullptr;
}

Error ScenarioRunner::actionUsage(const std::string& name) {
    // name must be one the table holds, since the result of actionNamed is dereferenced here
    // without a check.
    return Error("usage: " + std::string(actionNamed(name)->usage));
}

// The same search over the expect forms by their kind word: "timer" here finds the expect form,
// not the action of that name.
const ScenarioRunner::ExpectForm* ScenarioRunner::expectFormNamed(const std::string& kind) {
    const auto form = std::find_if(std::begin(expectForms), std::end(expectForms),
                                   [&](const ExpectForm& f) { return kind == f.kind; });
    // A kind the table lacks gives nullptr.
    return form != std::end(expectForms) ? form : nullptr;
}

} // namespace zarn::host
