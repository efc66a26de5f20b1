// How a test's process is handed its channel to zarn-host check, where the module it
// hosts has the least chance of speaking first. POSIX only.
//
// The child starts with one end of a packet socket (the control), on which each write is a
// packet of its own, never run into another. It loads the module (whose constructors run
// then, and may write to any descriptor the process has), then sends "ready". Only then
// does the parent make a fresh socket for the relay (relay_wire.h), and hand the child its
// end over the control (SCM_RIGHTS). Anything on the control besides the one "ready" is
// the test's failure, naming what came. What the module could still do is what any code
// in a process can: find the relay's socket in its own process, and lie on it; a module
// that writes to descriptors by mistake, or forges a line without knowing the channel's
// framing, is seen.
#pragma once

#include <optional>
#include <string>

namespace zarn::host {

// The packets, and their largest size.
constexpr const char* readyPacket = "ready";
constexpr const char* channelPacket = "channel";
constexpr std::size_t maxPacket = 8192;

// Sends `packet` (not empty) on the socket `fd`, with the descriptor `handed` when it is
// not -1; false when it cannot.
bool sendPacket(int fd, const std::string& packet, int handed = -1);
// Receives one packet from `fd` (and a descriptor handed with it, -1 for none); nothing at
// the end of the socket or on an error.
std::optional<std::string> receivePacket(int fd, int* handed = nullptr);

// Bytes as a report may show them: printable ASCII kept, the rest as \xNN, at most 80.
std::string shownBytes(const std::string& bytes);

} // namespace zarn::host
