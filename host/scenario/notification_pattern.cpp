/*
 * Turns pattern text into a list of literal and capture parts, matches whole messages against it,
 * and puts what the captures matched into other words. read builds the parts left to right,
 * refusing side-by-side captures and a repeated capture number. match walks the parts with one
 * position in the message and never goes back. withCaptures and highestCaptureUsed scan words with
 * the same captureAt rule, so a % before 1 to 9 means a capture everywhere.
 */
#include "scenario/notification_pattern.h"

#include <algorithm>

namespace zarn::host {

namespace {

// The capture number at `at` ("%3" gives 3), or 0 when none stands there.
int captureAt(std::string_view text, std::size_t at) {
    // Two characters must remain. A trailing %, "%0" or "%x" gives 0, and the % stays literal.
    if (at + 1 < text.size() && text[at] == '%' && text[at + 1] >= '1' && text[at + 1] <= '9') {
        return text[at + 1] - '0';
    }
    return 0;
}

} // namespace

std::optional<NotificationPattern> NotificationPattern::read(std::string_view text,
                                                             std::string& error) {
    NotificationPattern pattern;
    // Indexed by capture number 1 to 9; index 0 is not used.
    bool used[10] = {};
    for (std::size_t at = 0; at < text.size();) {
        if (const int capture = captureAt(text, at)) {
            if (!pattern.parts_.empty() && pattern.parts_.back().capture != 0) {
                error = "the captures %" + std::to_string(pattern.parts_.back().capture) +
                        " and %" + std::to_string(capture) +
                        " stand side by side, with nothing between them to end the first";
                return std::nullopt;
            }
            if (used[capture]) {
                error = "the capture %" + std::to_string(capture) + " stands twice";
                return std::nullopt;
            }
            used[capture] = true;
            pattern.parts_.push_back({capture, ""});
            pattern.highest_ = std::max(pattern.highest_, capture);
            at += 2;
            continue;
        }
        // Literal characters in a row gather into one part, and a new part starts after a capture.
        if (pattern.parts_.empty() || pattern.parts_.back().capture != 0) {
            pattern.parts_.push_back({0, ""});
        }
        pattern.parts_.back().text += text[at++];
    }
    return pattern;
}

std::optional<NotificationPattern::Captures>
NotificationPattern::match(std::string_view message) const {
    Captures captures;
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        if (part.capture == 0) {
            if (message.substr(at, part.text.size()) != part.text) {
                return std::nullopt;
            }
            at += part.text.size();
            continue;
        }
        // One character at least, then up to the next literal character, or to the end.
        std::size_t end = message.size();
        if (i + 1 < parts_.size()) {
            end = at + 1 <= message.size() ? message.find(parts_[i + 1].text[0], at + 1)
                                           : std::string_view::npos;
        }
        // A last capture with at already at the end gives end equal to at, refusing an empty final
        // capture.
        if (end == std::string_view::npos || end <= at) {
            return std::nullopt;
        }
        captures[static_cast<std::size_t>(part.capture)] =
            std::string(message.substr(at, end - at));
        at = end;
    }
    // Text left over after the last part means the message is longer than the pattern.
    if (at != message.size()) {
        return std::nullopt;
    }
    return captures;
}

std::string withCaptures(const std::string& word, const NotificationPattern::Captures& captures) {
    std::string out;
    for (std::size_t at = 0; at < word.size();) {
        if (const int capture = captureAt(word, at)) {
            // A capture number the match did not fill puts in an empty string.
            out += captures[static_cast<std::size_t>(capture)];
            at += 2;
        } else {
            out += word[at++];
        }
    }
    return out;
}

int highestCaptureUsed(const std::string& word) {
    int highest = 0;
    // Tests every position, so in "%%1" the second % is found and 1 counts.
    for (std::size_t at = 0; at < word.size(); ++at) {
        highest = std::max(highest, captureAt(word, at));
    }
    return highest;
}

} // namespace zarn::host
