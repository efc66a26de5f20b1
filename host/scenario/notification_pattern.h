// The pattern of a parent's rule in a scenario ("on sb notify taken=%1,%2 route 1 18 %2"):
// literal text with captures %1 to %9. Each capture matches one or more characters, up to
// the next literal character of the pattern (its first occurrence after the capture's
// first character), or to the end of the message when the capture ends the pattern; the
// literal text must match exactly, the whole message is matched. A % not followed by a
// digit 1 to 9 is a literal %.
//
//   taken=%1,%2   matches taken=17,4 (%1 "17", %2 "4"); not taken=,4 (an empty %1),
//                 not taken=17 (no ",")
//
// Two captures side by side (%1%2) have no literal between them to end the first, and a
// capture may stand once: such patterns are refused when they are read.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::host {

class NotificationPattern {
public:
    // What %1 to %9 matched, by number; [0] is unused.
    using Captures = std::array<std::string, 10>;

    // The pattern in `text`; nothing, with `error` set, for one that is refused.
    static std::optional<NotificationPattern> read(std::string_view text, std::string& error);

    // What the captures matched when `message` matches the whole pattern; nothing when not.
    std::optional<Captures> match(std::string_view message) const;
    // The highest capture number the pattern has; 0 for none.
    int highest() const { return highest_; }

private:
    struct Part {
        int capture = 0; // 1 to 9; 0 for literal text
        std::string text;
    };
    std::vector<Part> parts_;
    int highest_ = 0;
};

// `word` with each %1 to %9 in it put in place by what the capture matched.
std::string withCaptures(const std::string& word, const NotificationPattern::Captures& captures);
// The highest %1 to %9 that `word` uses; 0 for none.
int highestCaptureUsed(const std::string& word);

} // namespace zarn::host
