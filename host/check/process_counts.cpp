/*
 * Samples the current process for leak checks: heap in use, usable mapped bytes, virtual size and
 * open descriptors. Each figure is -1 where the platform gives no way to measure it. countProcess
 * bundles the four readings, and mappedGrowth compares two such samples. startedProcesses and
 * fileMapped report child processes and whether a given file is still mapped.
 */
#include "check/process_counts.h"

#include "module/process_tree.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if !defined(_WIN32)
#include <unistd.h>
#endif

#if !defined(_WIN32)
// When a sanitizer's allocator stands in for malloc, it counts the heap itself.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

namespace zarn::host {

namespace {

long long heapInUse() {
#if !defined(_WIN32)
    // The weak declaration leaves this address null when no sanitizer runtime is linked. So the
    // sanitizer is asked first, with glibc's mallinfo2 as the fallback; mallinfo2 exists from
    // glibc 2.33.
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
    }
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    // Bytes in ordinary allocated chunks plus bytes in separately mapped large blocks.
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

// Mapped memory that can be used: a region reserved without access (as the C library
// reserves a thread's heap arena, 64 MiB of which it uses a little) is not counted.
long long mappedBytes() {
#if defined(__linux__)
    std::ifstream maps("/proc/self/maps");
    long long bytes = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        char access[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, access) == 3 &&
            std::string(access, 3) != "---") {
            bytes += static_cast<long long>(to - from);
        }
    }
    // A read that stops before the end of the file gives -1 rather than a partial sum.
    return maps.eof() ? bytes : -1;
#else
    return -1;
#endif
}

long long virtualBytes() {
#if defined(__linux__)
    std::ifstream statm("/proc/self/statm");
    long long pages = -1;
    if (statm >> pages) {
        // The first figure in statm is the total program size in pages, converted here to bytes.
        return pages * sysconf(_SC_PAGESIZE);
    }
#endif
    return -1;
}

int openDescriptors() {
#if defined(__linux__)
    std::error_code unknown;
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd", unknown)) {
        ++count;
    }
    return unknown ? -1 : count;
#else
    return -1;
#endif
}

} // namespace

bool sanitizerAllocator() {
#if !defined(_WIN32)
    return __sanitizer_get_current_allocated_bytes != nullptr;
#else
    return false;
#endif
}

ProcessCounts countProcess() {
    return {heapInUse(), mappedBytes(), virtualBytes(), openDescriptors()};
}

long long mappedGrowth(const ProcessCounts& before, const ProcessCounts& after) {
    if (before.mapped < 0 || after.mapped < 0 || before.virtualSize < 0 || after.virtualSize < 0) {
        return -1;
    }
    // Takes the smaller of the two growths: mapped +8 MiB with virtual +2 MiB gives 2 MiB. The
    // result is -1 when either sample lacks a figure.
    return std::min(after.mapped - before.mapped, after.virtualSize - before.virtualSize);
}

StartedProcesses startedProcesses() {
    const std::vector<int> running = childProcesses();
    // The description stays empty when no child is running; whether any child has ended is
    // reported alongside it.
    return {running.empty() ? std::string() : describeProcesses(running), anyChildEnded()};
}

bool fileMapped(const std::string& path) {
#if defined(__linux__)
    std::error_code unknown;
    // The canonical path is compared with the end of each maps line, where a mapped file's path
    // appears. A path that cannot be resolved leaves `unknown` set, so the loop never runs and the
    // result is false.
    const std::string file = std::filesystem::canonical(path, unknown).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; !unknown && std::getline(maps, line);) {
        if (line.size() >= file.size() &&
            line.compare(line.size() - file.size(), file.size(), file) == 0) {
            return true;
        }
    }
#else
    (void)path;
#endif
    return false;
}

} // namespace zarn::host
