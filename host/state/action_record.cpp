/*
 * Holds actions in memory until the keeper's flush writes them, adding one summary row for those
 * that overflowed. prune trims the table by age and by count. search builds its SQL from only the
 * filters given.
 */
#include "state/action_record.h"

#include <algorithm>

namespace zarn::host {

// Wall-clock milliseconds, so a change to the system clock shows in the record.
std::int64_t ActionRecord::now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void ActionRecord::add(const Act& act, std::int64_t time) {
    if (pending_.size() < maxPending) {
        pending_.push_back({time, act});
        return;
    }
    // The time of the first lost action is kept; for example, with 65536 pending, three more add
    // nothing but leave unrecorded_ at 3.
    if (unrecorded_++ == 0) {
        unrecordedSince_ = time;
    }
}

Error ActionRecord::write(StateFile& file) const {
    Error error;
    StateFile::Statement insert =
        file.prepare("INSERT INTO record (time, who, action, device, destination, outcome) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     error);
    const auto put = [&](const RecordEntry& entry) {
        const Act& act = entry.act;
        return insert.bind(1, entry.time)
            .bind(2, act.who)
            .bind(3, act.action)
            .bind(4, act.device)
            .bind(5, act.destination)
            .bind(6, act.outcome)
            .run();
    };
    // The first failure stops the loop and is returned; pending_ is untouched until written().
    for (const RecordEntry& entry : pending_) {
        if (error) {
            break;
        }
        error = put(entry);
    }
    if (!error && unrecorded_ != 0) {
        error = put({unrecordedSince_,
                     {"here", "", -1, 0,
                      std::to_string(unrecorded_) + " actions are not recorded: more than " +
                          std::to_string(maxPending) + " came at once"}});
    }
    return error;
}

void ActionRecord::written() {
    pending_.clear();
    unrecorded_ = 0;
}

Error ActionRecord::prune(StateFile& file, std::int64_t now, std::chrono::milliseconds span,
                          std::int64_t entries) {
    Error error;
    // With the default span, keptFor is 2160 hours, which is 7,776,000,000 ms subtracted from now.
    const std::int64_t oldest = now - span.count();
    StateFile::Statement old = file.prepare("DELETE FROM record WHERE time < ?1", error);
    if (!error) {
        error = old.bind(1, oldest).run();
    }
    StateFile::Statement over =
        file.prepare("DELETE FROM record WHERE id <= (SELECT MAX(id) FROM record) - ?1", error);
    if (!error) {
        error = over.bind(1, entries).run();
    }
    return error;
}

Error ActionRecord::search(StateFile& file, const RecordQuery& query,
                           std::vector<RecordEntry>& entries) const {
    Error error;
    // Only the parts asked for, so that SQLite can use the index that fits them.
    std::string sql = "SELECT time, who, action, device, destination, outcome FROM record "
                      "WHERE time BETWEEN ?1 AND ?2";
    sql += query.device ? " AND device = ?3" : "";
    // A destination filters only together with a device, matching the (device, destination, time)
    // index.
    sql += query.device && query.destination ? " AND destination = ?4" : "";
    sql += query.who.empty() ? "" : " AND who = ?5";
    sql += " ORDER BY time DESC, id DESC LIMIT ?6";
    StateFile::Statement find = file.prepare(sql.c_str(), error);
    if (error) {
        return error;
    }
    find.bind(1, query.from)
        .bind(2, query.to)
        .bind(6, static_cast<std::int64_t>(std::min(query.limit, maxAnswer)));
    if (query.device) {
        find.bind(3, *query.device);
        if (query.destination) {
            find.bind(4, *query.destination);
        }
    }
    if (!query.who.empty()) {
        find.bind(5, query.who);
    }
    while (find.step(error)) {
        entries.push_back({find.integer(0),
                           {find.text(1), find.text(2), static_cast<int>(find.integer(3)),
                            static_cast<int>(find.integer(4)), find.text(5)}});
    }
    find.reset();
    return error;
}

} // namespace zarn::host
