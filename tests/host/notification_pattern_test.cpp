// The patterns of a parent's rules: what they match and capture, and which are refused.
#include "scenario/notification_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zarn::host;

namespace {

TEST(NotificationPatterns, MatchAndCapture) {
    struct Case {
        const char* pattern;
        const char* message;
        bool matches;
        std::vector<std::string> captures; // %1, %2, ... when it matches
    };
    const Case cases[] = {
        {"taken=%1,%2", "taken=17,4", true, {"17", "4"}},
        {"taken=%1,%2", "taken=17,4,9", true, {"17", "4,9"}}, // the last runs to the end
        {"taken=%1,%2", "taken=,4", false, {}},               // an empty capture
        {"taken=%1,%2", "taken=17,", false, {}},              // an empty last capture
        {"taken=%1,%2", "taken=17", false, {}},               // no "," to end %1
        {"taken=%1,%2", "given=17,4", false, {}},             // another literal
        {"%1=on", "cam=on", true, {"cam"}},                   // a capture at the start
        {"%1=on", "cam=off", false, {}},
        {"a%1b", "axxb", true, {"xx"}},               // in the middle
        {"a%1b", "axxbb", false, {}},                 // up to the first b only
        {"select=%1", "select=12", true, {"12"}},     // at the end
        {"ready", "ready", true, {}},                 // no capture at all
        {"ready", "ready now", false, {}},            // the whole message
        {"%2 then %1", "b then a", true, {"a", "b"}}, // numbered as written
        {"100% %1", "100% full", true, {"full"}},     // a % without a digit
    };
    for (const Case& c : cases) {
        std::string error;
        const auto pattern = NotificationPattern::read(c.pattern, error);
        ASSERT_TRUE(pattern) << c.pattern << ": " << error;
        const auto captured = pattern->match(c.message);
        EXPECT_EQ(captured.has_value(), c.matches) << c.pattern << " on " << c.message;
        for (std::size_t i = 0; captured && i < c.captures.size(); ++i) {
            EXPECT_EQ((*captured)[i + 1], c.captures[i]) << c.pattern << " %" << i + 1;
        }
    }
}

TEST(NotificationPatterns, RefuseWhatCannotBeMatchedOneWay) {
    for (const char* text : {"%1%2", "a%1%2b", "%1,%1"}) {
        std::string error;
        EXPECT_FALSE(NotificationPattern::read(text, error)) << text;
        EXPECT_NE(error, "") << text;
    }
}

TEST(NotificationPatterns, PutTheirCapturesInWords) {
    NotificationPattern::Captures captures;
    captures[1] = "17";
    captures[2] = "4";
    EXPECT_EQ(withCaptures("%2", captures), "4");
    EXPECT_EQ(withCaptures("dest%1-%2%", captures), "dest17-4%");
    EXPECT_EQ(withCaptures("%3", captures), "");
    EXPECT_EQ(highestCaptureUsed("a%1b%3"), 3);
    EXPECT_EQ(highestCaptureUsed("100%"), 0);
}

} // namespace
