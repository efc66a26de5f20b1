// Scenario files: what the stand-in host does, one action a line.
//
//   # comments run from # to the end of the line; words with blanks go in "double quotes";
//   # a line that ends in \ goes on on the next
//   place dest12 ry_dest group studio destination_id=12
//   expect property dest12 Button statesheet on
//
// The actions, each with its usage and what it does, are the tables of action_table.cpp
// (`zarn-host --actions` prints them; docs/scenario-language.md is made from them);
// every usage message comes from there. ScenarioRunner (scenario_runner.h) runs them.
//
// ${name} in a word stands for a variable: ${scenario} is the scenario's folder,
// ${components} the folder of the built components, and --define name=value adds more.
// Relative module paths are taken from the scenario's folder.
//
// A failed expect is reported with file and line and the run goes on; a malformed line,
// or an action that cannot be done (an unknown instance, a module that does not load),
// is an error with file and line that ends the run. A router link that cannot be made
// fails the run and ends it.
//
// Linked routers deliver only while the scenario waits for them: a "router" line with a
// link waits until the router's whole state is read, "route" on a linked router until
// the router confirms the take, and "await" until what it checks holds.
#pragma once

#include "output/transcript.h"
#include "studio/router_link_interface.h"
#include "studio/studio.h"
#include "text/error.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::host {

using Variables = std::map<std::string, std::string>;

// How a scenario runs: its variables, the order of the studio's deliveries, how many
// rounds one tick may ask for, and where the modules come from.
struct ScenarioSettings {
    ScenarioSettings(Variables values, DeliveryOrder order = DeliveryOrder::Queued)
        : variables(std::move(values)), delivery(order) {}
    Variables variables;
    DeliveryOrder delivery;
    int maxTickRounds = 1000000;
    // The ticks one "tick" line may deliver in all, however many timers run: past them
    // the line is an error.
    long long maxTicks = 1000000;
    // The longest word once its ${variables} are put in, and the most a line's words hold
    // in all: past either the line is an error.
    std::size_t maxWordBytes = 1u << 20;
    std::size_t maxLineBytes = 64u << 20;
    // Given the path of a "module" line, the module to use; unset: the file at the path.
    // A fuzzer, which loads no file, hands out a component linked into it.
    std::function<std::unique_ptr<ComponentModule>(const std::string& path)> moduleAt;
    // Makes the links of routers that are real routers, which tell `events` what they
    // hear; unset: a zarn-host without router links, where a link is an error.
    std::function<std::unique_ptr<RouterLinks>(RouterLinkEvents& events)> routerLinks;
    // How long "await" and a take on a linked router wait unless told.
    std::chrono::milliseconds linkWait{5000};
    // Whether a router link that cannot be made ends the run (a scenario's), or the run
    // goes on while the link keeps trying (zarn-host serve's, whose page shows it away).
    bool linkFailureEndsRun = true;
};

enum class ScenarioOutcome { Passed, Failed, Error };

// Every action and every form of expect, a line each with its usage and what it does.
std::string scenarioActionReference();
// The same as the Markdown document docs/scenario-language.md, with the language's rules
// first.
std::string scenarioReferenceMarkdown();

// The largest scenario file.
constexpr unsigned long long maxScenarioBytes = 64ull << 20;

// Runs one scenario file in a studio of its own, with the studio's closing checks. The
// file must be a regular file of at most maxScenarioBytes (a FIFO, a device, a socket or a
// folder is refused with its kind); its lines may end in LF, CRLF or CR, and a UTF-8 byte
// order mark at its start is passed over. A scenario that holds no action is an error.
ScenarioOutcome runScenarioFile(const std::string& path, Transcript& transcript,
                                const ScenarioSettings& settings);
// Runs a scenario text the same way; `name` names it in messages.
ScenarioOutcome runScenarioText(const std::string& text, const std::string& name,
                                const std::string& folder, Transcript& transcript,
                                const ScenarioSettings& settings);

} // namespace zarn::host
