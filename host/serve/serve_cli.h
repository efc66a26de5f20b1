// zarn-host serve and zarn-host router-sim on the command line: the subcommands and their
// options (serve_command.h runs both: router-sim is serve without the browsers).
#pragma once

#include "cli/command_line.h"

namespace zarn::host {

Subcommand addServeCommand(CLI::App& app, const SharedOptions& shared);
Subcommand addRouterSimCommand(CLI::App& app, const SharedOptions& shared);

} // namespace zarn::host
