#include "check/check_command.h"

#include "check/check_report.h"
#include "check/check_tests.h"
#include "check/test_process.h"
#include "module/process_tree.h"

#include "text/text_file.h"

#include <chrono>
#include <memory>
#include <random>
#include <regex>

namespace zarn::host {

namespace {

bool selected(const std::string& name, const std::optional<std::regex>& only,
              const std::optional<std::regex>& skip) {
    return (!only || std::regex_search(name, *only)) && (!skip || !std::regex_search(name, *skip));
}

// Where there is no fork every test runs in this process.
#if defined(_WIN32)
constexpr bool inProcessOnly = true;
#else
constexpr bool inProcessOnly = false;
#endif

std::optional<std::regex> pattern(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::regex>(std::regex(text));
}

} // namespace

int runCheck(const CheckOptions& options, std::ostream& out, std::ostream& errors) {
    std::optional<std::regex> only;
    std::optional<std::regex> skip;
    try {
        only = pattern(options.only);
        skip = pattern(options.skip);
    } catch (const std::regex_error& error) {
        errors << "zarn-host check: not a regular expression: " << error.what() << "\n";
        return 2;
    }
    const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
    std::vector<CheckTest> tests = checkTests();
    for (const std::string& scenario : options.scenarios) {
        tests.push_back(scenarioTest(scenario));
    }
    // What a module starts and leaves comes here when its test's process is gone, to be
    // ended with the test (test_process.cpp).
    if (!options.inProcess) {
        takeOverOrphans();
        keepCheckApart();
    }
    CheckReport report(out, options.json);
    for (const std::string& path : options.modules) {
        // Its exports are read as bytes (loading.exports_only_factory); no code of it runs here.
        if (const Error why = whyNotAFile(path, ComponentModule::maxModuleBytes, "a module")) {
            report.unusable(path, "it " + why.what());
            continue;
        }
        // Only a run in this process (for a debugger, or where there is no fork) loads it here.
        std::unique_ptr<ComponentModule> here;
        double loading = 0;
        if (inProcessOnly || options.inProcess) {
            const auto start = std::chrono::steady_clock::now();
            here = std::make_unique<ComponentModule>(path);
            loading =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (!here->loaded()) {
                report.unusable(path, here->error().what());
                continue;
            }
        }
        const bool inProcess = here != nullptr;
        report.begin(path, seed, options.level);
        // It must load before anything else is tried; what goes wrong then is the failure
        // of loading.opens, whichever tests were asked for.
        const CheckTest& opens = tests.front();
        const TestSetup first{
            path, seed, "", options.components, loading, options.callLimitMilliseconds};
        const TestResult opened = runTest(
            opens, first, options.timeoutMilliseconds * opens.timeouts, inProcess, here.get());
        if (opened.kind != TestResult::Kind::Pass) {
            report.test(path, opens.name, seed, opened);
            report.unusable(path, "it does not load, so no other test is tried");
            continue;
        }
        for (const CheckTest& test : tests) {
            if (test.level > options.level || !selected(test.name, only, skip)) {
                continue;
            }
            for (int round = 0; round < options.repeat; ++round) {
                const TestSetup setup{path,          seed + static_cast<std::uint64_t>(round),
                                      test.scenario, options.components,
                                      loading,       options.callLimitMilliseconds};
                const TestResult result =
                    &test == &opens && round == 0
                        ? opened
                        : runTest(test, setup, options.timeoutMilliseconds * test.timeouts,
                                  inProcess, here.get());
                report.test(path, test.name, setup.seed, result);
            }
        }
    }
    const int status = report.finish();
    if (!options.junit.empty() && !report.writeJunit(options.junit)) {
        errors << "zarn-host check: cannot write " << options.junit << "\n";
        return 2;
    }
    return status;
}

} // namespace zarn::host
