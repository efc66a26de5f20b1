/*
 * Turns the parameters of a GET /record request into a RecordQuery and writes record entries as
 * JSON or CSV text. readRecordQuery reads each numeric parameter through number, which leaves an
 * absent one unset, then checks how the parameters combine before filling the query, with defaults
 * for what is missing. recordJson and recordCsv both format each entry's time through recordTime.
 * The CSV path also passes every text field through csvCell for quoting and the formula guard.
 */
#include "serve/record_export.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace zarn::host {

namespace {

// The parameter as a whole number from `least` to `most`; false, with `error`, when it is
// there and is not.
bool number(const RequestTarget& target, const char* key, std::int64_t least, std::int64_t most,
            std::optional<std::int64_t>& out, std::string& error) {
    const std::string* text = target.parameter(key);
    if (text == nullptr) {
        return true;
    }
    std::int64_t value = 0;
    // The whole text must be read: for "12x", from_chars stops at the x, so end falls short and
    // the parameter is refused. An empty value ("device=") or one too large for int64 is refused
    // through `problem`.
    const auto [end, problem] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (problem != std::errc() || end != text->data() + text->size() || value < least ||
        value > most) {
        // For example: "device" wants a whole number from 0 to 2147483647.
        error = std::string("\"") + key + "\" wants a whole number from " + std::to_string(least) +
                " to " + std::to_string(most);
        return false;
    }
    // `out` is written only here, so a refused parameter leaves it as it was.
    out = value;
    return true;
}

std::string csvCell(const std::string& text) {
    std::string cell = text;
    // The ' goes in before quoting, so it ends up inside the quotes: "=SUM(A1)" becomes '=SUM(A1),
    // and "-1,2" becomes "'-1,2" with its quotes.
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@')) {
        cell.insert(cell.begin(), '\'');
    }
    // Only a cell holding a comma, quote, CR or LF is quoted.
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = "\"";
    for (const char c : cell) {
        // A quote is doubled inside the quotes: a"b is written "a""b".
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace

std::optional<RecordQuery> readRecordQuery(const RequestTarget& target, std::string& error) {
    std::optional<std::int64_t> device, destination, from, to, limit;
    // The || stops at the first refused parameter, so `error` names only that one.
    if (!number(target, "device", 0, INT32_MAX, device, error) ||
        !number(target, "destination", 1, INT32_MAX, destination, error) ||
        !number(target, "from", 0, INT64_MAX, from, error) ||
        !number(target, "to", 0, INT64_MAX, to, error) ||
        !number(target, "limit", 1, static_cast<std::int64_t>(ActionRecord::maxAnswer), limit,
                error)) {
        return std::nullopt;
    }
    if (destination && !device) {
        error = "\"destination\" wants a \"device\" too";
        return std::nullopt;
    }
    const std::string* position = target.parameter("by");
    const std::string* who = target.parameter("who");
    if (position != nullptr && who != nullptr) {
        error = "a position (\"by\") or a holder (\"who\"), not both";
        return std::nullopt;
    }
    RecordQuery query;
    if (device) {
        query.device = static_cast<int>(*device);
    }
    if (destination) {
        query.destination = static_cast<int>(*destination);
    }
    // by=GALLERY 1 gives who "position GALLERY 1". When neither is given, who is the empty string.
    query.who = position != nullptr ? "position " + *position : who != nullptr ? *who : "";
    query.from = from.value_or(0);
    // Left out, the bounds take in every time from 0 to the largest int64.
    query.to = to.value_or(INT64_MAX);
    query.limit = static_cast<std::size_t>(limit.value_or(1000));
    return query;
}

std::string recordTime(std::int64_t milliseconds) {
    // 1500 ms gives 1 second and 500 ms, "1970-01-01T00:00:01.500Z".
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds % 1000));
    return text;
}

std::string recordJson(const std::vector<RecordEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RecordEntry& entry : entries) {
        nlohmann::ordered_json item = {
            {"time", recordTime(entry.time)}, {"who", entry.act.who}, {"action", entry.act.action}};
        // A negative device and a destination below 1 mean none was touched, so the key is left
        // out. The CSV leaves the cell empty in the same cases.
        if (entry.act.device >= 0) {
            item["device"] = entry.act.device;
        }
        if (entry.act.destination > 0) {
            item["destination"] = entry.act.destination;
        }
        item["outcome"] = entry.act.outcome;
        list.push_back(std::move(item));
    }
    // Text that is not UTF-8 (a client's bytes) is replaced rather than refused.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string recordCsv(const std::vector<RecordEntry>& entries) {
    // The header and each row end in CRLF, as RFC 4180 has it.
    std::string text = "time,who,action,device,destination,outcome\r\n";
    for (const RecordEntry& entry : entries) {
        const Act& act = entry.act;
        text += recordTime(entry.time) + "," + csvCell(act.who) + "," + csvCell(act.action) + "," +
                (act.device >= 0 ? std::to_string(act.device) : "") + "," +
                (act.destination > 0 ? std::to_string(act.destination) : "") + "," +
                csvCell(act.outcome) + "\r\n";
    }
    return text;
}

} // namespace zarn::host
