// Where the state file is, given or by default.
#include "../support/test_names.h"
#include "state/state_path.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace zarn::host;

namespace {

// One row of the table: `given` is the --state argument (nullopt when absent), `environment`
// stands in for the process environment, and `file` is the expected path (nullopt meaning no state
// file) or, when `error` is set, the exact error text.
struct PathCase {
    const char* name;
    std::optional<std::string> given;
    std::string scenario;
    std::map<std::string, std::string> environment;
    std::optional<std::string> file; // or the error's text, when error
    bool error = false;
    // Whether the router simulator runs; in the default name it adds ".router-sim" before
    // ".sqlite3".
    bool routerSim = false;
};

// Default paths take the scenario's name without its last extension ("gallery.v2.scenario" gives
// "gallery.v2"), or "demo" when the scenario is empty, under $XDG_STATE_HOME only when it is
// absolute, else under $HOME/.local/state.
const PathCase pathCases[] = {
    {"given", "/srv/a.db", "x.scenario", {}, "/srv/a.db"},
    {"none", "none", "x.scenario", {{"HOME", "/home/op"}}, std::nullopt},
    {"empty", "", "", {}, "--state wants a file, or none", true},
    {"the demo by default",
     std::nullopt,
     "",
     {{"HOME", "/home/op"}},
     "/home/op/.local/state/zarn-host/demo.sqlite3"},
    {"router-sim's of the demo by default",
     std::nullopt,
     "",
     {{"HOME", "/home/op"}},
     "/home/op/.local/state/zarn-host/demo.router-sim.sqlite3",
     false,
     true},
    {"a scenario by default",
     std::nullopt,
     "/etc/zarn-host/studio.scenario",
     {{"HOME", "/home/op"}, {"XDG_STATE_HOME", "/var/lib/zarn-host"}},
     "/var/lib/zarn-host/zarn-host/studio.sqlite3"},
    {"XDG_STATE_HOME not absolute",
     std::nullopt,
     "gallery.v2.scenario",
     {{"HOME", "/home/op"}, {"XDG_STATE_HOME", "relative"}},
     "/home/op/.local/state/zarn-host/gallery.v2.sqlite3"},
    {"no HOME",
     std::nullopt,
     "x",
     {},
     "no HOME to keep the state under: give --state FILE, or --state none",
     true},
};

class StatePaths : public testing::TestWithParam<PathCase> {};

TEST_P(StatePaths, AreTheFileGivenOrTheDefault) {
    const PathCase& c = GetParam();
    StatePath path;
    const Error error = statePath(
        c.given, c.scenario, c.routerSim,
        [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found != c.environment.end() ? found->second.c_str() : nullptr;
        },
        path);
    if (c.error) {
        // For an error case only the message is compared; the path is not looked at.
        EXPECT_EQ(error.what(), *c.file);
        return;
    }
    ASSERT_EQ(error, Error());
    EXPECT_EQ(path.file, c.file);
    // Only a missing --state counts as default; "none" is given, so its byDefault is false.
    EXPECT_EQ(path.byDefault, !c.given.has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, StatePaths, testing::ValuesIn(pathCases), NameOfCase());

} // namespace
