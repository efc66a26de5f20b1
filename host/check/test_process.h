// Running one test of zarn-host check: its logic and its verdict here, the module in a
// child process of its own, reached over the relay (relay_client.h). The child loads the
// module itself, so that nothing of a module (its constructors at load included) runs in
// zarn-host check's own process: a crash, an abort, a hang, an exit or a fork, at load or
// inside the module, is that test's outcome, with the signal and the call into the module
// that was under way, and the run goes on; so is a call past the call limit, or a test past
// its time. What the module writes to the standard output or error is captured apart from
// the report and handed back as text; the child's whole process group, and whatever it
// started that came here, is ended with the test, so that nothing it started is left
// behind. With `inProcess` (for debuggers, and where there is no fork) the test runs in
// this process on a module loaded here.
#pragma once

#include "check/check_tests.h"

#include <cstdint>
#include <string>

namespace zarn::host {

struct TestResult {
    enum class Kind { Pass, Fail, Crash, Timeout, Skip };
    Kind kind = Kind::Pass;
    std::string reason;
    double milliseconds = 0;
    std::string output; // what the module wrote to the standard output or error
};

// What a test is run on.
struct TestSetup {
    std::string modulePath;
    std::uint64_t seed = 0;
    std::string scenario;            // for a scenario test
    std::string components;          // ${components} for a scenario test
    double loadMilliseconds = 0;     // in process only: how long loading it here took
    int callLimitMilliseconds = 500; // the most one call into the module may take
};

// Runs `test` on the module of `setup` within `timeoutMilliseconds`; `loadedHere` is the
// module loaded in this process, used (and needed) only `inProcess`.
TestResult runTest(const CheckTest& test, const TestSetup& setup, int timeoutMilliseconds,
                   bool inProcess, const ComponentModule* loadedHere);

// Makes this process one that a test's process cannot reach through /proc (Linux: not
// dumpable, which also means no core file and no debugger attached by its user); for a
// run whose tests run in processes of their own.
void keepCheckApart();

// "PASS", "FAIL", "CRASH", "TIMEOUT", "SKIP".
const char* resultName(TestResult::Kind kind);

} // namespace zarn::host
