// What of a router a client of the router side has yet to be told, in the order it first
// changed: each route, name or lock at most once, however often it changed since. The
// server tells a client of them as the client takes what it is sent (it reads, or ACKs),
// drawing each one's value from the router then, so a large batch of changes (a salvo, a
// linked router's block) waits here, bounded by the router's size, rather than as bytes
// or frames in the client's queue.
//
// Memory: at most one entry of 8 bytes for each destination's route, name and lock and
// each source's name, and a bit for each: about 2 MiB for a client of the largest router
// with all of it pending.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace zarn::host {

class PendingChanges {
public:
    enum class Kind : std::uint8_t { Route, SourceName, DestinationName, Lock };
    struct Change {
        Kind kind;
        int number; // a destination's, or for SourceName a source's, from 1
    };

    // Adds what changed unless it waits already (it keeps its place then). Numbers below
    // 1 or above `largest` are passed over.
    void add(Kind kind, int number);
    // Adds every number from 1 to `count` of the kind that does not wait already, in
    // order: "tell it all of this".
    void addAll(Kind kind, int count);
    bool empty() const { return order_.empty(); }
    // The oldest change; only when not empty().
    const Change& front() const { return order_.front(); }
    // Takes the oldest change out; only when not empty().
    Change take();
    void clear();

    static constexpr int largest = 65536;

private:
    std::deque<Change> order_;
    std::array<std::vector<bool>, 4> waiting_; // by kind, index number - 1
    std::array<int, 4> counts_{};              // of waiting_, by kind
};

} // namespace zarn::host
