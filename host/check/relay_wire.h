// The messages between zarn-host check and a test's process, as bytes: pure, no sockets.
//
// The test's process hosts the module and nothing else: zarn-host check sends it what to
// do (load a module, make an instance, deliver a message, destroy it, say how the process
// stands) and it answers; while it delivers a message, the component's calls into its host
// come back to zarn-host check the same way and are answered there. Each message is a
// frame: a 4-byte little-endian length, then its body: a type byte, a count of numbers
// and the numbers (8 bytes each, little-endian, two's complement), a count of texts and
// the texts (a byte saying whether the text is there at all, then a 4-byte length and its
// bytes). A frame longer than maxRelayFrame, a count past its bound, a type no side sends,
// or a body whose parts do not add up to its length is not a message: the reader stops
// there, saying what came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::host {

enum class RelayType : std::uint8_t {
    // zarn-host check to the test's process.
    Load =
        1, // texts: path                         -> Reply numbers: module (0: none); texts: error
    Unload = 2,  // numbers: module                     -> Reply
    Create = 3,  // numbers: module, with host, path null, instance; texts: path
                 //                                     -> Reply numbers: made, exception
    Call = 4,    // numbers: instance, kind, shape, ... texts: by shape (relay_records.h)
                 //                                     -> Reply numbers: result, pointer, exception
    Destroy = 5, // numbers: instance                   -> Reply
    Probe = 6,   // numbers: what; texts: its argument  -> Reply with what was asked
    // The test's process to zarn-host check.
    Hello = 10,    // numbers: loaded, load time in microseconds; texts: error, process state
    Reply = 11,    // to the request in hand
    HostCall = 12, // numbers: instance, kind, shape, pointer; texts: text -> HostReply
    // zarn-host check to the test's process.
    HostReply = 13, // numbers: result (0 null, 1 text), pointer; texts: text
};

struct RelayMessage {
    RelayType type = RelayType::Reply;
    std::vector<std::int64_t> numbers;
    std::vector<std::optional<std::string>> texts;

    // The number or text at `index`; 0 or nothing when the message has none there.
    std::int64_t number(std::size_t index) const {
        return index < numbers.size() ? numbers[index] : 0;
    }
    const std::optional<std::string>& text(std::size_t index) const;
};

// The largest frame, and the most numbers and texts in one message.
constexpr std::size_t maxRelayFrame = 16u << 20;
constexpr std::size_t maxRelayParts = 64;

// The frame of `message`, length first.
std::string encodeRelay(const RelayMessage& message);

// Reads frames from bytes as they come.
class RelayReader {
public:
    void feed(const char* bytes, std::size_t count) { buffer_.append(bytes, count); }
    // The next whole message, if one is in; nothing when more bytes must come, or when
    // what came is not a message (error() then says what came, and nothing more is read).
    std::optional<RelayMessage> next();
    const std::string& error() const { return error_; }
    // Bytes in, not yet read as a message.
    std::size_t pending() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    std::string error_;
};

// The body of one frame read back (no length before it); nothing, with why in `error`,
// when it is not a message.
std::optional<RelayMessage> decodeRelayBody(const std::string& body, std::string& error);

} // namespace zarn::host
