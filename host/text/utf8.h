// UTF-8 from bytes that should be UTF-8 and may not be, such as a router's labels, and the
// control characters in text.
#pragma once

#include <string>
#include <string_view>

namespace zarn::host {

// Whether `text` is well-formed UTF-8: no stray continuation byte, no truncated or
// overlong sequence, no surrogate, nothing above U+10FFFF.
bool isUtf8(std::string_view text);

// `text` with every byte that does not begin a well-formed sequence replaced by U+FFFD
// ("\xEF\xBF\xBD"); well-formed text comes back as it is. repairedUtf8("caf\xE9") gives
// "caf\xEF\xBF\xBD".
std::string repairedUtf8(std::string_view text);

// Well-formed UTF-8 `text` cut to at most `most` bytes without splitting a sequence:
// shortenedUtf8("caf\xC3\xA9", 4) gives "caf".
std::string shortenedUtf8(std::string_view text, std::size_t most);

// Whether `c` is a control character: a byte from 0x00 to 0x1F (NUL, tab, LF, CR and the
// rest of C0) or DEL (0x7F). No byte of a UTF-8 sequence beyond ASCII is one.
inline bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Whether `text` holds a control character anywhere.
bool holdsControl(std::string_view text);

} // namespace zarn::host
