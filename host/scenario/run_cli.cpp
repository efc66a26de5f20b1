/*
 * Builds the program's main command. addRunOptions registers the flags and scenario paths on the
 * CLI11 app, filling a RunOptions that it shares with the function it returns, and that function
 * calls run. run either prints the action reference and returns, or sets up a ProcessGuard and
 * Transcript and sends the module's debug lines into the transcript. It then runs the demo when no
 * scenario is named, or else each scenario in turn, and returns the worst exit status. The debug
 * capture is cleared and the guard finished before it returns.
 */
#include "scenario/run_cli.h"

#include "module/process_guard.h"
#include "output/transcript.h"
#include "scenario/scenario.h"
#if defined(ZARN_HAVE_SERVE)
#include "routers/links/link_loop.h"
#endif

#include <zarn_script_helper/debug_output.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace zarn::host {

namespace {

// Filled while the command line is parsed and read once by run.
struct RunOptions {
    bool json = false;
    bool quiet = false;
    bool actions = false;
    bool actionsMarkdown = false;
    DeliveryOrder delivery = DeliveryOrder::Queued;
    std::vector<std::string> scenarios;
};

// Higher means worse, which lets run keep the maximum; the return after the switch gives 2 for a
// value outside the enum.
int exitStatus(ScenarioOutcome outcome) {
    switch (outcome) {
    case ScenarioOutcome::Passed:
        return 0;
    case ScenarioOutcome::Failed:
        return 1;
    case ScenarioOutcome::Error:
        return 2;
    }
    return 2;
}

// A plain function for the C-style capture hook: the void pointer is the Transcript passed with it
// to zarn_debug_capture.
void captureDebugLine(void* transcript, const char* line) {
    static_cast<Transcript*>(transcript)->debug(line);
}

int run(const RunOptions& options, const SharedOptions& shared) {
    // --actions is checked first, so with both flags only the plain listing is printed; neither
    // runs a scenario.
    if (options.actions) {
        std::cout << "Actions of scenario files:\n" << scenarioActionReference();
        return 0;
    }
    if (options.actionsMarkdown) {
        std::cout << scenarioReferenceMarkdown();
        return 0;
    }
    const Variables variables = variablesOf(shared);
    // What components do to the process is watched while they run (process_guard.h).
    ProcessGuard guard;
    Transcript transcript(guard.out(),
                          options.json ? Transcript::Format::Json : Transcript::Format::Text,
                          options.quiet);
    // The guard's reports become transcript failures with no location, so they count toward a
    // scenario's failure tally.
    guard.reportWith([&transcript](const std::string& line) { transcript.failure("", line); });
    // The hook points at this stack's transcript, so it is cleared again before run returns and
    // the transcript goes out of scope.
    zarn_debug_capture(&captureDebugLine, &transcript);
    ScenarioSettings settings{variables, options.delivery};
#if defined(ZARN_HAVE_SERVE)
    // Linked routers deliver while a scenario waits for them, on its own io_context.
    settings.routerLinks = [](RouterLinkEvents& events) {
        return std::make_unique<LinkLoop>(events);
    };
#endif
    int status = 0;
    if (options.scenarios.empty()) {
        status = exitStatus(runScenarioText(demoScenario, "demo", ".", transcript, settings));
    }
    for (const std::string& scenario : options.scenarios) {
        const int outcome = exitStatus(runScenarioFile(scenario, transcript, settings));
        // Keeps the worst status: outcomes 1, 0 and 2 give 2, and a failure (1) is never hidden by
        // a later pass (0).
        status = outcome > status ? outcome : status;
    }
    zarn_debug_capture(nullptr, nullptr);
    guard.finished();
    return status;
}

} // namespace

std::function<int()> addRunOptions(CLI::App& app, const SharedOptions& shared) {
    // Shared so that the parse callbacks and the returned function can fill and read the options
    // after this call ends.
    auto options = std::make_shared<RunOptions>();
    app.description("Runs each scenario file in a studio of its own; with none, runs the "
                    "built-in demo.");
    app.footer("Exit status: 0 when every scenario passed; 1 when an expect failed or a "
               "component\nbroke the host's rules; 2 on an error (usage, a malformed scenario "
               "line, a module\nthat does not load).");
    app.add_flag("--json", options->json, "write one JSON object a line");
    app.add_flag("--quiet", options->quiet, "write only warnings and failures");
    app.add_option_function<std::string>(
           "--delivery",
           [options](const std::string& order) {
               // Only "nested" selects nested delivery; the check below has already rejected
               // anything that is neither word.
               options->delivery =
                   order == "nested" ? DeliveryOrder::Nested : DeliveryOrder::Queued;
           },
           "when what a command sets off reaches the components: after the call (queued, the "
           "default) or inside it (nested)")
        ->type_name("queued|nested")
        ->check([](const std::string& order) {
            return order == "queued" || order == "nested"
                       ? std::string()
                       : "\"" + order + "\" is neither queued nor nested";
        });
    app.add_flag("--actions", options->actions, "list the actions of scenario files and exit");
    app.add_flag("--actions-markdown", options->actionsMarkdown,
                 "write the scenario language's reference as Markdown "
                 "(docs/scenario-language.md) and exit");
    app.add_option("scenarios", options->scenarios, "scenario files")->type_name("SCENARIO");
    // `shared` is captured by reference, so the caller's SharedOptions must outlive the returned
    // function, which reads it only when it runs, after parsing.
    return [options, &shared] { return run(*options, shared); };
}

} // namespace zarn::host
