// A listening socket whose accepts fail waits before it tries again: from the first wait,
// doubling to the last, and from the first again once an accept works.
#include "net/accept_backoff.h"

#include <gtest/gtest.h>

using namespace zarn::host;
using namespace std::chrono_literals;

namespace {

TEST(AcceptBackoff, WaitsLongerWithEachFailureAndStartsOverOnceAccepting) {
    AcceptBackoff backoff;
    EXPECT_FALSE(backoff.failing());
    for (const auto expected : {50ms, 100ms, 200ms, 400ms, 800ms, 1000ms, 1000ms}) {
        EXPECT_EQ(backoff.failed(), expected);
        EXPECT_TRUE(backoff.failing());
    }
    backoff.accepted();
    EXPECT_FALSE(backoff.failing()) << "a server says so again when it fails again";
    EXPECT_EQ(backoff.failed(), 50ms);
}

} // namespace
