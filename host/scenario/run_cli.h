// zarn-host [SCENARIO...]: the program's own command, which runs each scenario file in a
// studio of its own, or the built-in demo. Its options are the program's: --json,
// --quiet, --delivery, --actions.
#pragma once

#include "cli/command_line.h"

#include <functional>

namespace zarn::host {

// The built-in demo, the shipped demo scenario compiled in.
extern const char* const demoScenario;

// Registers the run's options and scenarios on the program's `app`; the function it gives
// runs them (when no subcommand was chosen) and gives the exit status: 0 when every
// scenario passed, 1 when an expect failed or a component broke the host's rules, 2 on an
// error.
std::function<int()> addRunOptions(CLI::App& app, const SharedOptions& shared);

} // namespace zarn::host
