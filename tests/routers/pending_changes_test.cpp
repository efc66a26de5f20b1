// What waits for a router-side client: each change once, in the order it first came, and
// "all of it" costing nothing when all of it waits already.
#include "routers/side/pending_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zarn::host;
using Kind = PendingChanges::Kind;

namespace {

std::string drained(PendingChanges& pending) {
    std::string text;
    while (!pending.empty()) {
        const PendingChanges::Change change = pending.take();
        text += "RSDL"[static_cast<int>(change.kind)] + std::to_string(change.number) + " ";
    }
    return text;
}

TEST(PendingChanges, KeepsEachChangeOnceInTheOrderItFirstCame) {
    PendingChanges pending;
    pending.add(Kind::Route, 5);
    pending.add(Kind::Lock, 5);
    pending.add(Kind::Route, 2);
    pending.add(Kind::Route, 5); // keeps its place
    pending.add(Kind::SourceName, 5);
    pending.add(Kind::Route, 0); // beyond any router
    pending.add(Kind::Route, PendingChanges::largest + 1);
    EXPECT_EQ(drained(pending), "R5 L5 R2 S5 ");
    // Told, it may wait again.
    pending.add(Kind::Route, 5);
    EXPECT_EQ(drained(pending), "R5 ");
}

TEST(PendingChanges, AddsAllOfAKindThatDoesNotWaitAlready) {
    PendingChanges pending;
    pending.add(Kind::Route, 3);
    pending.addAll(Kind::Route, 4);
    EXPECT_EQ(drained(pending), "R3 R1 R2 R4 ");

    // As many waiting as asked for, but one of them beyond it: the rest are still added.
    pending.add(Kind::Lock, 9);
    pending.add(Kind::Lock, 1);
    pending.addAll(Kind::Lock, 2);
    EXPECT_EQ(drained(pending), "L9 L1 L2 ");

    pending.addAll(Kind::DestinationName, PendingChanges::largest + 5);
    int count = 0;
    for (; !pending.empty(); pending.take()) {
        ++count;
    }
    EXPECT_EQ(count, PendingChanges::largest);
}

} // namespace
