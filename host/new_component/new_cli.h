// zarn-host new on the command line: the subcommand and its options (new_component.h
// writes the project).
#pragma once

#include "cli/command_line.h"

namespace zarn::host {

Subcommand addNewCommand(CLI::App& app);

} // namespace zarn::host
