// The record of who did what over HTTP (GET /record): the query read from the request's
// parameters, and the entries written as JSON or CSV.
//
//   device, destination   the router and destination touched (a destination wants a device)
//   by                    a position's actions ("GALLERY 1"), or
//   who                   a holder's, exactly as the record names it ("videohub client ...")
// (the page's own position and token go in the same query, as on every request.)
//   from, to              milliseconds since 1970-01-01 UTC, both included
//   limit                 at most this many (1 to ActionRecord::maxAnswer; 1000 unless given)
//
// Pure: parameters in, a query or why not out; entries in, text out.
#pragma once

#include "serve/request_target.h"
#include "state/action_record.h"

#include <optional>
#include <string>
#include <vector>

namespace zarn::host {

// The query the parameters ask for; nothing, with `error` saying why, when one is out of
// range or not a number.
std::optional<RecordQuery> readRecordQuery(const RequestTarget& target, std::string& error);

// [{"time":"2026-12-13T19:20:01.123Z","who":...,"action":...,"device":1,"destination":17,
//   "outcome":"done"}, ...]: device and destination left out where none was touched.
std::string recordJson(const std::vector<RecordEntry>& entries);
// A header line, then a line an entry (RFC 4180, CRLF): time,who,action,device,destination,
// outcome. A text that a spreadsheet would take for a formula (=, +, -, @ first) is
// written with a ' before it.
std::string recordCsv(const std::vector<RecordEntry>& entries);

// "2026-12-13T19:20:01.123Z"
std::string recordTime(std::int64_t milliseconds);

} // namespace zarn::host
