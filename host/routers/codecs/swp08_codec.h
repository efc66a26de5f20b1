// The SW-P-08 router control protocol, as messages: the data of a frame (a command byte
// and its message) read and written. Pure: bytes in, messages out, and the bytes to send;
// no sockets. The frames around the data are swp08_frames.h's.
//
// Numbers on the wire count from 0 (destinations, sources, matrices and levels); the codec
// keeps them so. Standard messages carry numbers up to 1023 and matrices and levels up to
// 15; the extended forms (command + 0x80) up to 65535 and 255.
//
// Names are read by the length their message actually carries: its byte count and its
// count of names tell it, whatever its length code says (some routers send 8-character
// names in messages coded for 16); `codedNameLength` keeps what the code said.
#pragma once

#include "routers/codecs/swp08_frames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::host {

namespace swp08 {

// The commands this codec reads and writes.
enum class Command : std::uint8_t {
    Interrogate = 0x01,
    Connect = 0x02,
    Tally = 0x03,
    Connected = 0x04,
    TallyDumpRequest = 0x15,
    TallyDumpByte = 0x16,
    TallyDumpWord = 0x17,
    ProtectInterrogate = 0x0A,
    ProtectTally = 0x0B,
    ProtectConnect = 0x0C,
    ProtectConnected = 0x0D,
    ProtectDisconnect = 0x0E,
    ProtectDisconnected = 0x0F,
    SourceNamesRequest = 0x64,
    DestinationNamesRequest = 0x66,
    SourceNames = 0x6A,
    DestinationNames = 0x6B,
    ExtInterrogate = 0x81,
    ExtConnect = 0x82,
    ExtTally = 0x83,
    ExtConnected = 0x84,
    ExtProtectInterrogate = 0x8A,
    ExtProtectTally = 0x8B,
    ExtProtectConnect = 0x8C,
    ExtProtectConnected = 0x8D,
    ExtProtectDisconnect = 0x8E,
    ExtProtectDisconnected = 0x8F,
    ExtTallyDumpRequest = 0x95,
    ExtTallyDump = 0x97,
    ExtSourceNamesRequest = 0xE4,
    ExtDestinationNamesRequest = 0xE6,
    ExtSourceNames = 0xEA,
    ExtDestinationNames = 0xEB,
};

// A protect's state, in protect tallies and broadcasts.
enum class Protect : std::uint8_t { None = 0, Protected = 1, Override = 2, Oem = 3 };

struct Message {
    Command command = Command::Interrogate;
    int matrix = 0;
    int level = 0; // destination names have none: 0
    // Crosspoint and protect messages; a tally dump's and destination names' first.
    int destination = 0;
    int source = 0;           // connect, tally, connected
    std::vector<int> sources; // a tally dump: of consecutive destinations from `destination`
    int nameLength = 8;       // names: 4, 8, 12, 16 or 32 characters as written; as read, 1 to 32
    int codedNameLength = 8;  // as read: what the length code said (-1 for an unknown code)
    int firstSource = 0;      // source names
    std::vector<std::string> names;  // as sent, padding and all
    int panel = 0;                   // protects: the panel (control device) that holds it
    Protect protect = Protect::None; // protect tallies and broadcasts
};

// The message in a frame's data; nothing, with `error` set, for an unknown command or a
// message of the wrong length or with numbers out of range.
std::optional<Message> decode(const Bytes& data, std::string& error);
// Whether the protocol can carry the message at all: destinations, sources, panels and
// the first source from 0 to 65535 (0 to 191 in a byte tally dump), matrices and levels
// from 0 to 255, at most 255 sources or names, and a name length it has a code for.
bool carries(const Message& message);
// The data of a frame for the message; nothing for one the protocol cannot carry, which
// is never sent in another shape. A standard command whose numbers do not fit it is
// written in its extended form.
std::optional<Bytes> encode(const Message& message);

// Whether the command's messages carry names or ask for them.
bool carriesNames(Command command);

// The name lengths by their code in a message: 0 gives 4, 1 gives 8, 2 gives 12, 3 gives
// 16, 4 gives 32; -1 for another code.
int nameLengthOf(int code);
int nameLengthCode(int length);
// The most names of that length one message carries.
int namesPerMessage(int length);

// `name` without the blanks and NULs that pad it to its fixed length.
std::string trimmed(const std::string& name);

} // namespace swp08

} // namespace zarn::host
