/*
 * Reads and writes a text router protocol made of blocks: a header line, content lines, and an
 * empty line. BlockReader::feed splits the stream into lines, carrying an unfinished line between
 * calls. line() gathers the lines into Blocks, bounding each line by maxLine and each block by
 * maxBlock. An over-long line or block is reported once, and the rest of that block is skipped
 * until its empty line. interpret sorts a Block by its header, ignoring case, into a Message of
 * key/value, label, route or lock lines, and sets aside lines it cannot read. The writers build
 * blocks, splitting long lists every maxLinesPerBlock lines.
 */
#include "routers/codecs/videohub_codec.h"

#include <cctype>
#include <cstdlib>

namespace zarn::host {

namespace videohub {

namespace {

// A decimal number from 0 to 2^31 - 1, the whole text.
bool index(std::string_view text, int& value) {
    // More than 10 digits cannot be below 2^31. Ten digits fit in a long long, so the sum below
    // cannot overflow before the range check.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    // On any failure, value is left untouched, so callers keep what they had.
    if (number > 2147483647) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// "Key: value"; blanks after the value are passed over ("Video inputs: 20 " is 20).
bool keyValue(const std::string& line, std::string& key, std::string& value) {
    // The split is at the first ": ", so a value may itself hold ": ". "Video inputs:20", with no
    // blank, is not a key/value line.
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) {
        return false;
    }
    key = line.substr(0, colon);
    value = line.substr(colon + 2);
    // Only trailing blanks and tabs are dropped. Blanks right after ": " stay part of the value.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.pop_back();
    }
    return true;
}

// Headers are compared in upper case, so "Input Labels" and "INPUT LABELS" match.
std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::vector<BlockReader::Item> BlockReader::feed(std::string_view bytes) {
    std::vector<Item> out;
    for (char c : bytes) {
        if (c != '\n') {
            // partial_ stops growing at maxLine + 1 characters. This is still longer than maxLine,
            // so the line is still caught as too long.
            if (partial_.size() <= maxLine) {
                partial_ += c;
            }
            continue;
        }
        std::string text;
        text.swap(partial_);
        line(std::move(text), out);
    }
    // An over-long line is reported before its newline arrives. skipping_ then stops line() from
    // reporting it again, and stops later feed calls from doing so too.
    if (partial_.size() > maxLine && !skipping_) {
        skipBlock("a line of more than " + std::to_string(maxLine) + " bytes", partial_, out);
    }
    return out;
}

void BlockReader::reset() {
    partial_.clear();
    current_ = {};
    inBlock_ = skipping_ = false;
    blockBytes_ = 0;
}

void BlockReader::line(std::string text, std::vector<Item>& out) {
    // Dropping a trailing CR lets CRLF line ends read the same as LF.
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    if (text.empty()) {
        // The empty line ends a block; between blocks it is passed over.
        if (inBlock_ && !skipping_) {
            Item item;
            item.block = std::move(current_);
            out.push_back(std::move(item));
        }
        current_ = {};
        inBlock_ = skipping_ = false;
        blockBytes_ = 0;
        return;
    }
    if (skipping_) {
        return;
    }
    if (text.size() > maxLine) {
        skipBlock("a line of more than " + std::to_string(maxLine) + " bytes", text, out);
        return;
    }
    // The +1 counts the newline. The header line counts toward the block's size too.
    blockBytes_ += text.size() + 1;
    if (blockBytes_ > maxBlock) {
        // The header, not the line, is shown, as the name of the block being dropped.
        skipBlock("a block of more than " + std::to_string(maxBlock) + " bytes", current_.header,
                  out);
        return;
    }
    if (!inBlock_) {
        inBlock_ = true;
        // A trailing colon is dropped, so "PING:" and "PING" both give the header "PING".
        current_.header =
            !text.empty() && text.back() == ':' ? text.substr(0, text.size() - 1) : text;
        return;
    }
    current_.lines.push_back(std::move(text));
}

// Setting inBlock_ and skipping_ together makes line() ignore everything up to the next empty
// line, which then starts a fresh block. seen is clipped to 64 characters.
void BlockReader::skipBlock(std::string error, std::string_view seen, std::vector<Item>& out) {
    Item item;
    item.isBlock = false;
    item.error = std::move(error);
    item.seen = std::string(seen.substr(0, 64));
    out.push_back(std::move(item));
    skipping_ = inBlock_ = true;
    current_ = {};
}

Message interpret(const Block& block) {
    Message message;
    message.header = block.header;
    const std::string header = upper(block.header);
    // ACK, NAK and PING carry no lines that are read.
    if (header == "ACK" || header == "NAK") {
        message.kind = header == "ACK" ? Message::Kind::Ack : Message::Kind::Nak;
        return message;
    }
    if (header == "PING") {
        message.kind = Message::Kind::Ping;
        return message;
    }
    if (header == "PROTOCOL PREAMBLE" || header == "VIDEOHUB DEVICE") {
        message.kind =
            header == "PROTOCOL PREAMBLE" ? Message::Kind::Preamble : Message::Kind::Device;
        // Keys are matched exactly, with case, unlike headers, and unknown keys are passed over. A
        // number that fails to parse leaves its field as it was.
        for (const std::string& line : block.lines) {
            std::string key;
            std::string value;
            if (!keyValue(line, key, value)) {
                message.badLines.push_back(line);
            } else if (key == "Version") {
                message.version = value;
            } else if (key == "Device present") {
                // Any value other than exactly "true" gives false.
                message.present = value == "true";
            } else if (key == "Model name") {
                message.model = value;
            } else if (key == "Video inputs") {
                index(value, message.inputs);
            } else if (key == "Video outputs") {
                index(value, message.outputs);
            } else if (key == "Video monitoring outputs") {
                index(value, message.monitoring);
            }
        }
        return message;
    }
    // "MONITOR OUTPUT LABELS" is read as monitoring labels. readAs records the upper-case header
    // when the sender's letters differ, so "Input Labels" gives readAs "INPUT LABELS".
    if (header == "MONITOR OUTPUT LABELS") {
        message.readAs = "MONITORING OUTPUT LABELS";
    } else if (header != block.header) {
        message.readAs = header; // the same header in other letters
    }
    if (header == "INPUT LABELS" || header == "OUTPUT LABELS" ||
        header == "MONITORING OUTPUT LABELS" || header == "MONITOR OUTPUT LABELS") {
        message.kind = header == "INPUT LABELS"    ? Message::Kind::InputLabels
                       : header == "OUTPUT LABELS" ? Message::Kind::OutputLabels
                                                   : Message::Kind::MonitoringLabels;
        for (const std::string& line : block.lines) {
            // "<index> <text>": the text runs to the end of the line, blanks and all.
            const std::size_t blank = line.find(' ');
            int at = 0;
            // The index must be the whole text before the first blank. "3 Cam 1" gives (3, "Cam
            // 1"), and "3 " gives (3, ""). Lines "3" and "x Cam" are bad lines.
            if (blank == std::string::npos || !index(std::string_view(line).substr(0, blank), at)) {
                message.badLines.push_back(line);
                continue;
            }
            message.labels.emplace_back(at, line.substr(blank + 1));
        }
        return message;
    }
    if (header == "VIDEO OUTPUT ROUTING" || header == "VIDEO OUTPUT LOCKS" ||
        header == "VIDEO MONITORING OUTPUT ROUTING" || header == "MONITORING OUTPUT LOCKS") {
        // The four headers are told apart by the words they contain.
        const bool routing = header.find("ROUTING") != std::string::npos;
        const bool monitoring = header.find("MONITORING") != std::string::npos;
        message.kind =
            routing ? (monitoring ? Message::Kind::MonitoringRouting : Message::Kind::Routing)
                    : (monitoring ? Message::Kind::MonitoringLocks : Message::Kind::Locks);
        for (const std::string& line : block.lines) {
            const std::size_t blank = line.find(' ');
            int output = 0;
            int input = 0;
            const bool read = blank != std::string::npos &&
                              index(std::string_view(line).substr(0, blank), output);
            // A route needs two whole numbers: "4 7" gives (4, 7). "4 7 ", with a trailing blank,
            // fails index and is a bad line.
            if (read && routing && index(std::string_view(line).substr(blank + 1), input)) {
                message.routes.emplace_back(output, input);
            } else if (read && !routing && line.size() == blank + 2 &&
                       std::string("OLUF").find(line[blank + 1]) != std::string::npos) {
                message.locks.emplace_back(output, line[blank + 1]);
            } else {
                message.badLines.push_back(line);
            }
        }
        return message;
    }
    return message; // Other: passed over, as the protocol asks
}

// After every maxLinesPerBlock lines, an empty line and the header are repeated, so each part is a
// block of its own. With no lines, the result is the header and an empty line.
std::string block(const std::string& header, const std::vector<std::string>& lines) {
    std::string text = header + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0 && i % maxLinesPerBlock == 0) {
            text += "\n" + header + "\n"; // the next part, a block of its own
        }
        text += lines[i] + "\n";
    }
    return text + "\n";
}

std::string ack() {
    return "ACK\n\n";
}

std::string nak() {
    return "NAK\n\n";
}

std::string ping() {
    return "PING:\n\n";
}

std::string routes(const std::vector<std::pair<int, int>>& outputToInput, bool monitoring) {
    std::vector<std::string> lines;
    for (const auto& [output, input] : outputToInput) {
        lines.push_back(std::to_string(output) + " " + std::to_string(input));
    }
    return block(monitoring ? "VIDEO MONITORING OUTPUT ROUTING:" : "VIDEO OUTPUT ROUTING:", lines);
}

std::string locks(const std::vector<std::pair<int, char>>& outputLocks, bool monitoring) {
    std::vector<std::string> lines;
    for (const auto& [output, lock] : outputLocks) {
        lines.push_back(std::to_string(output) + " " + lock);
    }
    return block(monitoring ? "MONITORING OUTPUT LOCKS:" : "VIDEO OUTPUT LOCKS:", lines);
}

// header comes without its colon, which is added here. The map's order writes labels by ascending
// index.
std::string labels(const std::string& header, const std::map<int, std::string>& labels) {
    std::vector<std::string> lines;
    for (const auto& [at, text] : labels) {
        // No line end may go into a label.
        std::string clean;
        for (char c : text) {
            // A CR or LF would end the label's line, or its block, too early, so each becomes a
            // blank.
            clean += c == '\n' || c == '\r' ? ' ' : c;
        }
        lines.push_back(std::to_string(at) + " " + clean);
    }
    return block(header + ":", lines);
}

// Writes a whole state in this order: preamble, device, input labels, output labels, routing, then
// locks.
std::string dump(const Dump& state) {
    // Routes come out in the map's order, ascending by output.
    const std::vector<std::pair<int, int>> routed(state.routing.begin(), state.routing.end());
    std::vector<std::pair<int, char>> outputLocks;
    // There is one lock line for each output from 0 to outputs - 1, with 'U' where state.locks has
    // none. Entries for outputs beyond that range are not written.
    for (int output = 0; output < state.outputs; ++output) {
        const auto lock = state.locks.find(output);
        outputLocks.emplace_back(output, lock != state.locks.end() ? lock->second : 'U');
    }
    return block("PROTOCOL PREAMBLE:", {"Version: 2.3"}) +
           block("VIDEOHUB DEVICE:",
                 {"Device present: true", "Model name: " + state.model,
                  "Video inputs: " + std::to_string(state.inputs), "Video processing units: 0",
                  "Video outputs: " + std::to_string(state.outputs), "Video monitoring outputs: 0",
                  "Serial ports: 0"}) +
           labels("INPUT LABELS", state.inputLabels) + labels("OUTPUT LABELS", state.outputLabels) +
           routes(routed) + locks(outputLocks);
}

} // namespace videohub

} // namespace zarn::host
