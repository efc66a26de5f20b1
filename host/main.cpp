// zarn-host: the stand-in panel host. Runs component modules without a studio: the
// built-in demo, or scenario files; and its subcommands check, serve, router-sim and new.
// Each part registers its own command line (cli/command_line.h); this file assembles them.
#include "check/check_cli.h"
#include "cli/command_line.h"
#include "module/components_folder.h"
#include "new_component/new_cli.h"
#include "scenario/run_cli.h"
#if defined(ZARN_HAVE_SERVE)
#include "serve/serve_cli.h"
#endif

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    using namespace zarn::host;
    CLI::App app("zarn-host: the stand-in panel host", "zarn-host");
    SharedOptions shared;
    shared.components = componentsFolder({ZARN_INSTALLED_COMPONENTS, ZARN_BUILT_COMPONENTS});
    addSharedOptions(app, shared);
    const std::function<int()> runScenarios = addRunOptions(app, shared);
    const std::vector<Subcommand> subcommands = {
        addNewCommand(app),
        addCheckCommand(app, shared),
#if defined(ZARN_HAVE_SERVE)
        addServeCommand(app, shared),
        addRouterSimCommand(app, shared),
#endif
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        std::cout << (chosen.empty() ? app.help() : chosen.front()->help());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << "zarn-host: " << error.what() << "\n(zarn-host --help lists the options)\n";
        return 2;
    }
    for (const Subcommand& subcommand : subcommands) {
        if (*subcommand.command) {
            return subcommand.run();
        }
    }
    return runScenarios();
}
