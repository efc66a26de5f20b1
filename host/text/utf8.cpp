/*
 * Checks, repairs and shortens UTF-8 by walking text one sequence at a time with sequenceAt, which
 * gives the length of the well-formed sequence starting at an offset, or 0. isUtf8 fails on the
 * first 0, repairedUtf8 writes U+FFFD for such a byte and resumes at the next byte, and
 * shortenedUtf8 stops before the first sequence that would cross its byte limit.
 */
#include "text/utf8.h"

#include <algorithm>

namespace zarn::host {

namespace {

// The length of the well-formed sequence at `at`, or 0.
std::size_t sequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the bounds of the second byte, which rule out overlong
    unsigned char high = 0xBF; // forms, surrogates and what lies above U+10FFFF
    // 0xC0 and 0xC1 are refused as lead bytes since they could only begin overlong two-byte forms,
    // and 0xF5 and above since they would lie beyond U+10FFFF.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        // E0 80 80 is rejected at its second byte, which must be at least A0.
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is checked before any byte past the first is read, so a sequence cut off by the
    // end of the text gives 0 without reading out of range.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    // Bytes after the second need only be continuation bytes of the form 10xxxxxx.
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool holdsControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), isControl);
}

bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceAt(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string repairedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceAt(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // One byte is replaced per failure: a three-byte sequence cut to E2 82 gives two
            // replacement characters, since 82 is also no lead byte.
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string shortenedUtf8(std::string_view text, std::size_t most) {
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A malformed byte counts as length 1, so text that is not well-formed is still cut
        // without overrunning the limit.
        const std::size_t length = std::max<std::size_t>(sequenceAt(text, at), 1);
        if (at + length > most) {
            break;
        }
        at += length;
        end = at;
    }
    return std::string(text.substr(0, end));
}

} // namespace zarn::host
