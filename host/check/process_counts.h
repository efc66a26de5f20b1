// What a test counts in the process that hosts the module: the heap in use, the mapped
// memory, the open descriptors, the processes it started, and whether a file is mapped.
// Each says -1 (or nothing) where the platform does not tell.
#pragma once

#include <string>

namespace zarn::host {

struct ProcessCounts {
    long long heap = -1;        // bytes in use, large blocks (mapped apart) included
    long long mapped = -1;      // bytes mapped with some access (reserved regions not counted)
    long long virtualSize = -1; // bytes mapped in all, reserved regions too
    int descriptors = -1;       // open
};

// Processes started below this one (it takes over the orphans below it).
struct StartedProcesses {
    std::string running; // "1234 (sleep)" of those still running; "" for none
    bool anyEnded = false;
};

ProcessCounts countProcess();
// Whether a sanitizer's allocator stands in for malloc here (and so in a test's process,
// which is this program too): it counts the heap itself, and maps memory of its own as it
// holds freed blocks back, which is no module's doing.
bool sanitizerAllocator();
// How much the mapped memory grew from `before` to `after`: the smaller of what the usable
// mappings and the whole virtual size grew by, so that neither a region only reserved (a
// thread's heap arena) nor one a reserved region's access was opened in (a sanitizer's
// allocator) counts, while a new mapping does. -1 when it is not known.
long long mappedGrowth(const ProcessCounts& before, const ProcessCounts& after);
StartedProcesses startedProcesses();
// Whether the file at `path` is mapped into this process (Linux; false elsewhere).
bool fileMapped(const std::string& path);

} // namespace zarn::host
