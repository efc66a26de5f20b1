/*
 * Keeps three things in step for each kind: a bit vector of the numbers that wait, a count of its
 * set bits, and one deque of all kinds in first-change order. add and take change all three
 * together, and clear empties them.
 */
#include "routers/side/pending_changes.h"

namespace zarn::host {

namespace {

// The enum's values 0 to 3 index waiting_ and counts_.
std::size_t indexOf(PendingChanges::Kind kind) {
    return static_cast<std::size_t>(kind);
}

} // namespace

void PendingChanges::add(Kind kind, int number) {
    if (number < 1 || number > largest) {
        return;
    }
    std::vector<bool>& waiting = waiting_[indexOf(kind)];
    const auto at = static_cast<std::size_t>(number - 1);
    // The bit vector grows only as far as the highest number added, so a small router's client
    // holds few bits. A set bit means the number waits already and keeps its place in order_.
    if (waiting.size() <= at) {
        waiting.resize(at + 1);
    } else if (waiting[at]) {
        return;
    }
    waiting[at] = true;
    ++counts_[indexOf(kind)];
    order_.push_back({kind, number});
}

void PendingChanges::addAll(Kind kind, int count) {
    if (count > largest) {
        count = largest;
    }
    // All of it waits already when as many wait and none beyond: asking again and again
    // costs nothing.
    if (counts_[indexOf(kind)] >= count &&
        waiting_[indexOf(kind)].size() <= static_cast<std::size_t>(count)) {
        return;
    }
    // add skips every number that waits already, so only the missing ones join, at the back and in
    // number order.
    for (int number = 1; number <= count; ++number) {
        add(kind, number);
    }
}

PendingChanges::Change PendingChanges::take() {
    const Change change = order_.front();
    order_.pop_front();
    // The bit lies inside the vector, since add resized it to cover this number.
    waiting_[indexOf(change.kind)][static_cast<std::size_t>(change.number - 1)] = false;
    --counts_[indexOf(change.kind)];
    return change;
}

void PendingChanges::clear() {
    order_.clear();
    for (std::vector<bool>& waiting : waiting_) {
        waiting.clear();
    }
    counts_ = {};
}

} // namespace zarn::host
