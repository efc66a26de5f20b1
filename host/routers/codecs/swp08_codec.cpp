/*
 * Converts between protocol frames and Message, where the first byte of a frame is its command.
 * decode checks the frame's length exactly for that command before it reads the matrix, level,
 * destination, source, panel, dump or names. encode first checks with carries that the numbers fit
 * some form. It then moves a standard command to its extended form when fitsStandard finds them
 * too big for the nibble and 10-bit fields, and writes the bytes. Standard forms pack numbers as a
 * shared multiplier byte plus 7-bit remainders, extended forms as big-endian words.
 */
#include "routers/codecs/swp08_codec.h"

namespace zarn::host {

namespace swp08 {

// The name commands and their requests, standard and extended. Their numbers are words in either
// form, so fitsStandard lets them through at any size, while carries requires their name length to
// have a code.
bool carriesNames(Command command) {
    switch (command) {
    case Command::SourceNames:
    case Command::ExtSourceNames:
    case Command::SourceNamesRequest:
    case Command::ExtSourceNamesRequest:
    case Command::DestinationNames:
    case Command::ExtDestinationNames:
    case Command::DestinationNamesRequest:
    case Command::ExtDestinationNamesRequest:
        return true;
    default:
        return false;
    }
}

namespace {

// The top bit of the command byte marks the extended forms; extended() sets it, taking each
// extended command to be its standard one with that bit set.
bool isExtended(Command command) {
    return (static_cast<std::uint8_t>(command) & 0x80) != 0;
}

Command extended(Command command) {
    return static_cast<Command>(static_cast<std::uint8_t>(command) | 0x80);
}

// Whether the numbers fit the standard fields: a nibble each for matrix and level, and for
// destination, source and panel a 3-bit multiplier with a 7-bit remainder, at most 7 * 128 + 127 =
// 1023.
bool fitsStandard(const Message& m) {
    if (m.matrix > 15 || m.level > 15) {
        return false;
    }
    if (carriesNames(m.command)) {
        return true; // their numbers are words in either form
    }
    if (m.destination > 1023 || m.source > 1023 || m.panel > 1023) {
        return false;
    }
    for (int source : m.sources) {
        if (source > 1023) {
            return false;
        }
    }
    return m.firstSource <= 65535;
}

// Big-endian: 300 is written as 0x01, 0x2C, and wordAt reads those back as 1 << 8 | 44 = 300.
void word(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// `at + 1` must lie inside `data`; every caller checks the frame's length first.
int wordAt(const Bytes& data, std::size_t at) {
    return data[at] << 8 | data[at + 1];
}

// Sets the reason and gives nullopt, so each refusal in decode is a single return.
std::optional<Message> refused(std::string& error, const std::string& why) {
    error = why;
    return std::nullopt;
}

// The reports, unlike the requests, carry a protect state byte.
bool isProtectReport(Command command) {
    switch (command) {
    case Command::ProtectTally:
    case Command::ProtectConnected:
    case Command::ProtectDisconnected:
    case Command::ExtProtectTally:
    case Command::ExtProtectConnected:
    case Command::ExtProtectDisconnected:
        return true;
    default:
        return false;
    }
}

// Names from `at`: as many as the byte at `countAt` says, each as long as the bytes left
// divided among them, whatever the code at `codeAt` says.
std::optional<Message> readNames(Message m, const Bytes& data, std::size_t codeAt,
                                 std::size_t countAt, std::size_t at, std::string& error) {
    if (data.size() < at) {
        return refused(error, "names of the wrong length");
    }
    m.codedNameLength = nameLengthOf(data[codeAt]);
    const std::size_t count = data[countAt];
    const std::size_t bytes = data.size() - at;
    // With no names the frame must end at `at`. Otherwise the bytes must split evenly, at most 32
    // a name: 3 names in 24 bytes are 8 bytes each, while 3 names in 25 bytes are refused.
    if (count == 0 ? bytes != 0 : bytes % count != 0 || bytes / count > 32) {
        return refused(error, "names of the wrong length: " + std::to_string(count) + " names in " +
                                  std::to_string(bytes) + " bytes");
    }
    // With names present their length comes from the bytes, not the code; with none, the coded
    // length is kept, or 1 when the code is unknown.
    m.nameLength = count == 0 ? std::max(m.codedNameLength, 1) : static_cast<int>(bytes / count);
    for (std::size_t i = 0; i < count; ++i) {
        // i * bytes / count equals i * nameLength, since the bytes divide evenly.
        const auto from = data.begin() + static_cast<long>(at + i * bytes / count);
        m.names.emplace_back(from, from + m.nameLength);
    }
    return m;
}

} // namespace

// The name length for each code from 0 to 4; any other code gives -1, which decode refuses for a
// names request.
int nameLengthOf(int code) {
    switch (code) {
    case 0:
        return 4;
    case 1:
        return 8;
    case 2:
        return 12;
    case 3:
        return 16;
    case 4:
        return 32;
    default:
        return -1;
    }
}

// The inverse of nameLengthOf: 12 gives 2, and a length with no code, such as 10, gives -1.
int nameLengthCode(int length) {
    for (int code = 0; code <= 4; ++code) {
        if (nameLengthOf(code) == length) {
            return code;
        }
    }
    return -1;
}

// How many names of each length go in one message; every other length, 32 among them, gets 7.
int namesPerMessage(int length) {
    switch (length) {
    case 4:
        return 32;
    case 8:
        return 16;
    case 12:
        return 10;
    case 16:
        return 8;
    default:
        return 7;
    }
}

// Drops trailing spaces and NULs, undoing the space padding encode gives names; leading and inner
// spaces stay.
std::string trimmed(const std::string& name) {
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0')) {
        --end;
    }
    return name.substr(0, end);
}

std::optional<Message> decode(const Bytes& data, std::string& error) {
    if (data.empty()) {
        return refused(error, "an empty frame");
    }
    Message m;
    m.command = static_cast<Command>(data[0]);
    const std::size_t size = data.size();
    // `bytes` counts what follows the command byte and must match exactly, so a frame one byte too
    // long is refused just as a short one is.
    const auto need = [&](std::size_t bytes) { return size == bytes + 1; };
    switch (m.command) {
    case Command::Interrogate:
    case Command::Connect:
    case Command::Tally:
    case Command::Connected: {
        const bool hasSource = m.command != Command::Interrogate;
        // Interrogate has no source: ML, multiplier and destination remainder make 3 bytes, and
        // the others add the source remainder.
        if (!need(hasSource ? 4 : 3)) {
            return refused(error, "a crosspoint message of " + std::to_string(size - 1) + " bytes");
        }
        m.matrix = data[1] >> 4;
        m.level = data[1] & 0x0F;
        // Bits 4 to 6 of the multiplier byte hold destination / 128 and bits 0 to 2 hold source /
        // 128: multiplier 0x21 with remainders 44 and 5 gives destination 2 * 128 + 44 = 300 and
        // source 1 * 128 + 5 = 133.
        m.destination = ((data[2] >> 4) & 0x07) * 128 + (data[3] & 0x7F);
        m.source = hasSource ? (data[2] & 0x07) * 128 + (data[4] & 0x7F) : 0;
        return m;
    }
    case Command::ExtInterrogate:
    case Command::ExtConnect:
    case Command::ExtTally:
    case Command::ExtConnected: {
        const bool hasSource = m.command != Command::ExtInterrogate;
        const bool reply = m.command == Command::ExtTally || m.command == Command::ExtConnected;
        // A reply may carry a status byte after the source, or not.
        if (!(need(hasSource ? 6 : 4) || (reply && need(7)))) {
            return refused(error, "an extended crosspoint message of " + std::to_string(size - 1) +
                                      " bytes");
        }
        m.matrix = data[1];
        m.level = data[2];
        m.destination = wordAt(data, 3);
        m.source = hasSource ? wordAt(data, 5) : 0;
        return m;
    }
    case Command::TallyDumpRequest:
        if (!need(1)) {
            return refused(error, "a tally dump request of " + std::to_string(size - 1) + " bytes");
        }
        m.matrix = data[1] >> 4;
        m.level = data[1] & 0x0F;
        return m;
    case Command::ExtTallyDumpRequest:
        if (!need(2)) {
            return refused(error, "an extended tally dump request of " + std::to_string(size - 1) +
                                      " bytes");
        }
        m.matrix = data[1];
        m.level = data[2];
        return m;
    case Command::TallyDumpByte: {
        // Command, ML, count N, first destination, then N source bytes, so the size is 4 + N; the
        // size is checked first so that data[2] can be read.
        if (size < 4 || size != 4u + data[2]) {
            return refused(error, "a byte tally dump of the wrong length");
        }
        m.matrix = data[1] >> 4;
        m.level = data[1] & 0x0F;
        m.destination = data[3];
        for (std::size_t i = 0; i < data[2]; ++i) {
            m.sources.push_back(data[4 + i]);
        }
        return m;
    }
    case Command::TallyDumpWord:
    case Command::ExtTallyDump: {
        const bool extendedDump = m.command == Command::ExtTallyDump;
        const std::size_t head = extendedDump ? 6 : 5; // command, M[, L], N, first hi, lo
        if (size < head) {
            return refused(error, "a tally dump of the wrong length");
        }
        // The count sits right after the address, and the size must be the head plus two bytes a
        // source: a standard dump of 3 sources is 5 + 6 = 11 bytes.
        const std::size_t count = data[extendedDump ? 3 : 2];
        if (size != head + 2 * count) {
            return refused(error, "a tally dump of the wrong length");
        }
        m.matrix = extendedDump ? data[1] : data[1] >> 4;
        m.level = extendedDump ? data[2] : data[1] & 0x0F;
        m.destination = wordAt(data, head - 2);
        for (std::size_t i = 0; i < count; ++i) {
            m.sources.push_back(wordAt(data, head + 2 * i));
        }
        return m;
    }
    case Command::SourceNamesRequest:
    case Command::ExtSourceNamesRequest:
    case Command::DestinationNamesRequest:
    case Command::ExtDestinationNamesRequest: {
        // Destination names belong to a matrix: an extended request has no level byte.
        const bool separate = m.command == Command::ExtSourceNamesRequest;
        const bool extendedRequest = separate || m.command == Command::ExtDestinationNamesRequest;
        // Only the extended source request has both matrix and level bytes, so it alone needs
        // three bytes after the command. The standard destination request's level nibble is
        // ignored and its level read as 0.
        if (!need(separate ? 3 : 2)) {
            return refused(error, "a names request of the wrong length");
        }
        m.matrix = extendedRequest ? data[1] : data[1] >> 4;
        m.level = separate                                   ? data[2]
                  : m.command == Command::SourceNamesRequest ? data[1] & 0x0F
                                                             : 0;
        // An unknown code is refused, so a decoded request always carries one of the five lengths.
        m.nameLength = m.codedNameLength = nameLengthOf(data[separate ? 3 : 2]);
        if (m.nameLength < 0) {
            return refused(error, "an unknown name length");
        }
        return m;
    }
    case Command::SourceNames:
    case Command::ExtSourceNames: {
        // command, M[, L], LEN, first hi, lo, N, names
        const std::size_t len = m.command == Command::ExtSourceNames ? 3 : 2;
        if (size < len + 4) {
            return refused(error, "source names of the wrong length");
        }
        m.matrix = len == 3 ? data[1] : data[1] >> 4;
        m.level = len == 3 ? data[2] : data[1] & 0x0F;
        m.firstSource = wordAt(data, len + 1);
        return readNames(m, data, len, len + 3, len + 4, error);
    }
    case Command::DestinationNames:
    case Command::ExtDestinationNames: {
        // command, M (or ML), LEN, first hi, lo, N, names
        if (size < 6) {
            return refused(error, "destination names of the wrong length");
        }
        m.matrix = m.command == Command::ExtDestinationNames ? data[1] : data[1] >> 4;
        m.destination = wordAt(data, 3);
        return readNames(m, data, 2, 5, 6, error);
    }
    case Command::ProtectInterrogate:
    case Command::ProtectConnect:
    case Command::ProtectDisconnect:
    case Command::ProtectTally:
    case Command::ProtectConnected:
    case Command::ProtectDisconnected: {
        // ML[, state], MULT, dest % 128[, panel % 128]
        const bool report = isProtectReport(m.command);
        const bool hasPanel = m.command != Command::ProtectInterrogate;
        // After the command come ML and the multiplier, a state byte in reports, the destination
        // remainder, and the panel remainder unless it is an interrogate: 3, 4 or 5 bytes.
        if (!need(2 + (report ? 1 : 0) + (hasPanel ? 1 : 0) + 1)) {
            return refused(error, "a protect message of " + std::to_string(size - 1) + " bytes");
        }
        m.matrix = data[1] >> 4;
        m.level = data[1] & 0x0F;
        const std::size_t mult = report ? 3 : 2;
        if (report) {
            // States above 3 are refused before the cast, so a decoded m.protect holds only 0 to
            // 3.
            if (data[2] > 3) {
                return refused(error, "an unknown protect state " + std::to_string(data[2]));
            }
            m.protect = static_cast<Protect>(data[2]);
        }
        // Packed as in a crosspoint, with the panel in place of the source.
        m.destination = ((data[mult] >> 4) & 0x07) * 128 + (data[mult + 1] & 0x7F);
        m.panel = hasPanel ? (data[mult] & 0x07) * 128 + (data[mult + 2] & 0x7F) : 0;
        return m;
    }
    case Command::ExtProtectInterrogate:
    case Command::ExtProtectConnect:
    case Command::ExtProtectDisconnect:
    case Command::ExtProtectTally:
    case Command::ExtProtectConnected:
    case Command::ExtProtectDisconnected: {
        // M, L[, state], dest hi, lo[, panel hi, lo]
        const bool report = isProtectReport(m.command);
        const bool hasPanel = m.command != Command::ExtProtectInterrogate;
        // M, L and the destination word make 4 bytes; a report adds its state, and every command
        // but interrogate adds a panel word.
        if (!need(4 + (report ? 1 : 0) + (hasPanel ? 2 : 0))) {
            return refused(error,
                           "an extended protect message of " + std::to_string(size - 1) + " bytes");
        }
        m.matrix = data[1];
        m.level = data[2];
        const std::size_t at = report ? 4 : 3;
        if (report) {
            if (data[3] > 3) {
                return refused(error, "an unknown protect state " + std::to_string(data[3]));
            }
            m.protect = static_cast<Protect>(data[3]);
        }
        m.destination = wordAt(data, at);
        m.panel = hasPanel ? wordAt(data, at + 2) : 0;
        return m;
    }
    }
    // Reached for any command byte the switch does not list.
    return refused(error, "an unknown command " + std::to_string(data[0]));
}

bool carries(const Message& m) {
    // The extended form's limits: a word for each number, a byte for matrix and level, and at most
    // 255 sources and names so their counts fit one byte.
    const auto number = [](int value) { return value >= 0 && value <= 65535; };
    const auto byte = [](int value) { return value >= 0 && value <= 255; };
    if (!byte(m.matrix) || !byte(m.level) || !number(m.destination) || !number(m.source) ||
        !number(m.firstSource) || !number(m.panel) || m.sources.size() > 255 ||
        m.names.size() > 255) {
        return false;
    }
    for (int source : m.sources) {
        // The byte tally dump carries destination and sources in single bytes, and holds them to
        // at most 191.
        if (!number(source) || (m.command == Command::TallyDumpByte && source > 191)) {
            return false;
        }
    }
    if (m.command == Command::TallyDumpByte && m.destination > 191) {
        return false;
    }
    // Names and their requests need a length that nameLengthCode knows, because its code goes into
    // the frame.
    return !carriesNames(m.command) || nameLengthCode(m.nameLength) >= 0;
}

std::optional<Bytes> encode(const Message& m) {
    if (!carries(m)) {
        return std::nullopt;
    }
    // A standard command whose numbers overflow its fields becomes the extended one; an extended
    // command is never turned back into a standard one.
    const Command command =
        !isExtended(m.command) && !fitsStandard(m) ? extended(m.command) : m.command;
    Bytes out = {static_cast<std::uint8_t>(command)};
    // The matrix and level: one byte of two nibbles in the standard forms, a byte each in
    // the extended ones.
    const auto address = [&] {
        if (isExtended(command)) {
            out.push_back(static_cast<std::uint8_t>(m.matrix));
            out.push_back(static_cast<std::uint8_t>(m.level));
        } else {
            // The masks drop nothing here, because fitsStandard has already kept matrix and level
            // within a nibble.
            out.push_back(static_cast<std::uint8_t>(((m.matrix & 0x0F) << 4) | (m.level & 0x0F)));
        }
    };
    // Destination names belong to a matrix: its byte, or the matrix and level 0.
    const auto matrixOnly = [&] {
        // The standard form puts the matrix in the high nibble with level 0.
        out.push_back(
            static_cast<std::uint8_t>(isExtended(command) ? m.matrix : (m.matrix & 0x0F) << 4));
    };
    const auto names = [&] {
        out.push_back(static_cast<std::uint8_t>(m.names.size()));
        for (const std::string& name : m.names) {
            // Each name is cut or space-padded to exactly nameLength, so the names take count *
            // nameLength bytes and readNames gets the length back.
            std::string padded = name.substr(0, static_cast<std::size_t>(m.nameLength));
            padded.resize(static_cast<std::size_t>(m.nameLength), ' ');
            out.insert(out.end(), padded.begin(), padded.end());
        }
    };
    switch (command) {
    case Command::Interrogate:
    case Command::Connect:
    case Command::Tally:
    case Command::Connected:
        address();
        // Destination 300 and source 133 give the multiplier 2 << 4 | 1 = 0x21, followed by the
        // remainders 44 and 5.
        out.push_back(static_cast<std::uint8_t>(
            ((m.destination / 128) & 0x07) << 4 |
            (command == Command::Interrogate ? 0 : (m.source / 128) & 0x07)));
        out.push_back(static_cast<std::uint8_t>(m.destination % 128));
        if (command != Command::Interrogate) {
            out.push_back(static_cast<std::uint8_t>(m.source % 128));
        }
        break;
    case Command::ExtInterrogate:
    case Command::ExtConnect:
    case Command::ExtTally:
    case Command::ExtConnected:
        address();
        word(out, m.destination);
        if (command != Command::ExtInterrogate) {
            word(out, m.source);
        }
        if (command == Command::ExtTally || command == Command::ExtConnected) {
            // An encoded extended tally is therefore 7 bytes after the command, a length decode
            // accepts for replies.
            out.push_back(0); // the status byte, reserved
        }
        break;
    case Command::TallyDumpRequest:
    case Command::ExtTallyDumpRequest:
        address();
        break;
    case Command::TallyDumpByte:
        address();
        // The count, then the first destination and the sources, in the order decode reads them.
        out.push_back(static_cast<std::uint8_t>(m.sources.size()));
        out.push_back(static_cast<std::uint8_t>(m.destination));
        for (int source : m.sources) {
            out.push_back(static_cast<std::uint8_t>(source));
        }
        break;
    case Command::TallyDumpWord:
    case Command::ExtTallyDump:
        address();
        out.push_back(static_cast<std::uint8_t>(m.sources.size()));
        word(out, m.destination);
        for (int source : m.sources) {
            word(out, source);
        }
        break;
    case Command::SourceNamesRequest:
    case Command::ExtSourceNamesRequest:
        address();
        // nameLengthCode cannot give -1 here, because carries has already checked it.
        out.push_back(static_cast<std::uint8_t>(nameLengthCode(m.nameLength)));
        break;
    case Command::DestinationNamesRequest:
    case Command::ExtDestinationNamesRequest:
        matrixOnly();
        out.push_back(static_cast<std::uint8_t>(nameLengthCode(m.nameLength)));
        break;
    case Command::SourceNames:
    case Command::ExtSourceNames:
        address();
        out.push_back(static_cast<std::uint8_t>(nameLengthCode(m.nameLength)));
        word(out, m.firstSource);
        names();
        break;
    case Command::DestinationNames:
    case Command::ExtDestinationNames:
        matrixOnly();
        out.push_back(static_cast<std::uint8_t>(nameLengthCode(m.nameLength)));
        word(out, m.destination);
        names();
        break;
    case Command::ProtectInterrogate:
    case Command::ProtectConnect:
    case Command::ProtectDisconnect:
    case Command::ProtectTally:
    case Command::ProtectConnected:
    case Command::ProtectDisconnected: {
        address();
        if (isProtectReport(command)) {
            out.push_back(static_cast<std::uint8_t>(m.protect));
        }
        const bool hasPanel = command != Command::ProtectInterrogate;
        // The same multiplier packing as a crosspoint, with panel / 128 in the low bits except on
        // an interrogate.
        out.push_back(static_cast<std::uint8_t>(((m.destination / 128) & 0x07) << 4 |
                                                (hasPanel ? (m.panel / 128) & 0x07 : 0)));
        out.push_back(static_cast<std::uint8_t>(m.destination % 128));
        if (hasPanel) {
            out.push_back(static_cast<std::uint8_t>(m.panel % 128));
        }
        break;
    }
    case Command::ExtProtectInterrogate:
    case Command::ExtProtectConnect:
    case Command::ExtProtectDisconnect:
    case Command::ExtProtectTally:
    case Command::ExtProtectConnected:
    case Command::ExtProtectDisconnected:
        address();
        if (isProtectReport(command)) {
            out.push_back(static_cast<std::uint8_t>(m.protect));
        }
        word(out, m.destination);
        if (command != Command::ExtProtectInterrogate) {
            // A panel word on every command but interrogate, matching the lengths decode expects.
            word(out, m.panel);
        }
        break;
    }
    return out;
}

} // namespace swp08

} // namespace zarn::host
