/*
 * Writes each event of a run as a TranscriptLine. The public methods build a line of a given type
 * and pass it to emit, which writes it as escaped text or as one JSON object unless quiet holds it
 * back, and hands it to any listener either way. Steps, messages, replies, notes and debug lines
 * are built only when shows() says someone takes them, while warnings and failures are written
 * even when quiet. Warnings also pass a per-second filter kept in repeats_, second_, written_ and
 * heldBack_, whose held counts warning, settleRepeats and flushRepeats write out through settle.
 */
#include "output/transcript.h"

#include "text/json.h"

#include <zarn_script_helper/debug_output.h>

namespace zarn::host {

namespace {

// A readable name for each message kind number from 0 to 7; any other number shows as "kind", with
// the number itself printed beside it by text().
const char* kindName(int kind) {
    switch (kind) {
    case 0:
        return "command";
    case 1:
        return "revertive";
    case 2:
        return "event";
    case 3:
        return "parent";
    case 4:
        return "timer";
    case 5:
        return "give back";
    case 6:
        return "record";
    case 7:
        return "value";
    default:
        return "kind";
    }
}

// 201000 as "201,000".
std::string groupedDigits(long long number) {
    std::string digits = std::to_string(number);
    // Commas go in from the right, so earlier positions stay valid: 1234567 gets one at 4, giving
    // "1234,567", then one at 1, giving "1,234,567". At 0 the loop stops, so there is never a
    // leading comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A text for the transcript: every control character shows as \xNN, so that nothing a
// component or a file sends can scramble the terminal; a line feed shows as \n unless
// `keepLines` (the host's own messages run over several lines).
std::string escaped(const std::string& text, bool keepLines) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += keepLines ? "\n" : "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            // A control byte becomes two lowercase hex digits, so 0x1b shows as \x1b; bytes of
            // 0x80 and above pass unchanged, which keeps UTF-8 text readable.
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Multi-line texts of components stay on one line of the transcript.
std::string oneLine(const std::string& text) {
    return escaped(text, false);
}

// The host's own texts keep their lines.
std::string safe(const std::string& text) {
    return escaped(text, true);
}

} // namespace

nlohmann::ordered_json TranscriptLine::json() const {
    nlohmann::ordered_json object = {{"type", type}};
    // Steps and failures always carry "at", even when empty; other lines carry it only when it is
    // set.
    if (!at.empty() || type == "step" || type == "failure") {
        object["at"] = at;
    }
    if (type == "message") {
        object["from"] = from;
        object["to"] = to;
        object["kind"] = kind;
    }
    if (type == "reply" || type == "warning") {
        object["instance"] = instance;
    }
    object["text"] = text;
    if (!answer.empty()) {
        object["answer"] = answer;
    }
    return object;
}

void Transcript::write(const std::string& text) {
    // Each line goes out at once: what was seen before a component brings the host down
    // is never lost in a buffer.
    out_ << text << '\n';
    out_.flush();
}

std::string Transcript::text(const TranscriptLine& line) {
    if (line.type == "step") {
        return "== " + oneLine(line.text);
    }
    if (line.type == "message") {
        // From and to take 18 columns and the kind name 10, so the texts line up: "dest12 > host"
        // gets five spaces of padding.
        std::string text = "  " + padded(line.from + " > " + line.to, 18) + ' ' +
                           std::to_string(line.kind) + ' ' + padded(kindName(line.kind), 10) + ' ' +
                           oneLine(line.text);
        if (!line.answer.empty()) {
            text += "  => " + oneLine(line.answer);
        }
        return text;
    }
    if (line.type == "reply") {
        std::string lines = "  reply of " + oneLine(line.instance) + ":";
        std::size_t start = 0;
        // Puts each line of the reply on its own indented line. find gives npos on the last line,
        // and substr then takes the rest, so an empty reply still gives one empty line.
        for (;;) {
            const std::size_t end = line.text.find('\n', start);
            lines += "\n    " + oneLine(line.text.substr(start, end - start));
            if (end == std::string::npos) {
                return lines;
            }
            start = end + 1;
        }
    }
    if (line.type == "note") {
        return "  " + safe(line.text);
    }
    if (line.type == "warning") {
        return "warning: " + (line.instance.empty() ? "" : oneLine(line.instance) + ": ") +
               safe(line.text);
    }
    if (line.type == "debug") {
        return "  debug: " + oneLine(line.text);
    }
    // Failures and any other type: the place, if set, then the host's own text with its lines
    // kept.
    return (line.at.empty() ? "" : oneLine(line.at) + ": ") + safe(line.text);
}

// `quiet` is passed in rather than read from quiet_, so warnings and failures can pass false and
// be written anyway.
void Transcript::emit(const TranscriptLine& line, bool quiet) {
    if (!quiet) {
        write(format_ == Format::Json ? jsonLine(line.json()) : text(line));
    }
    if (listener_) {
        listener_(line);
    }
}

void Transcript::step(const std::string& where, const std::string& text) {
    if (shows()) {
        emit({"step", where, "", "", -1, "", text, ""}, quiet_);
    }
}

void Transcript::toComponent(const std::string& instance, int kind, const std::string& text) {
    if (shows()) {
        emit({"message", "", "host", instance, kind, "", text, ""}, quiet_);
    }
}

void Transcript::fromComponent(const std::string& instance, int kind, const std::string& text,
                               const std::string& answer) {
    if (shows()) {
        emit({"message", "", instance, "host", kind, "", text, answer}, quiet_);
    }
}

void Transcript::reply(const std::string& instance, const std::string& text) {
    if (shows()) {
        emit({"reply", "", "", "", -1, instance, text, ""}, quiet_);
    }
}

void Transcript::note(const std::string& text) {
    if (shows()) {
        emit({"note", "", "", "", -1, "", text, ""}, quiet_);
    }
}

void Transcript::warning(const std::string& instance, const std::string& text) {
    const auto now = clock_();
    // Before this warning is judged, writes the counts of repeats whose second is already over.
    settle(now - std::chrono::seconds(1));
    // Opens a new window for counting distinct warnings once a second has passed since the last
    // one began.
    if (now - second_ >= std::chrono::seconds(1)) {
        second_ = now;
        written_ = 0;
    }
    std::string key = instance + '\n' + text;
    // A warning already written within its second is only counted; neither the output nor the
    // listener sees it until settle reports the count.
    if (const auto found = repeats_.find(key); found != repeats_.end()) {
        ++found->second.held;
        return;
    }
    // Past the limit of distinct warnings in this second, a warning is only counted for the
    // held-back line.
    if (written_ >= maxWarningsPerSecond) {
        ++heldBack_;
        return;
    }
    ++written_;
    // Only so many are told apart; the limit a second holds back the rest.
    if (repeats_.size() < static_cast<std::size_t>(maxWarningsPerSecond)) {
        repeats_.emplace(std::move(key), Repeat{instance, text, now, 0});
    }
    emit({"warning", "", "", "", -1, instance, text, ""}, false);
}

void Transcript::settle(std::chrono::steady_clock::time_point before) {
    // Suppose a warning is written at t0 and repeats twice before t0 + 1 s. The first settle with
    // `before` at or past t0 writes "… repeated 2 times" and starts a new second. If no repeat
    // comes in that second, the next settle drops the entry.
    for (auto it = repeats_.begin(); it != repeats_.end();) {
        Repeat& repeat = it->second;
        if (repeat.since > before) {
            ++it;
            continue;
        }
        if (repeat.held == 0) {
            it = repeats_.erase(it); // it stopped: the next one is written again
            continue;
        }
        emit({"warning", "", "", "", -1, repeat.instance,
              repeat.text + " \u2026 repeated " +
                  (repeat.held == 1 ? std::string("once") : groupedDigits(repeat.held) + " times"),
              ""},
             false);
        repeat.held = 0;
        repeat.since = clock_(); // a new second of counting begins
        ++it;
    }
    // The held-back line waits until the window it was counted in is over.
    if (heldBack_ != 0 && second_ <= before) {
        emit({"warning", "", "", "", -1, "",
              "\u2026 and " + groupedDigits(heldBack_) + " more warnings, beyond " +
                  std::to_string(maxWarningsPerSecond) + " a second, held back",
              ""},
             false);
        heldBack_ = 0;
    }
}

void Transcript::settleRepeats() {
    settle(clock_() - std::chrono::seconds(1));
}

void Transcript::flushRepeats() {
    // With the latest time point as `before`, every entry and the held-back count are settled at
    // once.
    settle(std::chrono::steady_clock::time_point::max());
    repeats_.clear();
    written_ = 0;
}

void Transcript::debug(const std::string& text) {
    // An exception the base caught as it escaped a component's handler is a fault of the
    // component's, shown as a warning even when quiet.
    if (text.rfind(ZARN_ESCAPED_EXCEPTION, 0) == 0) {
        warning("", text);
        return;
    }
    if (shows()) {
        emit({"debug", "", "", "", -1, "", text, ""}, quiet_);
    }
}

void Transcript::failure(const std::string& where, const std::string& text) {
    // Counted and written whether quiet or not.
    ++failures_;
    emit({"failure", where, "", "", -1, "", text, ""}, false);
}

void Transcript::panel(const PanelView& view) {
    // A quiet transcript draws no panel, and a listener is never handed one.
    if (quiet_) {
        return;
    }
    if (format_ == Format::Json) {
        write(jsonLine(panelJson(view)));
        return;
    }
    std::string drawn = drawPanel(view);
    // drawPanel always ends with a line end, so pop_back removes exactly that.
    drawn.pop_back(); // its last line end; write adds one
    write(drawn);
}

} // namespace zarn::host
