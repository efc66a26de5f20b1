/*
 * Turns RelayMessage values into length-prefixed little-endian frames and reads them back,
 * checking every count and length against the bytes at hand. RelayReader gathers bytes from feed
 * and yields one message per next() call. After a bad frame it keeps the error and yields nothing
 * more.
 */
#include "check/relay_wire.h"

#include "check/test_channel.h"

namespace zarn::host {

namespace {

// Writes the low `bytes` bytes of value, least significant first; for example, 0x0102 over 4 bytes
// becomes 02 01 00 00.
void putUnsigned(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// The inverse of putUnsigned; callers make sure at + bytes lies within `in`.
std::uint64_t getUnsigned(const std::string& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return value;
}

// Accepts only the values RelayType defines: 1 to 6 for requests, 10 to 13 for the rest.
bool knownType(std::uint8_t type) {
    return (type >= 1 && type <= 6) || (type >= 10 && type <= 13);
}

} // namespace

// An index out of range returns a static empty optional, so callers can always hold a reference.
const std::optional<std::string>& RelayMessage::text(std::size_t index) const {
    static const std::optional<std::string> none;
    return index < texts.size() ? texts[index] : none;
}

// The body is built first so that its size can go before it as the 4-byte length. An absent text
// is written as flag 0 with length 0 and no bytes, which the decoder insists on.
std::string encodeRelay(const RelayMessage& message) {
    std::string body;
    body += static_cast<char>(message.type);
    putUnsigned(body, message.numbers.size(), 1);
    for (const std::int64_t number : message.numbers) {
        putUnsigned(body, static_cast<std::uint64_t>(number), 8);
    }
    putUnsigned(body, message.texts.size(), 1);
    for (const std::optional<std::string>& text : message.texts) {
        body += static_cast<char>(text ? 1 : 0);
        putUnsigned(body, text ? text->size() : 0, 4);
        if (text) {
            body += *text;
        }
    }
    std::string frame;
    frame.reserve(4 + body.size());
    putUnsigned(frame, body.size(), 4);
    return frame + body;
}

// `at` is the cursor, and need(n) checks that n bytes remain. After the numbers, one more byte
// must hold the text count, hence numbers * 8 + 1.
std::optional<RelayMessage> decodeRelayBody(const std::string& body, std::string& error) {
    std::size_t at = 0;
    const auto need = [&](std::size_t count) { return body.size() - at >= count; };
    if (!need(2) || !knownType(static_cast<std::uint8_t>(body[0]))) {
        error = "not a message of the channel: \"" + shownBytes(body) + "\"";
        return std::nullopt;
    }
    RelayMessage message;
    message.type = static_cast<RelayType>(body[0]);
    const std::size_t numbers = static_cast<unsigned char>(body[1]);
    at = 2;
    if (numbers > maxRelayParts || !need(numbers * 8 + 1)) {
        error = "a message whose numbers do not add up: \"" + shownBytes(body) + "\"";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < numbers; ++i, at += 8) {
        message.numbers.push_back(static_cast<std::int64_t>(getUnsigned(body, at, 8)));
    }
    const std::size_t texts = static_cast<unsigned char>(body[at++]);
    if (texts > maxRelayParts) {
        error = "a message of more texts than any has: \"" + shownBytes(body) + "\"";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < texts; ++i) {
        // Each text needs 5 header bytes: a presence flag, which must be 0 or 1, then a 4-byte
        // length.
        if (!need(5) || static_cast<unsigned char>(body[at]) > 1) {
            error = "a message whose texts do not add up: \"" + shownBytes(body) + "\"";
            return std::nullopt;
        }
        const bool present = body[at] == 1;
        const std::size_t length = getUnsigned(body, at + 1, 4);
        at += 5;
        // An absent text must have length 0.
        if (!need(length) || (!present && length != 0)) {
            error = "a message whose texts do not add up: \"" + shownBytes(body) + "\"";
            return std::nullopt;
        }
        message.texts.push_back(present ? std::optional<std::string>(body.substr(at, length))
                                        : std::nullopt);
        at += length;
    }
    if (at != body.size()) {
        error = "a message with bytes after its end: \"" + shownBytes(body) + "\"";
        return std::nullopt;
    }
    return message;
}

// The length is checked before the body arrives, so an oversized frame is reported at once instead
// of waited on.
std::optional<RelayMessage> RelayReader::next() {
    if (!error_.empty() || pending() < 4) {
        return std::nullopt;
    }
    const std::size_t length = getUnsigned(buffer_, start_, 4);
    if (length > maxRelayFrame) {
        error_ = "a frame of " + std::to_string(length) + " bytes, more than any message: \"" +
                 shownBytes(buffer_.substr(start_, 80)) + "\"";
        return std::nullopt;
    }
    if (pending() < 4 + length) {
        return std::nullopt;
    }
    // A body that fails to decode leaves its error in error_, so every later call returns nothing.
    std::optional<RelayMessage> message =
        decodeRelayBody(buffer_.substr(start_ + 4, length), error_);
    start_ += 4 + length;
    // Consumed bytes are dropped only when everything has been read or more than 1 MiB has been
    // consumed, so the buffer is not shifted after every message.
    if (start_ == buffer_.size() || start_ > (1u << 20)) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return message;
}

} // namespace zarn::host
