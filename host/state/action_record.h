// The record of who did what: every action of an operator's page and of a router-side
// client (studio_state.h's Act), with its time and outcome, kept in the state file's
// `record` table and searched there.
//
// Entries wait in memory until the keeper's flush writes them, in its transaction: at most
// maxPending of them; more before a flush are counted, and one entry says how many were
// not recorded. The table keeps keptFor and at most maxEntries entries, the oldest going
// first when prune() runs (at start and every hour). A search gives at most maxAnswer
// entries, the newest first.
//
// Everything here runs on the studio's thread, as the state file does.
#pragma once

#include "state/state_file.h"
#include "studio/studio_state.h"
#include "text/error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::host {

struct RecordEntry {
    std::int64_t time = 0; // milliseconds since 1970-01-01 UTC
    Act act;
};

// What to look for; each part left empty matches everything.
struct RecordQuery {
    std::optional<int> device;      // the router touched
    std::optional<int> destination; // and its destination (with a device)
    std::string who;                // exactly this holder ("position GALLERY 1")
    std::int64_t from = 0;          // from this time on (milliseconds, as RecordEntry's)
    std::int64_t to = INT64_MAX;    // up to and with this time
    std::size_t limit = 1000;       // at most this many, and never more than maxAnswer
};

class ActionRecord {
public:
    static constexpr std::size_t maxPending = 65536;
    static constexpr std::chrono::hours keptFor{24 * 90};
    static constexpr std::int64_t maxEntries = 1000000;
    static constexpr std::size_t maxAnswer = 100000;

    // An action done at `time` (milliseconds since 1970 UTC), to be written.
    void add(const Act& act, std::int64_t time);
    bool pending() const { return !pending_.empty() || unrecorded_ != 0; }
    // Writes what waits, inside the caller's transaction; forgets it only once the caller
    // says the transaction committed (written()).
    Error write(StateFile& file) const;
    void written();
    // Drops entries older than `span` before `now`, and the oldest beyond `entries`.
    Error prune(StateFile& file, std::int64_t now, std::chrono::milliseconds span = keptFor,
                std::int64_t entries = maxEntries);
    // The entries that match, newest first.
    Error search(StateFile& file, const RecordQuery& query,
                 std::vector<RecordEntry>& entries) const;

    // Now, in the record's milliseconds.
    static std::int64_t now();

private:
    std::vector<RecordEntry> pending_;
    std::size_t unrecorded_ = 0;
    std::int64_t unrecordedSince_ = 0;
};

} // namespace zarn::host
