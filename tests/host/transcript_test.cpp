// The transcript under a storm of warnings: each is written once, then counted, and the
// count follows once a second and at the end; failures are never held back. The clock is
// the test's, so that nothing here depends on how fast the machine is.
#include "output/transcript.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace zarn::host;

namespace {

using testing::ElementsAre;
using namespace std::chrono_literals;

class StormTest : public testing::Test {
protected:
    StormTest() : transcript(out, Transcript::Format::Text, true) {
        transcript.useClock([this] { return now; });
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) {
            all.push_back(line);
        }
        return all;
    }

    std::ostringstream out;
    std::chrono::steady_clock::time_point now{};
    Transcript transcript;
};

TEST_F(StormTest, AStormIsOneLineAndItsCount) {
    for (int i = 0; i < 201000; ++i) {
        transcript.warning("", "router 1: an ACK when no request was out");
    }
    transcript.flushRepeats();
    EXPECT_THAT(lines(), ElementsAre("warning: router 1: an ACK when no request was out",
                                     "warning: router 1: an ACK when no request was out \u2026 "
                                     "repeated 200,999 times"));
}

TEST_F(StormTest, TheCountFollowsOnceASecondWhileItGoesOn) {
    transcript.warning("d", "x");
    now += 400ms;
    transcript.warning("d", "x");
    now += 700ms; // the first second is over
    transcript.warning("d", "x");
    transcript.warning("d", "x");
    now += 1100ms;
    transcript.settleRepeats(); // as a server does every second
    transcript.flushRepeats();
    EXPECT_THAT(lines(), ElementsAre("warning: d: x", "warning: d: x \u2026 repeated once",
                                     "warning: d: x \u2026 repeated 2 times"));
}

TEST_F(StormTest, AWarningThatStoppedIsWrittenAgain) {
    transcript.warning("", "x");
    now += 2s;
    transcript.warning("", "x");
    transcript.warning("other", "x"); // another instance's is another warning
    transcript.flushRepeats();
    EXPECT_THAT(lines(), ElementsAre("warning: x", "warning: x", "warning: other: x"));
}

TEST_F(StormTest, ManyDifferentWarningsAreHeldBackBeyondTheLimit) {
    for (int i = 0; i < Transcript::maxWarningsPerSecond + 50; ++i) {
        transcript.warning("", "a malformed frame: " + std::to_string(i));
    }
    transcript.flushRepeats();
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(Transcript::maxWarningsPerSecond) + 1);
    EXPECT_EQ(written.back(),
              "warning: \u2026 and 50 more warnings, beyond 100 a second, held back");
}

TEST_F(StormTest, FailuresAreNeverHeldBack) {
    for (int i = 0; i < 3; ++i) {
        transcript.failure("s:1", "expect failed: x");
    }
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(transcript.failures(), 3);
}

} // namespace
