/*
 * Adds the serve and router-sim subcommands to a CLI11 app and pairs each with a runner that calls
 * runServe. Each subcommand owns a ServeOptions through a shared_ptr, which its option callbacks
 * and its runner share, so parsed values reach the run. describeStudioServing adds the options
 * both commands take. serve first adds --listen, --allow-origin and --position, and router-sim
 * turns web off. The runner copies the options when it runs, adds the variables from SharedOptions
 * and calls runServe inside a ProcessGuard.
 */
#include "serve/serve_cli.h"

#include "module/process_guard.h"
#include "scenario/run_cli.h"
#include "serve/serve_command.h"
#include "studio/positions.h"

#include <memory>
#include <string>
#include <vector>

namespace zarn::host {

namespace {

// What serve and router-sim share: the scenario, coming up only, quiet, and the routers.
void describeStudioServing(CLI::App& command, ServeOptions& options) {
    command.add_option("scenario", options.scenario, "a scenario to run first")
        ->type_name("SCENARIO");
    command.add_flag(
        "--open-only", options.openOnly,
        "come up (the scenario run, the sockets open, the addresses printed), then stop");
    command.add_flag("--quiet", options.quiet, "write only warnings and failures");
    // The text is stored as given, "none" included; statePath in runServe decides what it means.
    command
        .add_option_function<std::string>(
            "--state", [&options](const std::string& file) { options.state = file; },
            "the SQLite file that keeps what operators set (names, locks, routes), or none to "
            "keep nothing; by default $XDG_STATE_HOME/zarn-host/<scenario>.sqlite3")
        ->type_name("FILE|none");
    // expected(1) with take_all: each --router takes one quoted argument, and every repeat is
    // kept, so several links can be given.
    command
        .add_option("--router", options.routerLinks,
                    "link a router of the studio to a real router, as the scenario line "
                    "\"router WORDS\" does, after the scenario")
        ->type_name("\"DEVICE [NAME] videohub|swp08 HOST:PORT ...\"")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    // One loop adds both --videohub and --swp08. `protocol` points at a string literal, so the
    // lambda may hold it after the loop ends.
    for (const char* protocol : {"videohub", "swp08"}) {
        command
            .add_option_function<std::vector<std::string>>(
                std::string("--") + protocol,
                [&options, protocol](const std::vector<std::string>& texts) {
                    for (const std::string& text : texts) {
                        std::string error;
                        // Each value is parsed while the command line is read. A bad one throws
                        // CLI::ValidationError, so parsing fails with parseRouterSide's reason.
                        if (const auto spec = parseRouterSide(protocol, text, error)) {
                            options.routerSide.push_back(*spec);
                        } else {
                            throw CLI::ValidationError(error);
                        }
                    }
                },
                std::string("serve a router of the studio over ") +
                    (std::string(protocol) == "videohub" ? "the Videohub protocol" : "SW-P-08") +
                    " (on 127.0.0.1 unless an address is given; port 0: any)")
            ->type_name("DEVICE[@ADDRESS]:PORT")
            ->expected(1)
            ->allow_extra_args(false)
            ->take_all();
    }
    command.footer("Exit status: 0 after a clean stop; 1 when the scenario failed (served all "
                   "the same); 2 when it could not run or an address cannot be listened on.");
}

// Runs the studio and serves it, the scenario's variables as zarn-host has them.
std::function<int()> runner(std::shared_ptr<ServeOptions> options, const SharedOptions& shared) {
    // `shared` is held by reference, so the SharedOptions must outlive the returned function. The
    // options are copied at call time, so the variables are read only after parsing has filled
    // them.
    return [options, &shared] {
        ServeOptions chosen = *options;
        chosen.variables = variablesOf(shared);
        ProcessGuard guard;
        const int status = runServe(chosen, demoScenario, guard.out(), guard.errors());
        // Called only after runServe has returned its status.
        guard.finished();
        return status;
    };
}

} // namespace

Subcommand addServeCommand(CLI::App& app, const SharedOptions& shared) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command = app.add_subcommand(
        "serve", "Runs a studio (the built-in demo, or a scenario's actions first) and serves "
                 "its panels, routers and transcript to browsers until Ctrl-C or SIGTERM.");
    command
        ->add_option_function<std::string>(
            "--listen",
            [options](const std::string& listen) {
                // listenGiven lets runServe tell a given address from the default; it refuses an
                // address beyond this machine that was not given.
                options->listen = listen;
                options->listenGiven = true;
            },
            "where to listen (127.0.0.1:8080 unless given; port 0: any); an address beyond "
            "this machine needs a token, which is made up and printed")
        ->type_name("HOST:PORT");
    command
        ->add_option("--allow-origin", options->allowedOrigins,
                     "admit pages of this origin besides the server's own, such as a reverse "
                     "proxy's \"https://panel.example.com\" (repeatable)")
        ->type_name("ORIGIN")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all()
        ->check([](const std::string& origin) {
            const std::size_t scheme = origin.find("://");
            const bool web = origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
            return web && scheme + 3 < origin.size() &&
                           origin.find('/', scheme + 3) == std::string::npos
                       ? std::string()
                       : "--allow-origin wants http://HOST[:PORT] or https://HOST[:PORT], not \"" +
                             origin + "\"";
        });
    command
        ->add_option("--position", options->positions,
                     "admit pages and programs of this operator position only (repeatable); "
                     "beyond this machine each position gets a token of its own, printed with "
                     "its address")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all()
        ->check([](const std::string& position) {
            // The Error is true when the name is refused, and its what() says why.
            const Error refused = refusesPositionName(position);
            return refused ? "--position \"" + position + "\": " + refused.what() : std::string();
        });
    describeStudioServing(*command, *options);
    return {command, runner(options, shared)};
}

Subcommand addRouterSimCommand(CLI::App& app, const SharedOptions& shared) {
    auto options = std::make_shared<ServeOptions>();
    // Set before the shared options are added, so router-sim serves no pages. runServe also passes
    // !web to statePath.
    options->web = false;
    CLI::App* command = app.add_subcommand(
        "router-sim", "Runs a studio (the built-in demo, or a scenario's actions first) and "
                      "serves its routers over the routers' own protocols (--videohub, --swp08) "
                      "to control software until Ctrl-C or SIGTERM.");
    describeStudioServing(*command, *options);
    return {command, runner(options, shared)};
}

} // namespace zarn::host
