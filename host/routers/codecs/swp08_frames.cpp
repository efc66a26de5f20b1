/*
 * Builds SW-P-08 frames and reads them back from a byte stream. frame() adds the byte count and
 * checksum to the data, doubles every DLE among them, and wraps the result in DLE STX and DLE ETX.
 * FrameReader::feed keeps its state between calls: afterDle_ marks a DLE still waiting for its
 * partner, inFrame_ marks an open DLE STX, body_ holds the unstuffed bytes and seen_ the raw ones.
 * On DLE ETX, finish checks the count and checksum and gives out a Frame item. Any fault goes
 * through fail, which gives out an Error and drops the frame.
 */
#include "routers/codecs/swp08_frames.h"

namespace zarn::host {

namespace swp08 {

namespace {

constexpr std::uint8_t stx = 0x02;
constexpr std::uint8_t etx = 0x03;
constexpr std::uint8_t ackByte = 0x06;
constexpr std::uint8_t nakByte = 0x15;

// The sum covers the byte count and the data bytes, and the result is its negative modulo 256, so
// data, count and checksum add up to 0. For example, data {0x02, 0x00} sums to 2, plus a count of
// 2 makes 4, so the checksum is 0x100 - 4 = 0xFC.
std::uint8_t checksum(const Bytes& data) {
    unsigned sum = static_cast<unsigned>(data.size());
    for (std::uint8_t byte : data) {
        sum += byte;
    }
    // The outer mask turns a sum of 0 into a checksum of 0 rather than 0x100.
    return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

} // namespace

// The count and the checksum are stuffed along with the data, because either of them can equal
// DLE.
Bytes frame(const Bytes& data) {
    Bytes body = data;
    body.push_back(static_cast<std::uint8_t>(data.size()));
    body.push_back(checksum(data));
    Bytes out = {dle, stx};
    for (std::uint8_t byte : body) {
        out.push_back(byte);
        if (byte == dle) {
            out.push_back(dle);
        }
    }
    out.push_back(dle);
    out.push_back(etx);
    return out;
}

Bytes ack() {
    return {dle, ackByte};
}

Bytes nak() {
    return {dle, nakByte};
}

void FrameReader::reset() {
    inFrame_ = afterDle_ = false;
    body_.clear();
    seen_.clear();
}

// Reports the raw bytes seen up to the fault. Dropping the frame leaves the reader waiting for the
// next DLE STX.
void FrameReader::fail(const std::string& why, std::vector<Item>& out) {
    out.push_back({Item::Kind::Error, {}, why, seen_});
    inFrame_ = false;
    body_.clear();
    seen_.clear();
}

// The last two unstuffed bytes of body_ are the count and the checksum, and the rest is data.
void FrameReader::finish(std::vector<Item>& out) {
    if (body_.size() < 2) {
        fail("a frame too short for its byte count and checksum", out);
        return;
    }
    const std::uint8_t sum = body_.back();
    const std::uint8_t count = body_[body_.size() - 2];
    Bytes data(body_.begin(), body_.end() - 2);
    if (count != data.size()) {
        fail("a byte count of " + std::to_string(count) + " for " + std::to_string(data.size()) +
                 " data bytes",
             out);
        return;
    }
    if (checksum(data) != sum) {
        fail("a wrong checksum", out);
        return;
    }
    out.push_back({Item::Kind::Frame, std::move(data), "", {}});
    inFrame_ = false;
    body_.clear();
    seen_.clear();
}

std::vector<FrameReader::Item> FrameReader::feed(const std::uint8_t* bytes, std::size_t size) {
    std::vector<Item> out;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        // This caps the report at twice the largest body, which is the size if every byte were a
        // stuffed DLE, plus the framing bytes.
        if (inFrame_ && seen_.size() < 2 * (maxData + 2) + 8) {
            seen_.push_back(byte);
        }
        if (!afterDle_) {
            if (byte == dle) {
                afterDle_ = true;
            } else if (inFrame_) {
                body_.push_back(byte);
                // body_ holds the data plus the count and checksum, so a body longer than maxData
                // + 2 means the data is too long.
                if (body_.size() > maxData + 2) {
                    fail("a frame of more than " + std::to_string(maxData) + " data bytes", out);
                }
            }
            // Bytes outside a frame are passed over.
            continue;
        }
        afterDle_ = false;
        switch (byte) {
        // DLE DLE is one data byte of 0x10.
        case dle:
            if (inFrame_) {
                body_.push_back(dle);
                if (body_.size() > maxData + 2) {
                    fail("a frame of more than " + std::to_string(maxData) + " data bytes", out);
                }
            }
            break;
        // ACK and NAK are reported even inside a frame, and they do not end it.
        case ackByte:
            out.push_back({Item::Kind::Ack, {}, "", {}});
            break;
        case nakByte:
            out.push_back({Item::Kind::Nak, {}, "", {}});
            break;
        // A second DLE STX drops the open frame with an error and then starts a new one.
        case stx:
            if (inFrame_) {
                fail("a frame started inside another", out);
            }
            inFrame_ = true;
            body_.clear();
            seen_ = {dle, stx};
            break;
        case etx:
            if (inFrame_) {
                finish(out);
            }
            break;
        // Any other byte after a DLE fails an open frame. Outside a frame, it is passed over.
        default:
            if (inFrame_) {
                fail("a DLE followed by " + std::to_string(byte), out);
            }
            break;
        }
    }
    return out;
}

} // namespace swp08

} // namespace zarn::host
