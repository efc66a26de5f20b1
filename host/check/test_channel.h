// How a test's process tells zarn-host check what became of its test, where the module it
// hosts has the least chance of speaking first or over it. POSIX only.
//
// The child starts with one end of a packet socket (the control), on which each write is a
// packet of its own, never run into another. It loads the module (whose constructors run
// then, and may write to any descriptor the process has), then sends "ready". Only then
// does the parent make a fresh packet socket for the report, and hand the child its end
// over the control (SCM_RIGHTS) with a number the parent made up for this test. The child
// sends one report on it, "<number> <kind> <reason>", and ends.
//
// The parent holds it to that: anything on the control besides the one "ready", a report
// without its number, of a kind no test gives, a second report, or none before the child
// ended, is the test's failure, naming what came; never a pass, never an end of check.
// What the module could still do is what any code in a process can: find the report's
// socket and the number in its own process, and lie. A module that does that on purpose
// is not what check can judge; one that writes to descriptors by mistake, or forges a
// line without knowing the number, is seen.
#pragma once

#include "check/test_process.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zarn::host {

// The packets, and their largest size.
constexpr const char* readyPacket = "ready";
constexpr std::size_t maxPacket = 8192;

// Sends `packet` on the socket `fd`, with the descriptor `handed` when it is not -1;
// false when it cannot.
bool sendPacket(int fd, const std::string& packet, int handed = -1);
// Receives one packet from `fd` (and a descriptor handed with it, -1 for none); nothing at
// the end of the socket or on an error.
std::optional<std::string> receivePacket(int fd, int* handed = nullptr);

// A report as the child sends it.
std::string reportPacket(std::uint64_t number, TestResult::Kind kind, const std::string& reason);
// The report read back: its kind and reason; nothing, with why in `error`, when it is not
// a report of this test's number with a kind a test gives (pass, fail, skip).
std::optional<TestResult> readReport(const std::string& packet, std::uint64_t number,
                                     std::string& error);

// Bytes as a report may show them: printable ASCII kept, the rest as \xNN, at most 80.
std::string shownBytes(const std::string& bytes);

} // namespace zarn::host
