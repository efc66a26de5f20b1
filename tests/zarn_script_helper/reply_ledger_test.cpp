// The reply ledger every host keeps: what it takes back, from whom, and what it holds.
#include <zarn_script_helper/reply_ledger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using back = zarn_reply_ledger::back;

// Owner 1 gets one reply and one kept text, and a give-back tells them apart by pointer and by
// owner. When owner 2 gives back owner 1's reply, the result is unknown and the reply stays out.
// collectOutstanding frees what it reports, so a second call for the same owner finds nothing.
TEST(ReplyLedger, TakesBackOnlyWhatItHandedOutToThatOwner) {
    zarn_reply_ledger ledger;
    void* kept = ledger.keep("shown");
    char* reply = ledger.handOut(1, "TG '1' 'Button' 'text'", "text=A");
    EXPECT_STREQ(reply, "text=A");
    EXPECT_EQ(ledger.takeBack(2, reply).what, back::unknown) << "another owner never got it";
    EXPECT_EQ(ledger.takeBack(1, kept).what, back::kept);
    EXPECT_EQ(ledger.takeBack(1, nullptr).what, back::null);
    const zarn_reply_ledger::taken taken = ledger.takeBack(1, reply);
    EXPECT_EQ(taken.what, back::freed);
    EXPECT_EQ(taken.label, "TG '1' 'Button' 'text'");
    ledger.handOut(1, "RN 7 1 12", "Studio A");
    ledger.handOut(3, "RN 7 1 13", "Studio B");
    EXPECT_THAT(ledger.outstanding(),
                UnorderedElementsAre(std::pair<int, std::string>(1, "RN 7 1 12"),
                                     std::pair<int, std::string>(3, "RN 7 1 13")));
    EXPECT_THAT(ledger.outstanding(1), ElementsAre("RN 7 1 12"));
    EXPECT_THAT(ledger.collectOutstanding(1), ElementsAre("RN 7 1 12"));
    EXPECT_THAT(ledger.collectOutstanding(1), IsEmpty());
    EXPECT_THAT(ledger.collectOutstanding(3), ElementsAre("RN 7 1 13"));
}

// Holding what comes back, a ledger tells a second give-back from a pointer it never
// handed out, and no longer counts the reply as outstanding.
TEST(ReplyLedger, HoldingGivenBackRepliesSeesASecondGiveBack) {
    // Without holding, the freed pointer is erased and its address may be reused, so a second
    // give-back is tried only when holding. When held, the entry stays marked as back: it is no
    // longer outstanding or collected, and every later give-back reads as twice with its label.
    for (const bool hold : {false, true}) {
        zarn_reply_ledger ledger(hold);
        char* reply = ledger.handOut(4, "XI 'a' 'b'", "x");
        EXPECT_EQ(ledger.takeBack(4, reply).what, back::freed);
        EXPECT_THAT(ledger.outstanding(4), IsEmpty());
        if (hold) {
            const zarn_reply_ledger::taken again = ledger.takeBack(4, reply);
            EXPECT_EQ(again.what, back::twice);
            EXPECT_EQ(again.label, "XI 'a' 'b'");
            EXPECT_THAT(ledger.collectOutstanding(4), IsEmpty());
            EXPECT_EQ(ledger.takeBack(4, reply).what, back::twice) << "still held";
        }
    }
}

} // namespace
