// Bad input to the stand-in host: each is a clear message with the file and the line,
// and none crashes it.
#include "../support/test_names.h"
#include "scenario/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zarn::host;

namespace {

// Layout files that no host can show, written once for the whole table. CTest runs the
// cases in processes of their own, two at a time: each file is written under a name of
// this process's and then renamed, so that no case ever reads one half written.
std::string hostileLayouts() {
    // The lambda runs once per process, on its first call, and its result is kept in a static. The
    // variables below and every case share one folder, and the files are not written again.
    static const std::string folder = [] {
        // The result of TempDir ends in a separator, so the folder's name is appended directly.
        const std::string path = testing::TempDir() + "zarn_hostile_layouts";
        // create_directories does nothing when the folder exists already, as it does when another
        // process made it first.
        std::filesystem::create_directories(path);
        const std::pair<const char*, const char*> files[] = {
            {"duplicate.zarn_ui", "Button text=a\nButton text=b\n"},
            {"syntax.zarn_ui", "# fine\nButton text\n"},
            {"quote.zarn_ui", "Button text=\"open\n"},
        };
        for (const auto& [name, text] : files) {
            // Each file's final name is fixed, because the table's cases name it through
            // ${layouts}.
            const std::string file = path + "/" + name;
            // The temporary name holds the process id, so two processes writing at once never
            // share one file. Process 4711, for instance, writes duplicate.zarn_ui.4711.new.
            const std::string written = file + "." + std::to_string(::getpid()) + ".new";
            // The stream is a temporary. It is destroyed, and so flushed and closed, at the end of
            // this statement, before the rename below moves the file.
            std::ofstream(written) << text;
            // A rename within one folder replaces the target in one step, so a reader sees either
            // a whole file or none. A second process renaming over the first one's file puts the
            // same text in place.
            std::filesystem::rename(written, file);
        }
        return path;
    }();
    return folder;
}

// Each name is what a scenario writes as ${name}. big holds 131072 bytes, so the nine ${big} of
// one case make 1179648 bytes, past the 1048576 its message names; eight would make exactly
// 1048576. Calling hostileLayouts here, during static initialisation, writes the layout files
// before any case runs.
const Variables variables = {
    {"components", ZARN_COMPONENTS_DIR}, {"probe", HOST_PROBE_PATH},
    {"null_factory", NULL_FACTORY_PATH}, {"not_a_component", NOT_A_COMPONENT_PATH},
    {"layouts", hostileLayouts()},       {"big", std::string(128 * 1024, 'v')},
};

// Four lines: a probe placed as "p", and a destination button as "d" in group "g". The
// first line of each case is line 5; the scenario's folder is the one of hostileLayouts().
const std::string prelude = "module probe ${probe}\n"
                            "module ry_dest ${components}/ry_dest/ry_dest\n"
                            "place p probe\n"
                            "place d ry_dest group g destination_id=1\n";

// A case's lines run after the prelude under the scenario name "bad", so its messages read
// "bad:<line>".
struct BadCase {
    const char* name;
    std::string lines; // after the prelude
    // Error means the run stopped at a line. Failed means the run returned a failure from a check,
    // an await or a component breaking the host's rules. Passed may still come with warnings.
    ScenarioOutcome outcome;
    // An empty message is found in any output, so such a case checks only its outcome.
    const char* message; // expected in the output
};

const BadCase badCases[] = {
    // Malformed lines: an error at the line, and the run ends.
    {"unknown action", "frobnicate 1", ScenarioOutcome::Error,
     "bad:5: error: unknown action \"frobnicate\""},
    {"too few words", "route 1 2", ScenarioOutcome::Error,
     "bad:5: error: usage: route <device> <destination> <source>"},
    {"too many words", "show me", ScenarioOutcome::Error, "bad:5: error: usage: show"},
    {"not a number", "router 1\nroute 1 x 3", ScenarioOutcome::Error,
     "bad:6: error: \"x\" is not a number"},
    {"number too large", "router 1\nroute 1 99999999999 3", ScenarioOutcome::Error,
     "bad:6: error: \"99999999999\" is not a number"},
    {"negative rounds", "tick -1", ScenarioOutcome::Error, "bad:5: error: a negative number"},
    {"open quote", "send p \"send=AS", ScenarioOutcome::Error,
     "bad:5: error: the quote opened at column 8 is not closed"},
    {"unknown escape", "send p \"\\q\"", ScenarioOutcome::Error,
     "bad:5: error: unknown escape \\q"},
    {"unknown variable", "send p ${nope}", ScenarioOutcome::Error,
     "bad:5: error: unknown variable ${nope}"},
    {"a word past its size once its variables are put in",
     "entry 9 1 1 ${big}${big}${big}${big}${big}${big}${big}${big}${big}", ScenarioOutcome::Error,
     "bad:5: error: a word of more than 1048576 bytes once its variables are put in"},
    {"stray place word", "place q probe sideways", ScenarioOutcome::Error,
     "bad:5: error: \"sideways\" is neither group <g>, path <p> nor <key>=<value>"},
    {"bad expect", "expect timer p 1 sideways", ScenarioOutcome::Error, "bad:5: error: usage:"},
    {"an error ends the run", "frobnicate\nexpect reply never-checked", ScenarioOutcome::Error,
     "bad:5: error: unknown action"},
    // Things that cannot be done.
    {"unknown instance", "send ghost index=1", ScenarioOutcome::Error,
     "bad:5: error: no instance \"ghost\" is placed"},
    {"unknown instance in expect", "expect property ghost Button text x", ScenarioOutcome::Error,
     "bad:5: error: no instance \"ghost\" is placed"},
    {"unknown group", "broadcast nobody index=1", ScenarioOutcome::Error,
     "bad:5: error: no group \"nobody\""},
    {"undefined router", "route 5 1 1", ScenarioOutcome::Error,
     "bad:5: error: no router 5 is defined"},
    {"instance placed twice", "place p probe", ScenarioOutcome::Error,
     "bad:5: error: an instance \"p\" is placed already"},
    {"module not loaded", "place q nothing", ScenarioOutcome::Error,
     "bad:5: error: no module is loaded as \"nothing\""},
    {"an entry of database 0, which the routers answer", "router 1\nentry 1 0 1 x",
     ScenarioOutcome::Error,
     "bad:6: error: database 0 holds the routers' source names, which \"source\" lines give"},
    {"missing module file", "module m /nonexistent/m.so", ScenarioOutcome::Error,
     "bad:5: error: cannot load \"/nonexistent/m.so\""},
    {"not a component", "module m ${not_a_component}", ScenarioOutcome::Error,
     "is not a component: it has no load_zarn_client_script"},
    {"factory gives nothing", "module m ${null_factory}\nplace q m", ScenarioOutcome::Error,
     "bad:6: error: the factory of \""},
    // A component breaking the host's rules: a failure, and the run goes on.
    {"reply kept", "send p \"keep=TG '1' 'Button' 'text'\"\nshow", ScenarioOutcome::Failed,
     "p: the reply to \"TG '1' 'Button' 'text'\" never came back"},
    {"reply given back twice", "entry 1 1 1 x\nsend p \"twice=RN 1 1 1\"", ScenarioOutcome::Failed,
     "p: gave back a pointer that the host never handed it"},
    {"host's reply given back", "send p \"back=PS '2' '${components}/ry_dest/ry_dest.zarn_ui'\"",
     ScenarioOutcome::Failed, "p: gave back a reply that the host keeps"},
    {"pointer never handed out", "send p bogus", ScenarioOutcome::Failed,
     "p: gave back a pointer that the host never handed it"},
    {"a failed expect", "expect property d Button text nonsense\nexpect reply also-wrong",
     ScenarioOutcome::Failed, "bad:5: expect failed: d Button text is \"\", not nonsense"},
    // Odd commands from a component: warnings, never a crash.
    {"TP on an unknown control", "send p \"send=TP 'text=x' '1' 'Nothing'\"",
     ScenarioOutcome::Passed, "warning: p: TP for unknown control \"Nothing\" on panel \"1\""},
    {"TP on an unknown panel", "send p \"send=TP 'text=x' '7' 'Button'\"", ScenarioOutcome::Passed,
     "warning: p: TP for unknown panel \"7\""},
    {"malformed command", "send p \"send=TP broken\"", ScenarioOutcome::Passed,
     "warning: p: TP wants its fields in single quotes: TP broken"},
    {"unknown command", "send p \"send=ZZ 1\"", ScenarioOutcome::Passed,
     "warning: p: unknown command \"ZZ\": ZZ 1"},
    {"huge poll", "router 1\nsend p \"send=RP 1 1 2000000000\"", ScenarioOutcome::Passed,
     "warning: p: RP of more than 1024 destinations"},
    {"backwards range", "router 1\nsend p \"send=RR 1 5 4\"", ScenarioOutcome::Passed,
     "warning: p: RR with its first destination after its last"},
    {"a take beyond the router", "router 1 size 8 8\nsend p \"send=RT 1 9 1\"",
     ScenarioOutcome::Passed,
     "warning: p: RT 1 9 1 is not taken: destination 9 is beyond router 1, whose destinations "
     "count from 1 to 8"},
    {"a take on no router", "send p \"send=RT 4 1 1\"", ScenarioOutcome::Passed,
     "warning: p: RT 4 1 1 is not taken: no router 4 is defined"},
    // The parent's rules.
    {"a rule answers a notification",
     "router 1 size 32 8\non p notify taken=%1,%2 route 1 18 %2\nsend p \"send=HN 'taken=17,4'\"",
     ScenarioOutcome::Passed, "route: router 1 (device 1) destination 18 <- source 4"},
    {"a rule's effects are the notification's action's",
     "on p notify ping send p \"send=ET 5\"\nsend p \"send=HN 'ping'\"\n"
     "expect stream p \"HN 'ping'\" \"ET 5\"",
     ScenarioOutcome::Passed, "rule bad:5: HN 'ping' from p: send p \"send=ET 5\""},
    {"an unanswered notification", "send p \"send=HN 'hello'\"", ScenarioOutcome::Passed,
     "nothing answers HN 'hello' from p: no group passes it on, no rule of the parent matches"},
    {"a rule of another instance", "on d notify hello show\nsend p \"send=HN 'hello'\"",
     ScenarioOutcome::Passed, "nothing answers HN 'hello' from p"},
    {"a rule whose action fails",
     "router 1 size 8 8\non p notify go=%1 route 1 %1 1\nsend p \"send=HN 'go=9'\"\nshow",
     ScenarioOutcome::Error,
     "bad:6: error: destination 9 is beyond router 1, whose destinations count from 1 to 8"},
    {"a rule using more captures than its pattern has", "on p notify a=%1 route 1 %2 1",
     ScenarioOutcome::Error,
     "bad:5: error: the rule's action uses %2, which the pattern does not capture"},
    {"a rule with an unknown action", "on p notify a frobnicate", ScenarioOutcome::Error,
     "bad:5: error: unknown action \"frobnicate\" in the rule"},
    {"a rule of a pattern refused", "on p notify %1%2 show", ScenarioOutcome::Error,
     "bad:5: error: the pattern \"%1%2\": the captures %1 and %2 stand side by side"},
    // Locks and salvos on a simulated router.
    {"a route to a destination another holds", "router 1 size 8 8\nlock 1 3 MCR\nroute 1 3 2",
     ScenarioOutcome::Failed,
     "bad:7: expect failed: the take of destination 3 <- source 2 was not sent: destination 3 of "
     "router 1 is locked by MCR"},
    {"a component's take of a destination another holds",
     "router 1 size 8 8\nlock 1 3 MCR\nsend p \"send=RT 1 3 2\"", ScenarioOutcome::Passed,
     "warning: p: RT 1 3 2 is not taken: destination 3 of router 1 is locked by MCR"},
    {"a lock of this studio's own, taken over by nobody",
     "router 1 size 8 8\nlock 1 3\nroute 1 3 2\nexpect locked 1 3 here\nlock 1 3 MCR",
     ScenarioOutcome::Failed,
     "bad:9: expect failed: the lock of destination 3 of router 1 was refused: destination 3 of "
     "router 1 is locked by this studio already"},
    {"an unlock of another's lock", "router 1 size 8 8\nlock 1 3 MCR\nunlock 1 3",
     ScenarioOutcome::Failed, "only its holder lets go of it (or break it)"},
    {"another's lock broken",
     "router 1 size 8 8\nlock 1 3 MCR\nunlock 1 3 force\n"
     "expect locked 1 3 none\nroute 1 3 2",
     ScenarioOutcome::Passed, "lock: router 1 (device 1) destination 3 unlocked"},
    {"expect locked fails", "router 1 size 8 8\nlock 1 3 MCR\nexpect locked 1 3 here",
     ScenarioOutcome::Failed,
     "bad:7: expect failed: destination 3 of router 1 is locked by MCR, not here"},
    {"a salvo with a take another holds",
     "router 1 size 8 8\nlock 1 3 MCR\nsalvo tx 1 2 1 1 3 1\nfire tx\nexpect locked 1 3 other",
     ScenarioOutcome::Failed,
     "bad:8: expect failed: salvo tx: 1 of 2 takes failed: router 1 destination 3 <- source 1 "
     "(destination 3 of router 1 is locked by MCR)"},
    // Positions, and actions that must be refused.
    {"a refused action that is done", "router 1 size 8 8\nrefused route 1 3 2",
     ScenarioOutcome::Failed, "bad:6: expect failed: route was done, where it was to be refused"},
    {"a refused line that is no action", "refused frobnicate 1", ScenarioOutcome::Error,
     "bad:5: error: unknown action \"frobnicate\""},
    {"a refused check", "refused expect reply x", ScenarioOutcome::Error,
     "bad:5: error: refused takes an action, not a check: expect"},
    {"a position with a blank at its end", "as \"GALLERY \" lock 1 3", ScenarioOutcome::Error,
     "bad:5: error: as \"GALLERY \": a position's name is UTF-8 of 1 to 64 bytes"},
    {"a position's lock holds against the studio's own take",
     "router 1 size 8 8\nas A lock 1 3\nroute 1 3 2", ScenarioOutcome::Failed,
     "bad:7: expect failed: the take of destination 3 <- source 2 was not sent: destination 3 "
     "of router 1 is locked by position A"},
    {"a salvo beyond its router", "router 1 size 8 8\nsalvo tx 1 9 1", ScenarioOutcome::Error,
     "bad:6: error: destination 9 is beyond router 1"},
    {"a salvo of an incomplete take", "router 1 size 8 8\nsalvo tx 1 2", ScenarioOutcome::Error,
     "bad:6: error: usage: salvo <name> <device> <destination> <source> [...]"},
    {"an unknown salvo", "fire nothing", ScenarioOutcome::Error,
     "bad:5: error: no salvo \"nothing\""},
    {"a destination name beyond its router", "router 1 size 8 8\ndestination 1 9 X",
     ScenarioOutcome::Error, "bad:6: error: destination 9 is beyond router 1"},
    {"registration on no router", "send p \"send=RR 9 1 1\"", ScenarioOutcome::Passed,
     "warning: p: RR on device 9, which is no router of this studio"},
    {"event on a control the layout lacks", "event d Nothing button=released",
     ScenarioOutcome::Passed, "host > d           2 event      panel 1 control Nothing"},
    // Each expect can fail.
    {"expect reply fails", "query d destination_id\nexpect reply destination_id=2",
     ScenarioOutcome::Failed,
     "bad:6: expect failed: the reply is destination_id=1, not destination_id=2"},
    {"expect sent fails", "send p \"send=ET 1\"\nexpect sent p \"ET 2\"", ScenarioOutcome::Failed,
     "bad:6: expect failed: p did not send \"ET 2\"; it sent:\n    ET 1"},
    {"expect not-sent fails", "send p \"send=ET 1\"\nexpect not-sent p \"ET 1\"",
     ScenarioOutcome::Failed, "bad:6: expect failed: p sent \"ET 1\""},
    {"expect stream fails on order", "send p \"send=ET 1\"\nexpect stream p \"ET 2\" \"ET 1\"",
     ScenarioOutcome::Failed,
     "bad:6: expect failed: p sent:\n    ET 1\n  not:\n    ET 2\n    ET 1"},
    {"expect stream fails on order alone",
     "router 1\nsend p \"send=RR 1 1 2\"\nsend p \"send=RP 1 1 2\"\n"
     "expect stream p \"RP 1 1 2\" \"HN 'rev=1,2,'\" \"HN 'rev=1,1,'\"",
     ScenarioOutcome::Failed,
     "bad:8: expect failed: p sent:\n    RP 1 1 2\n    HN 'rev=1,1,'\n    HN 'rev=1,2,'\n  not:"},
    {"expect stream fails on count", "send p \"send=ET 1\"\nexpect stream p",
     ScenarioOutcome::Failed, "bad:6: expect failed: p sent:\n    ET 1\n  not: (nothing)"},
    {"expect called fails", "send p \"send=ET 1\"\nexpect called d", ScenarioOutcome::Failed,
     "bad:6: expect failed: the host called p, not d"},
    {"expect registered fails", "router 1\nsend p \"send=RR 1 3 4\"\nexpect registered p 1 3-3",
     ScenarioOutcome::Failed, "bad:7: expect failed: p is registered on device 1 for 3-4, not 3-3"},
    {"expect timer fails", "timer p 1\nexpect timer p 1 stopped", ScenarioOutcome::Failed,
     "bad:6: expect failed: timer 1 of p is running"},
    {"expect property fails on a missing property", "expect property d Button colour red",
     ScenarioOutcome::Failed, "bad:5: expect failed: d Button colour is not set, not red"},
    // Hostile files and lines: an error with the line, never a crash or a silent pass.
    {"a module name reused while its instance lives",
     "module m ${probe}\nplace x m\nmodule m ${components}/ry_dest/ry_dest\nsend x hello",
     ScenarioOutcome::Error, "bad:7: error: a module is loaded as \"m\" already"},
    {"a layout that is a folder", "send p \"send=PS '2' '/'\"", ScenarioOutcome::Error,
     "bad:5: error: p shows panel \"2\": \"/\" is a folder, not a layout"},
    {"a layout that is not there", "send p \"send=PS '2' 'missing.zarn_ui'\"",
     ScenarioOutcome::Error, "zarn_hostile_layouts/missing.zarn_ui\""},
    {"a layout with a duplicate control", "send p \"send=PS '2' '${layouts}/duplicate.zarn_ui'\"",
     ScenarioOutcome::Error, "/duplicate.zarn_ui:2: the control \"Button\" is there already"},
    {"a layout with a broken line", "send p \"send=PS '2' '${layouts}/syntax.zarn_ui'\"",
     ScenarioOutcome::Error, "/syntax.zarn_ui:2: \"text\" is no property=value"},
    {"a layout with an open quote", "send p \"send=PS '2' '${layouts}/quote.zarn_ui'\"",
     ScenarioOutcome::Error, "/quote.zarn_ui:1: the quote opened at column 13 is not closed"},
    {"an empty path reads the layout from the scenario's folder", "place q probe path \"\"",
     ScenarioOutcome::Error, "zarn_hostile_layouts/host_probe.zarn_ui\""},
    {"a path that PS cannot carry", "place q probe path \"a' 'b\"", ScenarioOutcome::Error,
     "bad:5: error: the path \"a' 'b\" holds ' ', which a PS command cannot carry"},
    {"a backslash ends the last line", "show \\", ScenarioOutcome::Error,
     "bad:5: error: the last line ends in \\, but no line follows"},
    {"line numbers go on after a continuation", "router 1 \\\n\"Video\"\nfrobnicate",
     ScenarioOutcome::Error, "bad:7: error: unknown action \"frobnicate\""},
    {"an unclosed variable", "send p ${probe", ScenarioOutcome::Error,
     "bad:5: error: the ${ in \"${probe\" is not closed"},
    {"a NUL byte", std::string("send p a\0b", 10), ScenarioOutcome::Error,
     "bad:5: error: a NUL byte at column 9"},
    {"too many rounds", "tick 1000001", ScenarioOutcome::Error,
     "bad:5: error: tick 1000001: at most 1000000 rounds"},
    {"idle rounds cost nothing", "tick 1000000\nexpect called", ScenarioOutcome::Passed, ""},
    {"a negative device", "router -1", ScenarioOutcome::Error,
     "bad:5: error: device -1: devices count from 0"},
    {"destination 0", "router 1\nroute 1 0 1", ScenarioOutcome::Error,
     "bad:6: error: destination 0: destinations count from 1"},
    {"a negative source", "router 1\nsource 1 -2 x", ScenarioOutcome::Error,
     "bad:6: error: source -2: sources count from 1"},
    {"a negative database", "entry 7 -1 1 x", ScenarioOutcome::Error,
     "bad:5: error: database -1: databases count from 0"},
    {"a negative timer", "timer p -3", ScenarioOutcome::Error,
     "bad:5: error: timer -3: timers count from 0"},
    // Router links and waiting.
    {"a link in a host without links", "router 1 videohub 127.0.0.1:9990", ScenarioOutcome::Error,
     "bad:5: error: this zarn-host is built without router links"},
    {"a link without a port", "router 1 Hub videohub 127.0.0.1", ScenarioOutcome::Error,
     "bad:5: error: a router link wants <host>:<port> or [<v6 address>]:<port>, not "
     "\"127.0.0.1\""},
    {"a link to port 0", "router 1 swp08 127.0.0.1:0", ScenarioOutcome::Error,
     "bad:5: error: a router link wants <host>:<port> or [<v6 address>]:<port>, not "
     "\"127.0.0.1:0\""},
    {"a link with an unknown protocol", "router 1 Hub ember 127.0.0.1:9000", ScenarioOutcome::Error,
     "bad:5: error: usage: router <device> [<name>] [size"},
    // Every router has a size, and nothing beyond it enters: just inside and just past.
    {"the last destination and source of the standard size", "router 1\nroute 1 1024 1024",
     ScenarioOutcome::Passed, "destination 1024 <- source 1024"},
    {"a destination past the standard size", "router 1\nroute 1 1025 1", ScenarioOutcome::Error,
     "bad:6: error: destination 1025 is beyond router 1, whose destinations count from 1 to 1024"},
    {"a source past a given size", "router 1 Hub size 8 4\nroute 1 8 5", ScenarioOutcome::Error,
     "bad:6: error: source 5 is beyond router 1, whose sources count from 1 to 4"},
    {"a name past a given size", "router 1 size 8 4\nsource 1 5 x", ScenarioOutcome::Error,
     "bad:6: error: source 5 is beyond router 1, whose sources count from 1 to 4"},
    {"the largest router", "router 1 size 65536 65536\nroute 1 65536 65536",
     ScenarioOutcome::Passed, "destination 65536 <- source 65536"},
    {"a router past the largest", "router 1 size 65537 1", ScenarioOutcome::Error,
     "bad:5: error: size 65537 1: a router has 1 to 65536 destinations and sources"},
    {"a size that is no number", "router 1 size many 4", ScenarioOutcome::Error,
     "bad:5: error: \"many\" is not a number"},
    {"a size without its sources", "router 1 size 8", ScenarioOutcome::Error,
     "bad:5: error: usage: router"},
    {"a name of the longest length", "router 1\nsource 1 1 " + std::string(255, 'n'),
     ScenarioOutcome::Passed, ""},
    {"a name past the longest length", "router 1\nsource 1 1 " + std::string(256, 'n'),
     ScenarioOutcome::Error, "bad:6: error: a source name of 256 bytes, where 255 is the most"},
    // A name holds no control character, written escaped or as it is.
    {"a name holding a NUL", "router 1\nsource 1 1 \"a\\x00b\"", ScenarioOutcome::Error,
     "bad:6: error: a source name may not hold control characters"},
    {"a name holding a tab", "router 1\nsource 1 1 \"a\\tb\"", ScenarioOutcome::Error,
     "bad:6: error: a source name may not hold control characters"},
    {"a destination name holding DEL as it is", "router 1\ndestination 1 1 \"a\x7F\"",
     ScenarioOutcome::Error, "bad:6: error: a destination name may not hold control characters"},
    {"a name holding a control character is refused", "router 1\nrefused source 1 1 \"\\x1B\"",
     ScenarioOutcome::Passed, ""},
    {"a name in another script",
     "router 1\nsource 1 1 \xE6\x9D\xB1\xE4\xBA\xAC\n"
     "expect name 1 source 1 \"\\xE6\\x9D\\xB1\\xE4\\xBA\\xAC\"",
     ScenarioOutcome::Passed, ""},
    {"a dollar sign that begins no variable",
     "router 1\nsource 1 1 \"\\${nope}\"\nexpect name 1 source 1 \"\\${nope}\"",
     ScenarioOutcome::Passed, ""},
    {"a \\x without two digits", "send p \"a\\x4\"", ScenarioOutcome::Error,
     "bad:5: error: \\x at column 10 wants two hexadecimal digits"},
    {"a route on no router", "route 4 1 1", ScenarioOutcome::Error,
     "bad:5: error: no router 4 is defined"},
    {"matrix 0", "router 1 swp08 127.0.0.1:8910 matrix 0 level 1", ScenarioOutcome::Error,
     "bad:5: error: matrix 0: SW-P-08 matrices and levels count from 1 to 256"},
    {"a matrix for a videohub", "router 1 videohub 127.0.0.1:9990 matrix 1 level 1",
     ScenarioOutcome::Error, "bad:5: error: usage: router"},
    {"a wait that is no number", "await timer p 1 running soon", ScenarioOutcome::Error,
     "bad:5: error: \"soon\" is not a number"},
    {"an await fails like an expect", "timer p 1\nawait timer p 1 stopped 10\nexpect reply x",
     ScenarioOutcome::Failed,
     "bad:6: await failed at once (no router is linked): timer 1 of p is running\nbad:7: "
     "expect failed"},
    {"the longest await", "timer p 1\nawait timer p 1 stopped 600000", ScenarioOutcome::Failed,
     "bad:6: await failed at once (no router is linked)"},
    {"an await past the longest", "await timer p 1 stopped 600001", ScenarioOutcome::Error,
     "bad:5: error: await 600001: at most 600000 ms"},
    {"an empty instance name", "place \"\" probe", ScenarioOutcome::Error,
     "bad:5: error: an instance's name is one line of one character or more, not \"\""},
    {"an instance name of two lines", "place \"a\\nb\" probe", ScenarioOutcome::Error,
     "bad:5: error: an instance's name is one line of one character or more, not \"a\\x0Ab\""},
    {"an await that holds at once", "timer p 1\nawait timer p 1 running", ScenarioOutcome::Passed,
     "== await timer p 1 running"},
    {"the link of a router without one", "router 1\nexpect link 1 up", ScenarioOutcome::Error,
     "bad:6: error: router 1 has no link"},
};

// The fixture only carries a BadCase parameter to each test.
class ScenarioErrors : public testing::TestWithParam<BadCase> {};

TEST_P(ScenarioErrors, AreClearAndNeverCrash) {
    // GetParam refers to the table entry itself, which lives for the whole program.
    const BadCase& c = GetParam();
    std::ostringstream out;
    // Not quiet: a case may look for a message of the transcript.
    Transcript transcript(out, Transcript::Format::Text, false);
    // The text ends in a newline so that the case's last line is complete. The folder passed in is
    // the one holding the hostile layouts, so a relative layout such as missing.zarn_ui is looked
    // up there, as is the default layout of an empty path, as two cases' messages show.
    const ScenarioOutcome outcome =
        runScenarioText(prelude + c.lines + "\n", "bad", hostileLayouts(), transcript, variables);
    // On a mismatch the whole transcript is printed, to show which line led to which outcome.
    EXPECT_EQ(outcome, c.outcome) << out.str();
    // This is a substring search, so a message may be a prefix or the middle part of a longer
    // line, or span several lines.
    EXPECT_NE(out.str().find(c.message), std::string::npos)
        << "expected: " << c.message << "\ngot:\n"
        << out.str();
}

// Each table entry becomes one test. The boundary entries come in pairs, one just inside a limit
// and one just past it: destinations 1024 and 1025 of the standard size, routers of 65536 and
// 65537, names of 255 and 256 bytes, 1000000 and 1000001 rounds, and awaits of 600000 and 600001
// ms.
INSTANTIATE_TEST_SUITE_P(Table, ScenarioErrors, testing::ValuesIn(badCases), NameOfCase());

// What a scenario path may be: only a regular file is read, bounded, and its lines are
// read however the file ends them. Each case makes its file in a folder of this process.
struct FileCase {
    const char* name;
    // Makes the file at the path given; gives the path to read (another one for a device).
    std::function<std::string(const std::string&)> make;
    ScenarioOutcome outcome;
    const char* message; // expected in the output
};

// Binary mode writes the text byte for byte, so the CR and CRLF endings of the cases reach the
// file as they are written. The path is returned so that a case's make can be one call.
std::string written(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Each make builds one kind of file at the path it is given and returns the path to run. The
// device case ignores that path and returns one that exists on every Linux system.
const FileCase fileCases[] = {
    {"a FIFO",
     [](const std::string& path) {
         // No writer ever opens this FIFO, so opening it to read would wait forever. The case can
         // only end if the file's kind is seen before it is opened.
         mkfifo(path.c_str(), 0600);
         return path;
     },
     ScenarioOutcome::Error, "is a FIFO, not a scenario"},
    {"a device", [](const std::string&) { return std::string("/dev/zero"); },
     ScenarioOutcome::Error, "\"/dev/zero\" is a device, not a scenario"},
    {"a socket",
     [](const std::string& path) {
         // An AF_UNIX socket bound to a path leaves a socket file there. Closing the descriptor
         // does not remove it, so the file outlives this lambda for the run to find.
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // snprintf stays within sun_path and ends it with a NUL byte.
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
         bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         close(fd);
         return path;
     },
     ScenarioOutcome::Error, "is a socket, not a scenario"},
    {"over the limit",
     [](const std::string& path) {
         // The file starts with one valid line and is then grown with zero bytes to
         // maxScenarioBytes + 1 = 67108865 bytes. The expected message is about the size, not
         // about the zero bytes, so the size is judged first.
         std::ofstream(path, std::ios::binary) << "show\n";
         std::filesystem::resize_file(path, maxScenarioBytes + 1);
         return path;
     },
     ScenarioOutcome::Error, "is larger than 67108864 bytes, the most a scenario may be"},
    {"CRLF with a continuation",
     [](const std::string& path) {
         // The backslash before CRLF joins "  Video" to the router line, giving router 1 the name
         // Video, as the expected route line shows. The source name CAM 1 arrives without its
         // quotes.
         return written(path, "router 1 \\\r\n  Video\r\nsource 1 1 \"CAM 1\"\r\nroute 1 2 1\r\n"
                              "expect called\r\n");
     },
     ScenarioOutcome::Passed, "route: Video (device 1) destination 2 <- source 1 CAM 1"},
    {"CR only",
     [](const std::string& path) {
         // With a lone CR ending each line, the comment must end at the first CR. Otherwise the
         // whole file would be one comment with no action in it, and the run would be an error.
         return written(path, "# a comment\rrouter 1 Video\rroute 1 2 1\rexpect called\r");
     },
     ScenarioOutcome::Passed, "route: Video (device 1) destination 2 <- source 1"},
    {"a byte order mark",
     [](const std::string& path) { return written(path, "\xEF\xBB\xBFrouter 1 Video\nshow\n"); },
     ScenarioOutcome::Passed, "== show"},
    {"an invisible character in an action",
     [](const std::string& path) { return written(path, "\xE2\x80\x8Bshow\n"); },
     ScenarioOutcome::Error, "error: unknown action \"\\u{200B}show\""},
    {"a module that is a FIFO",
     [](const std::string& path) {
         // Here the module path is the FIFO, not the scenario. The scenario is a regular file
         // naming path.so, and the load must refuse the FIFO by its kind without waiting on it.
         mkfifo((path + ".so").c_str(), 0600);
         return written(path, "module m " + path + ".so\n");
     },
     ScenarioOutcome::Error, ".so\": it is a FIFO, not a module"},
    {"empty", [](const std::string& path) { return written(path, ""); }, ScenarioOutcome::Error,
     "error: the scenario holds no action, so it would check nothing"},
    {"comments only", [](const std::string& path) { return written(path, "# nothing\n\n"); },
     ScenarioOutcome::Error, "error: the scenario holds no action"},
};

// The fixture only carries a FileCase parameter to each test.
class ScenarioFileKinds : public testing::TestWithParam<FileCase> {};

TEST_P(ScenarioFileKinds, AreReadOnlyAsWholeRegularFiles) {
    const FileCase& c = GetParam();
    // There is one folder per process id, because cases may run as separate processes at once.
    // mkfifo and bind fail on a name that exists already, so a shared folder would let one case's
    // file spoil another's.
    const std::string folder =
        testing::TempDir() + "zarn_scenario_files." + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    // make gets a path inside that folder, named after the case, and what it returns is the path
    // that is run.
    const std::string path = c.make(folder + "/" + testName(c.name) + ".scenario");
    std::ostringstream out;
    Transcript transcript(out, Transcript::Format::Text, false);
    // Here the file's own path names the scenario in messages, as the missing-file test below
    // shows.
    EXPECT_EQ(runScenarioFile(path, transcript, variables), c.outcome) << out.str();
    EXPECT_NE(out.str().find(c.message), std::string::npos)
        << "expected: " << c.message << "\ngot:\n"
        << out.str();
    // Removing the folder clears the FIFOs, the socket and the padded file. A later run under the
    // same process id then starts with an empty folder.
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, ScenarioFileKinds, testing::ValuesIn(fileCases), NameOfCase());

// TempDir itself is a folder that is there, so the refusal of a folder is checked without making
// one.
TEST(ScenarioFiles, AFolderIsNoScenario) {
    std::ostringstream out;
    // This transcript is quiet, yet the check below finds the error in it, so errors are written
    // even then.
    Transcript transcript(out, Transcript::Format::Text, true);
    EXPECT_EQ(runScenarioFile(testing::TempDir(), transcript, variables), ScenarioOutcome::Error);
    // The expected text quotes the path exactly as it was given, trailing separator included.
    EXPECT_NE(out.str().find("error: \"" + testing::TempDir() + "\" is a folder, not a scenario"),
              std::string::npos)
        << out.str();
}

// Neither the file nor its folder exists.
TEST(ScenarioFiles, AMissingFileIsAnError) {
    std::ostringstream out;
    Transcript transcript(out, Transcript::Format::Text, true);
    EXPECT_EQ(runScenarioFile("/nonexistent/x.scenario", transcript, variables),
              ScenarioOutcome::Error);
    // The message begins with the path as the scenario's name, then "error:", even though the file
    // could not be read.
    EXPECT_NE(
        out.str().find("/nonexistent/x.scenario: error: \"/nonexistent/x.scenario\" is not there"),
        std::string::npos);
}

TEST(ScenarioFiles, JsonOutputIsOneObjectALine) {
    std::ostringstream out;
    Transcript transcript(out, Transcript::Format::Json, false);
    // Once C++ and the scenario's double quotes have taken their escapes, the TP text is a
    // double-quoted q followed by a newline byte. The JSON output must escape both to stay on one
    // line.
    runScenarioText(prelude + "show\nsend p \"send=TP 'text=\\\"q\\\"\\n' '1' 'Button'\"\n"
                              "expect property p Button text wrong\n",
                    "json", ".", transcript, variables);
    std::istringstream lines(out.str());
    std::string line;
    int count = 0;
    bool sawPanel = false;
    bool sawFailure = false;
    // Each line must be one whole object. A raw newline from the text set above would split an
    // object and leave a line that does not start with { or end with }.
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
        // rfind from position 0 can only match at the start, which makes it a starts-with test.
        // The failure prefix also fixes "type" as the first key and "at" as the second.
        sawPanel = sawPanel || line.rfind("{\"type\":\"panel\"", 0) == 0;
        sawFailure = sawFailure || line.rfind("{\"type\":\"failure\",\"at\":\"json:7\"", 0) == 0;
    }
    // More than ten lines is only a lower bound; the exact count is not fixed here.
    EXPECT_GT(count, 10);
    EXPECT_TRUE(sawPanel);
    EXPECT_TRUE(sawFailure) << out.str();
}

} // namespace
