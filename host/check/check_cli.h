// zarn-host check on the command line: the subcommand and its options (check_command.h
// runs it).
#pragma once

#include "cli/command_line.h"

namespace zarn::host {

Subcommand addCheckCommand(CLI::App& app, const SharedOptions& shared);

} // namespace zarn::host
