// The processes under zarn-host (a run's, check's, a test's process): a component inside a
// panel host makes none, and zarn-host's runs make none of their own, so every one there is
// a module's. Each such process takes over the orphans below it (a subreaper), so that a
// process a module started and left, even one that made itself a session of its own
// ("setsid -f"), stays where it can be seen and ended. Linux; elsewhere they see and do
// nothing.
#pragma once

#include <string>
#include <vector>

namespace zarn::host {

// Orphans below this process come to it from now on; false where it cannot.
bool takeOverOrphans();
// The processes this one started (or took over) that are still there, not yet waited for.
std::vector<int> childProcesses();
// "pid 123 (sleep), pid 456 (sh)"; "" for none.
std::string describeProcesses(const std::vector<int>& pids);
// Ends every child process but `spared` (and what they started, taken over as they end),
// and waits for each; gives those it ended.
std::vector<int> endChildProcesses(int spared = -1);
// Whether any child process has ended and been waited for so far: any at all shows that a
// process was started, however short its life (its ended resources are counted).
bool anyChildEnded();
// The threads this process runs now, its main thread included; -1 where it is not known.
int runningThreads();
// A count that grows with every child process that ends and is waited for (the page faults
// of them all): a change between two readings is a process started and ended between.
long endedChildrenCount();

} // namespace zarn::host
