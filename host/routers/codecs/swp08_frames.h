// SW-P-08's frames, as bytes: DLE STX, the data (a command byte and its message), a byte
// count, a checksum and DLE ETX, every DLE in between doubled; and the link tokens DLE ACK
// and DLE NAK. Pure: bytes in, frames out; no sockets. What the data says is
// swp08_codec.h's.
//
// Reading is incremental: feed it what a socket gave, in any pieces. A frame with a wrong
// checksum or byte count, a DLE followed by anything but DLE, ETX, STX, ACK or NAK, and a
// frame of more than maxData data bytes are errors, reported with the bytes seen; reading
// starts again at the next DLE STX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::host {

namespace swp08 {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t dle = 0x10;
constexpr std::size_t maxData = 255;

// The bytes of a frame holding `data`.
Bytes frame(const Bytes& data);
Bytes ack();
Bytes nak();

class FrameReader {
public:
    struct Item {
        enum class Kind { Frame, Ack, Nak, Error };
        Kind kind;
        Bytes data;        // a frame's data, command byte first
        std::string error; // what was wrong
        Bytes seen;        // the bytes of the frame that was wrong
    };

    std::vector<Item> feed(const std::uint8_t* bytes, std::size_t size);
    void reset();

private:
    void finish(std::vector<Item>& out);
    void fail(const std::string& why, std::vector<Item>& out);

    bool inFrame_ = false;
    bool afterDle_ = false;
    Bytes body_; // unstuffed: data, byte count, checksum
    Bytes seen_; // as it came, for an error's report
};

} // namespace swp08

} // namespace zarn::host
