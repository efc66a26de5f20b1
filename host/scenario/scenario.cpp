/*
 * Runs a scenario. runScenarioText checks that the text holds an action, then builds a Studio and
 * a ScenarioRunner for it. ScenarioRunner::run reads the text line by line, joining lines that end
 * in a backslash and expanding ${variables}, and sends each line's first word through the actions
 * table to a member function that acts on the studio. The expect and await actions send their
 * second word through expectForms. Each check's outcome passes through expectation, which reports
 * a failure, or during an await records it so that the check can be repeated. The constructor
 * hands the runner to the studio with useRules, so the rules written with "on" can run through
 * answer, and the same two tables print the reference.
 */
#include "scenario/scenario.h"

#include "text/address.h"
#include "text/text_file.h"
#include "text/tokens.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zarn::host {

namespace {

// The largest std::size_t, used as maxWords by actions and forms that take any number of words,
// since no word count can exceed it.
constexpr std::size_t any = static_cast<std::size_t>(-1);
// The longest wait an await may ask for: ten minutes.
constexpr int maxAwaitMilliseconds = 600000;

#if defined(_WIN32)
// The suffix module() adds to a path whose last part has no dot.
constexpr const char* moduleSuffix = ".dll";
#else
constexpr const char* moduleSuffix = ".so";
#endif

// Everything before the last slash or backslash; a bare file name gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A leading slash or backslash, or ':' as the second character as in "C:", counts as absolute.
bool isAbsolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// Ranges joined as "first-last" with commas, e.g. "33-33,40-41"; an empty list gives "", which
// "expect registered" compares with "".
std::string rangesText(const std::vector<DestinationRange>& ranges) {
    std::string text;
    for (const DestinationRange& range : ranges) {
        text += (text.empty() ? "" : ",") + std::to_string(range.first) + "-" +
                std::to_string(range.last);
    }
    return text;
}

// The line with each run of blanks made one blank, for the transcript.
std::string collapsedBlanks(const std::string& line) {
    // Leading blanks are dropped because `text` is still empty when they come, and a trailing one
    // is removed below: "  route\t 1  2 " becomes "route 1 2".
    std::string text;
    for (char c : line) {
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        if (!blank) {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Each line on a line of its own, indented four spaces under the message; an empty list reads "
// (nothing)".
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n    " + line;
    }
    return text.empty() ? " (nothing)" : text;
}

} // namespace

// Each entry gives a name, whether the line is echoed as a step, the least and most words counting
// the action's own name, a usage, a description and the member that runs it. runLine and on() look
// entries up by name, and the reference lists them in this order. Handlers index their words
// without checks because runLine has already enforced these bounds: "route" with 4 to 4 words
// always has w[1] to w[3].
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
     "the name of one of its sources; destinations routed to it hear of it",
     &ScenarioRunner::source},
    {"destination", false, 4, 4, "destination <device> <destination> <name>",
     "the name of one of its destinations", &ScenarioRunner::destination},
    {"route", true, 4, 4, "route <device> <destination> <source>",
     "a crosspoint change, heard by every instance registered for the destination; on a linked "
     "router a take, done when the router confirms it; it fails on a destination someone "
     "else holds locked",
     &ScenarioRunner::route},
    {"lock", true, 3, 4, "lock <device> <destination> [<holder>]",
     "this studio locks the destination, so that no one else's take reaches it (on a linked "
     "router, done when the router confirms it); on a simulated router, <holder> locks it as "
     "someone else",
     &ScenarioRunner::lock},
    {"unlock", true, 3, 4, "unlock <device> <destination> [force]",
     "this studio lets go of its lock of the destination; with force, breaks anyone's",
     &ScenarioRunner::lock},
    {"salvo", false, 5, any, "salvo <name> <device> <destination> <source> [...]",
     "takes a salvo makes together when fired; lines of the same name add to it",
     &ScenarioRunner::salvo},
    {"fire", true, 2, 2, "fire <name>",
     "fires the salvo: every take at once, those of a linked router sent together; done when "
     "each is confirmed, and it fails naming the takes that failed",
     &ScenarioRunner::fire},
    {"entry", false, 5, 5, "entry <device> <database> <index> <text>",
     "a database entry, read with \"RN\"", &ScenarioRunner::entry},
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
     "deliver rounds of ticks (1 unless given, 1000000 at the most; stops when no timer runs)",
     &ScenarioRunner::tick},
    {"destroy", true, 2, 2, "destroy <instance>", "destroy the instance's component",
     &ScenarioRunner::destroy},
    {"show", true, 1, 1, "show", "print the panel view", &ScenarioRunner::show},
    {"on", true, 5, any, "on <instance> notify <pattern> <action> [<word> ...]",
     "a rule of the parent: when the instance notifies it (\"HN\") of a text the pattern "
     "matches, the action runs, %1 to %9 in its words put in place by what they matched "
     "(each one or more characters up to the pattern's next literal character, or to the "
     "end); rules run in the order written, after the destination groups",
     &ScenarioRunner::on},
    {"expect", false, 2, any, "expect <what> ...", "check the studio (the forms below)",
     &ScenarioRunner::expect},
    {"await", true, 2, any, "await <what> ... [<ms>]",
     "check as expect does, waiting up to <ms> (5000 unless given, 600000 at the most) while "
     "linked routers deliver; the forms that take any number of words wait 5000; without a "
     "linked router it fails at once",
     &ScenarioRunner::await},
};

// Each entry gives a kind, the least and most words counting "expect" and the kind, and whether
// w[2] must name a placed instance (checked in expect()). It also gives a usage, a description and
// the check to run.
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
     "who holds the destination's lock: this studio, someone else, or no one",
     &ScenarioRunner::expectLocked},
};

// Each usage indented two spaces with its description on the next line, indented six: the actions
// first, then the expect forms.
std::string scenarioActionReference() {
    std::string text;
    const auto line = [&text](const char* usage, const char* description) {
        const std::string left = std::string("  ") + usage;
        text += left + "\n      " + description + "\n";
    };
    for (const ScenarioRunner::Action& action : ScenarioRunner::actions) {
        line(action.usage, action.description);
    }
    for (const ScenarioRunner::ExpectForm& form : ScenarioRunner::expectForms) {
        line(form.usage, form.description);
    }
    return text;
}

ScenarioRunner::ScenarioRunner(Studio& studio, Transcript& transcript, ScenarioSettings settings)
    : studio_(studio), transcript_(transcript), variables_(settings.variables),
      settings_(std::move(settings)) {
    // From here on the studio can reach the runner's rules; the destructor takes the runner back
    // before the studio outlives it.
    studio_.useRules(this);
}

// The rules are withdrawn first, then the links are stopped before the studio forgets them, so no
// link work runs into a runner that is going.
ScenarioRunner::~ScenarioRunner() {
    studio_.useRules(nullptr);
    if (links_ != nullptr) {
        links_->stop();
        studio_.useLinks(nullptr);
    }
}

// Returns false when a line fails with an error, and true when every line ran or the run was
// stopped. Each line's location is "name:number" using its first physical line, so an error in a
// continued line points where it starts.
bool ScenarioRunner::run(const std::string& text, const std::string& name,
                         const std::string& folder) {
    folder_ = folder;
    variables_["scenario"] = folder;
    studio_.setFolder(folder);
    const std::vector<std::string> lines = textLines(text);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        where_ = name + ":" + std::to_string(at + 1);
        // A line that ends in a backslash goes on on the next line.
        std::string error;
        std::string line = lines[at];
        // The backslash becomes a blank and the next line is appended, for as long as the joined
        // line still ends in one: "route 1 \" then "2 3" gives "route 1  2 3". Advancing `at` here
        // makes the for loop skip the lines used up.
        while (!line.empty() && line.back() == '\\') {
            if (at + 1 == lines.size()) {
                error = "the last line ends in \\, but no line follows";
                break;
            }
            line.back() = ' ';
            line += lines[++at];
        }
        if (error.empty()) {
            error = runLine(line);
        }
        if (!error.empty()) {
            transcript_.failure(where_, "error: " + error);
            return false;
        }
        // A rule's error is kept aside rather than returned through runLine, so it is looked for
        // after every line.
        if (!ruleError_.empty()) {
            // A rule's action failed while this line ran: the run fails at the rule.
            transcript_.failure(ruleWhere_, "error: " + ruleError_);
            return false;
        }
        // The remaining lines are skipped but the run counts as completed, so the outcome comes
        // from the failure count.
        if (stopped_) {
            return true; // failed, and reported
        }
    }
    return true;
}

// Returns "" on success, and also for a line with no words, which does nothing. Otherwise it
// returns the first error from tokenizing, expanding, looking up, word counts, the action itself
// or the components' calls.
std::string ScenarioRunner::runLine(const std::string& line) {
    const Tokens tokens = tokenize(line);
    std::string error = tokens.error;
    Words words;
    for (const std::string& word : tokens.words) {
        // Expansion stops at the first error, and a tokenizing error prevents any expansion at
        // all.
        if (!error.empty()) {
            break;
        }
        words.push_back(expand(word, error));
    }
    if (!error.empty() || words.empty()) {
        return error;
    }
    const auto action = std::find_if(std::begin(actions), std::end(actions),
                                     [&](const Action& a) { return words[0] == a.name; });
    if (action == std::end(actions)) {
        return "unknown action \"" + visible(words[0]) + "\"";
    }
    if (words.size() < action->minWords || words.size() > action->maxWords) {
        return "usage: " + std::string(action->usage);
    }
    // Only actions marked as echoed show the line as a step, and only when the transcript shows
    // steps.
    if (action->echoed && transcript_.shows()) {
        transcript_.step(where_, collapsedBlanks(line));
    }
    // An expect looks at the last action; it is no action itself, nor is an await.
    if (action->run != &ScenarioRunner::expect && action->run != &ScenarioRunner::await) {
        studio_.beginAction();
    }
    error = (this->*action->run)(words);
    // What went wrong inside the components' calls fails the action too.
    const std::string inside = studio_.takeError();
    // The action's own error is preferred to one from inside the components; either one fails the
    // line.
    return error.empty() ? inside : error;
}

// Replaces each ${name} with the variable's value. With variables_["scenario"] = "tests",
// "${scenario}/a.so" gives "tests/a.so". A value is not scanned again, since i moves past the
// closing brace. An unclosed ${ or an unknown name sets `error` and gives the word back unchanged.
std::string ScenarioRunner::expand(const std::string& word, std::string& error) const {
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        const std::size_t start = word.find("${", i);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = word.find('}', start);
        if (end == std::string::npos) {
            error = "the ${ in \"" + word + "\" is not closed";
            return word;
        }
        out += word.substr(i, start - i);
        const auto found = variables_.find(word.substr(start + 2, end - start - 2));
        if (found == variables_.end()) {
            error = "unknown variable " + word.substr(start, end - start + 1);
            return word;
        }
        out += found->second;
        i = end + 1;
    }
    return out + word.substr(i);
}

// "" when the instance is placed, otherwise the error text.
std::string ScenarioRunner::needInstance(const std::string& name) const {
    return studio_.view().placed(name) ? "" : "no instance \"" + name + "\" is placed";
}

// On a non-number `value` is left as it was and the error is returned.
std::string ScenarioRunner::number(const std::string& word, int& value) const {
    const std::optional<int> parsed = parseInt(word);
    if (!parsed) {
        return "\"" + word + "\" is not a number";
    }
    value = *parsed;
    return "";
}

// A number below `least` fails with its kind: count("0", 1, "destination", v) gives "destination
// 0: destinations count from 1".
std::string ScenarioRunner::count(const std::string& word, int least, const char* what,
                                  int& value) const {
    std::string error = number(word, value);
    if (error.empty() && value < least) {
        error =
            std::string(what) + " " + word + ": " + what + "s count from " + std::to_string(least);
    }
    return error;
}

std::string ScenarioRunner::module(const Words& w) {
    // A relative path is taken from the scenario's folder, not the working directory.
    std::string path = isAbsolute(w[2]) ? w[2] : folder_ + "/" + w[2];
    const std::size_t slash = path.find_last_of("/\\");
    // The suffix is added only when the last part of the path has no dot: "lib/ry_dest" becomes
    // "lib/ry_dest.so" on non-Windows, while "v1.2/ry" still gets one because only "ry" is
    // searched.
    if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
        path += moduleSuffix;
    }
    // When settings_.moduleAt is set it supplies the module for the path, in place of loading the
    // file from disk.
    std::string error = settings_.moduleAt ? studio_.addModule(w[1], settings_.moduleAt(path))
                                           : studio_.loadModule(w[1], path);
    if (error.empty()) {
        // Recorded only on success, so place refuses a name whose module failed to load.
        modulePaths_[w[1]] = path;
    }
    return error;
}

std::string ScenarioRunner::entry(const Words& w) {
    // Device, database and index are each counted from 0; the first bad one is reported.
    int numbers[3] = {};
    const char* const names[3] = {"device", "database", "index"};
    for (int i = 0; i < 3; ++i) {
        std::string error = count(w[i + 1], 0, names[i], numbers[i]);
        if (!error.empty()) {
            return error;
        }
    }
    studio_.databases().set(numbers[0], numbers[1], numbers[2], w[4]);
    return "";
}

std::string ScenarioRunner::place(const Words& w) {
    std::string group;
    std::optional<std::string> path;
    std::vector<std::string> properties;
    // Any word holding '=' is a property, even "group=x". "group" and "path" take the following
    // word, and as the last word, with nothing after them, they are rejected.
    for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i].find('=') != std::string::npos) {
            properties.push_back(w[i]);
        } else if (w[i] == "group" && i + 1 < w.size()) {
            group = w[++i];
        } else if (w[i] == "path" && i + 1 < w.size()) {
            path = w[++i];
        } else {
            return "\"" + visible(w[i]) + "\" is neither group <g>, path <p> nor <key>=<value>";
        }
    }
    const auto module = modulePaths_.find(w[2]);
    if (module == modulePaths_.end()) {
        return "no module is loaded as \"" + w[2] + "\"";
    }
    // Unless a path is given, the instance's path is the folder of the file its module was loaded
    // from.
    std::string error = studio_.place(w[1], w[2], path ? *path : folderOf(module->second), group);
    if (error.empty()) {
        // A component's failure during placement counts as the placement's error, so no property
        // is sent to it.
        error = studio_.takeError();
    }
    for (const std::string& property : properties) {
        if (!error.empty()) {
            break;
        }
        // Properties go in the order written, and each reply replaces lastReply_, so "expect
        // reply" sees the last one's.
        lastReply_ = studio_.send(w[1], property);
    }
    return error;
}

std::string ScenarioRunner::send(const Words& w) {
    std::string error = needInstance(w[1]);
    if (error.empty()) {
        lastReply_ = studio_.send(w[1], w[2]);
    }
    return error;
}

std::string ScenarioRunner::query(const Words& w) {
    // Rewritten as a send of "return=<what>", so it shares send's instance check and reply.
    return send({w[0], w[1], "return=" + w[2]});
}

std::string ScenarioRunner::broadcast(const Words& w) {
    if (!studio_.view().hasGroup(w[1])) {
        return "no group \"" + w[1] + "\"";
    }
    studio_.broadcast(w[1], w[2]);
    return "";
}

std::string ScenarioRunner::press(const Words& w) {
    // The control defaults to "Button" when not named.
    return event({w[0], w[1], w.size() > 2 ? w[2] : "Button", "button=pressed"});
}

std::string ScenarioRunner::release(const Words& w) {
    return event({w[0], w[1], w.size() > 2 ? w[2] : "Button", "button=released"});
}

std::string ScenarioRunner::event(const Words& w) {
    std::string error = needInstance(w[1]);
    if (error.empty()) {
        studio_.controlEvent(w[1], w[2], w[3]);
    }
    return error;
}

std::string ScenarioRunner::timer(const Words& w) {
    int id = 0;
    std::string error = needInstance(w[1]);
    if (error.empty()) {
        // Timer ids count from 0.
        error = count(w[2], 0, "timer", id);
    }
    if (error.empty()) {
        studio_.startTimer(w[1], id);
    }
    return error;
}

std::string ScenarioRunner::tick(const Words& w) {
    int rounds = 1;
    // Zero rounds are allowed; the count is bounded by settings_.maxTickRounds.
    std::string error = w.size() > 1 ? number(w[1], rounds) : "";
    if (error.empty() && rounds < 0) {
        error = "a negative number of rounds";
    }
    if (error.empty() && rounds > settings_.maxTickRounds) {
        error = "tick " + w[1] + ": at most " + std::to_string(settings_.maxTickRounds) + " rounds";
    }
    if (error.empty()) {
        studio_.tick(rounds);
    }
    return error;
}

std::string ScenarioRunner::destroy(const Words& w) {
    std::string error = needInstance(w[1]);
    if (error.empty()) {
        studio_.destroy(w[1]);
    }
    return error;
}

std::string ScenarioRunner::show(const Words&) {
    transcript_.panel(studio_.view().panel());
    return "";
}

// Outside an await a failed check is reported at the current line but returns nothing, so the run
// goes on. Inside an await only the latest check's outcome is kept: nullopt means it held.
void ScenarioRunner::expectation(bool held, const std::string& what) {
    if (awaiting_) {
        awaited_ = held ? std::nullopt : std::optional<std::string>(what);
    } else if (!held) {
        transcript_.failure(where_, "expect failed: " + what);
    }
}

std::string ScenarioRunner::expectUsage() {
    std::string text = "usage: ";
    for (const ExpectForm& form : expectForms) {
        // All forms joined with " | ", with no separator before the first.
        text += std::string(&form == expectForms ? "" : " | ") + form.usage;
    }
    return text;
}

std::string ScenarioRunner::actionUsage(const std::string& name) {
    const auto action = std::find_if(std::begin(actions), std::end(actions),
                                     [&](const Action& a) { return name == a.name; });
    // The name must be one in the table; each caller passes a name it knows is there.
    return "usage: " + std::string(action->usage);
}

const ScenarioRunner::ExpectForm* ScenarioRunner::expectFormNamed(const std::string& kind) {
    const auto form = std::find_if(std::begin(expectForms), std::end(expectForms),
                                   [&](const ExpectForm& f) { return kind == f.kind; });
    // nullptr for an unknown kind.
    return form != std::end(expectForms) ? form : nullptr;
}

std::string ScenarioRunner::expect(const Words& w) {
    const ExpectForm* form = expectFormNamed(w[1]);
    if (form == nullptr || w.size() < form->minWords || w.size() > form->maxWords) {
        return form == nullptr ? expectUsage() : "usage: " + std::string(form->usage);
    }
    if (form->aboutAnInstance) {
        // What an instance sent can be asked after the action that destroyed it.
        const bool aboutSending = form->check == &ScenarioRunner::expectSent ||
                                  form->check == &ScenarioRunner::expectStream;
        // For the sent and stream forms an instance the studio still knows is enough, even when it
        // is no longer placed.
        std::string error = aboutSending && studio_.view().known(w[2]) ? "" : needInstance(w[2]);
        if (!error.empty()) {
            return error;
        }
    }
    return (this->*form->check)(w);
}

std::string ScenarioRunner::await(const Words& w) {
    Words check = w;
    check[0] = "expect";
    const ExpectForm* form = expectFormNamed(w[1]);
    int wait = static_cast<int>(settings_.linkWait.count());
    // A trailing wait is recognised only for fixed-size forms, when there is exactly one word
    // beyond maxWords. "await locked 3 7 here 2000" has 6 words, the locked form has at most 5, so
    // the wait is 2000 and the check is "expect locked 3 7 here". Open-ended forms keep
    // settings_.linkWait.
    if (form != nullptr && form->maxWords != any && w.size() == form->maxWords + 1) {
        std::string error = count(w.back(), 0, "wait", wait);
        if (error.empty() && wait > maxAwaitMilliseconds) {
            error =
                "await " + w.back() + ": at most " + std::to_string(maxAwaitMilliseconds) + " ms";
        }
        if (!error.empty()) {
            return error;
        }
        check.pop_back();
    }
    // The first check runs at once. Only if it failed and links exist does the pump repeat it,
    // until it holds or the wait ends.
    awaiting_ = true;
    awaited_.reset();
    std::string error = expect(check);
    if (error.empty() && awaited_ && links_ != nullptr) {
        links_->pump(std::chrono::milliseconds(wait), [&] {
            expect(check);
            return !awaited_;
        });
    }
    // Reset before reporting, so later expects report their failures normally again.
    awaiting_ = false;
    if (error.empty() && awaited_) {
        // Without a linked router nothing can change while it waits: it fails at once.
        transcript_.failure(where_, (links_ != nullptr
                                         ? "await failed after " + std::to_string(wait) + " ms: "
                                         : std::string("await failed at once (no "
                                                       "router is linked): ")) +
                                        *awaited_);
    }
    return error;
}

// The rule is checked when it is written. The pattern must read, and the action must be known with
// a word count its table entry allows, counting its own name. No %n may go above the pattern's
// highest capture, so an action using %3 with a pattern capturing two is refused. The rule keeps
// the line it was written on.
std::string ScenarioRunner::on(const Words& w) {
    if (w[2] != "notify") {
        return actionUsage("on");
    }
    std::string error;
    const std::optional<NotificationPattern> pattern = NotificationPattern::read(w[3], error);
    if (!pattern) {
        return "the pattern \"" + visible(w[3]) + "\": " + error;
    }
    const Words action(w.begin() + 4, w.end());
    const auto known = std::find_if(std::begin(actions), std::end(actions),
                                    [&](const Action& a) { return action[0] == a.name; });
    if (known == std::end(actions)) {
        return "unknown action \"" + visible(action[0]) + "\" in the rule";
    }
    if (action.size() < known->minWords || action.size() > known->maxWords) {
        return "the rule's action: usage: " + std::string(known->usage);
    }
    for (const std::string& word : action) {
        if (const int used = highestCaptureUsed(word); used > pattern->highest()) {
            return "the rule's action uses %" + std::to_string(used) + ", which the pattern " +
                   "does not capture";
        }
    }
    rules_.push_back({w[1], *pattern, action, where_});
    return "";
}

// Returns whether any rule matched, running every match in the order written. Once a rule's action
// has failed, the remaining rules are skipped. Rules written meanwhile answer only from the next
// notification on.
bool ScenarioRunner::answer(const std::string& instance, const std::string& message) {
    bool answered = false;
    // A copy: a rule's action may write another rule.
    const std::vector<Rule> rules = rules_;
    for (const Rule& rule : rules) {
        if (rule.instance != instance || !ruleError_.empty()) {
            continue;
        }
        const std::optional<NotificationPattern::Captures> captures = rule.pattern.match(message);
        if (!captures) {
            continue;
        }
        answered = true;
        Words words;
        std::string shown;
        for (const std::string& word : rule.action) {
            words.push_back(withCaptures(word, *captures));
            shown += (shown.empty() ? "" : " ") + quoteWord(words.back());
        }
        transcript_.note("rule " + rule.where + ": HN '" + message + "' from " + instance + ": " +
                         shown);
        // Its effects are the notification's action's: no new action begins.
        const std::string outer = where_;
        // Failures inside the action point at the rule's line, and the notifying line's location
        // is restored after it.
        where_ = rule.where;
        const Action& action = *std::find_if(std::begin(actions), std::end(actions),
                                             [&](const Action& a) { return words[0] == a.name; });
        const std::string error = (this->*action.run)(words);
        where_ = outer;
        if (!error.empty()) {
            // Kept rather than returned; run() reports it after the line that set off the
            // notification.
            ruleError_ = error;
            ruleWhere_ = rule.where;
        }
    }
    return answered;
}

std::string ScenarioRunner::expectReply(const Words& w) {
    // With no reply yet the expected text is compared against "".
    const std::string got = lastReply_.value_or("");
    expectation(got == w[2], "the reply is " + quoteWord(got) + ", not " + quoteWord(w[2]));
    return "";
}

std::string ScenarioRunner::expectProperty(const Words& w) {
    const Control* control = studio_.view().control(w[2], w[3]);
    const std::string* value = control != nullptr ? control->find(w[4]) : nullptr;
    // The message tells three cases apart: no such control ("on no panel"), no such property ("not
    // set"), or the quoted value.
    expectation(value != nullptr && *value == w[5], w[2] + " " + w[3] + " " + w[4] + " is " +
                                                        (control == nullptr ? "on no panel"
                                                         : value == nullptr ? "not set"
                                                                            : quoteWord(*value)) +
                                                        ", not " + quoteWord(w[5]));
    return "";
}

std::string ScenarioRunner::expectSent(const Words& w) {
    const std::vector<std::string> sent = studio_.view().sentDuringAction(w[2]);
    const bool found = std::find(sent.begin(), sent.end(), w[3]) != sent.end();
    // Serves both "sent" and "not-sent": the command must be found exactly when the kind is
    // "sent", and the message lists all it sent.
    expectation(found == (w[1] == "sent"), w[2] + (found ? " sent " : " did not send ") +
                                               quoteWord(w[3]) + "; it sent:" + joinedLines(sent));
    return "";
}

std::string ScenarioRunner::expectStream(const Words& w) {
    const std::vector<std::string> sent = studio_.view().sentDuringAction(w[2]);
    const std::vector<std::string> expected(w.begin() + 3, w.end());
    // Order and count must match exactly, so "expect stream x" with no commands expects that x
    // sent nothing.
    expectation(sent == expected,
                w[2] + " sent:" + joinedLines(sent) + "\n  not:" + joinedLines(expected));
    return "";
}

std::string ScenarioRunner::expectCalled(const Words& w) {
    const std::vector<std::string> called = studio_.view().calledDuringAction();
    const std::vector<std::string> expected(w.begin() + 2, w.end());
    const auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += " " + quoteWord(name);
        }
        return text.empty() ? std::string(" (none)") : text;
    };
    // Exact order and count as well; an empty list on either side prints " (none)".
    expectation(called == expected,
                "the host called" + listed(called) + ", not" + listed(expected));
    return "";
}

std::string ScenarioRunner::expectRegistered(const Words& w) {
    int device = 0;
    // The device is any integer here, not counted from 0.
    std::string error = number(w[3], device);
    if (error.empty()) {
        const std::string got = rangesText(studio_.view().registrations(w[2], device));
        expectation(got == w[4], w[2] + " is registered on device " + w[3] + " for " +
                                     quoteWord(got) + ", not " + quoteWord(w[4]));
    }
    return error;
}

std::string ScenarioRunner::expectTimer(const Words& w) {
    // The state word is checked before the timer number, and anything else gives the form's usage.
    if (w[4] != "running" && w[4] != "stopped") {
        return "usage: " + std::string(expectFormNamed(w[1])->usage);
    }
    int id = 0;
    std::string error = number(w[3], id);
    if (error.empty()) {
        const bool running = studio_.view().timerRunning(w[2], id);
        expectation(running == (w[4] == "running"),
                    "timer " + w[3] + " of " + w[2] + " is " + (running ? "running" : "stopped"));
    }
    return error;
}

// Whether `text` holds an action at all: a scenario of comments and blank lines runs
// nothing, and would pass without having checked anything.
bool holdsAnAction(const std::string& text) {
    for (const std::string& line : textLines(text)) {
        if (!tokenize(line).words.empty()) {
            return true;
        }
    }
    return false;
}

ScenarioOutcome runScenarioText(const std::string& text, const std::string& name,
                                const std::string& folder, Transcript& transcript,
                                const ScenarioSettings& settings) {
    if (!holdsAnAction(text)) {
        transcript.failure(name, "error: the scenario holds no action, so it would check nothing");
        return ScenarioOutcome::Error;
    }
    // Failures are counted from here, so a transcript shared by several scenarios judges each by
    // its own.
    const int failuresBefore = transcript.failures();
    bool completed = false;
    {
        // The runner is destroyed before the studio and finish runs while the runner is still
        // attached; both are gone before the repeats are flushed and the tally is read.
        Studio studio(transcript, settings.delivery);
        ScenarioRunner runner(studio, transcript, settings);
        completed = runner.run(text, name, folder);
        studio.finish();
    }
    transcript.flushRepeats(); // what a storm held back is counted before the verdict
    // A run that stopped with an error is Error even when no failure was counted.
    if (!completed) {
        return ScenarioOutcome::Error;
    }
    return transcript.failures() == failuresBefore ? ScenarioOutcome::Passed
                                                   : ScenarioOutcome::Failed;
}

ScenarioOutcome runScenarioFile(const std::string& path, Transcript& transcript,
                                const ScenarioSettings& settings) {
    // Reading is capped at maxScenarioBytes, and the scenario's folder is the folder of its path,
    // used for relative module paths and ${scenario}.
    const TextFile file = readTextFile(path, maxScenarioBytes, "a scenario");
    if (!file.error.empty()) {
        transcript.failure(path, "error: " + file.error);
        return ScenarioOutcome::Error;
    }
    return runScenarioText(file.text, path, folderOf(path), transcript, settings);
}

} // namespace zarn::host
