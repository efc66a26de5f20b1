// The SW-P-08 codec: the worked examples of the protocol's documents byte for byte, round
// trips of every message, and a table of frames that are no frame.
#include "../support/test_names.h"
#include "routers/codecs/swp08_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zarn::host;

namespace {

using swp08::Bytes;
using swp08::Command;
using swp08::FrameReader;
using swp08::Message;
using testing::ElementsAre;

// Each call gets a fresh reader, so no bytes held back from one call reach the next. It returns
// the tokens, frames and errors that these bytes alone give.
std::vector<FrameReader::Item> read(const Bytes& bytes) {
    FrameReader reader;
    return reader.feed(bytes.data(), bytes.size());
}

// This uses EXPECT rather than ASSERT, so a message that fails to decode is reported with the
// codec's error text. A default Message comes back, and the caller's own checks then fail on it.
Message decoded(const Bytes& data) {
    std::string error;
    const std::optional<Message> message = swp08::decode(data, error);
    EXPECT_TRUE(message) << error;
    return message.value_or(Message{});
}

TEST(Swp08Codec, WritesTheDocumentsExamplesByteForByte) {
    Message connect;
    connect.command = Command::Connect;
    connect.level = 1;
    connect.destination = 200;
    connect.source = 16;
    // The checksum is the two's complement of the sum of the data and the byte count:
    // 0x02+0x01+0x10+0x48+0x10+0x05 = 0x70, and 0x100 − 0x70 = 0x90. Each 0x10 in the data goes
    // out doubled, and the count 0x05 counts it once.
    EXPECT_EQ(
        swp08::frame(*swp08::encode(connect)),
        (Bytes{0x10, 0x02, 0x02, 0x01, 0x10, 0x10, 0x48, 0x10, 0x10, 0x05, 0x90, 0x10, 0x03}));
    // Destination 16, source 3: a DLE in the data, then ETX's byte: scanned in pairs.
    connect.level = 0;
    connect.destination = 16;
    connect.source = 3;
    const Bytes wire = swp08::frame(*swp08::encode(connect));
    EXPECT_EQ(wire,
              (Bytes{0x10, 0x02, 0x02, 0x00, 0x00, 0x10, 0x10, 0x03, 0x05, 0xE6, 0x10, 0x03}));
    // Reading the frame back shows that the doubled 0x10 before 0x03 is kept as data and does not
    // end the frame: one frame, with destination 16.
    const auto items = read(wire);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(decoded(items[0].data).destination, 16);
    // Extended connect, matrix 0 level 2, destination 1500, source 2000.
    Message wide;
    wide.command = Command::Connect; // written in its extended form: 1500 does not fit
    wide.level = 2;
    wide.destination = 1500;
    wide.source = 2000;
    // 1500 and 2000 appear high byte first, as 0x05 0xDC (5×256+220) and 0x07 0xD0 (7×256+208).
    // The command byte 0x82 marks the extended form.
    EXPECT_EQ(swp08::frame(*swp08::encode(wide)), (Bytes{0x10, 0x02, 0x82, 0x00, 0x02, 0x05, 0xDC,
                                                         0x07, 0xD0, 0x07, 0xBD, 0x10, 0x03}));
}

TEST(Swp08Codec, ReadsTheDocumentsReplies) {
    // Tally, matrix 1 level 1, destination 1, source 153.
    const auto items = read({0x10, 0x02, 0x03, 0x11, 0x01, 0x01, 0x19, 0x05, 0xCC, 0x10, 0x03});
    ASSERT_EQ(items.size(), 1u);
    const Message tally = decoded(items[0].data);
    EXPECT_EQ(tally.command, Command::Tally);
    EXPECT_EQ(tally.matrix, 1);
    EXPECT_EQ(tally.level, 1);
    EXPECT_EQ(tally.destination, 1);
    EXPECT_EQ(tally.source, 153);
}

TEST(Swp08Codec, RoundTripsEveryMessage) {
    // Builds a message with only the common fields set. The dump, name and protect fields are
    // added afterwards, for the commands that carry them.
    const auto with = [](Command command, int matrix, int level, int destination, int source) {
        Message m;
        m.command = command;
        m.matrix = matrix;
        m.level = level;
        m.destination = destination;
        m.source = source;
        return m;
    };
    // Values sit at the edges of each form: 1023 and 15 in standard commands, 65535 and 40000 in
    // an extended one.
    std::vector<Message> messages = {
        with(Command::Interrogate, 3, 4, 1023, 0),
        with(Command::Connect, 15, 15, 0, 1023),
        with(Command::Tally, 0, 0, 640, 7),
        with(Command::Connected, 1, 2, 3, 4),
        with(Command::ExtConnected, 200, 3, 65535, 40000),
        with(Command::ExtInterrogate, 0, 0, 5000, 0),
        with(Command::TallyDumpRequest, 2, 1, 0, 0),
        with(Command::ExtTallyDumpRequest, 20, 1, 0, 0),
    };
    Message dump = with(Command::ExtTallyDump, 0, 1, 1000, 0);
    dump.sources = {1, 2, 1500, 0};
    messages.push_back(dump);
    Message words = with(Command::TallyDumpWord, 0, 1, 10, 0);
    words.sources = {3, 700};
    messages.push_back(words);
    Message bytes = with(Command::TallyDumpByte, 0, 0, 5, 0);
    bytes.sources = {1, 2, 3};
    messages.push_back(bytes);
    Message names = with(Command::SourceNames, 0, 0, 0, 0);
    names.nameLength = 8;
    names.firstSource = 300;
    // The second name is longer than nameLength and the third is empty; both must survive the
    // round trip as checked below.
    names.names = {"CAM 1", "A name longer than eight", ""};
    messages.push_back(names);
    Message request = with(Command::ExtSourceNamesRequest, 0, 0, 0, 0);
    request.nameLength = 12;
    messages.push_back(request);
    Message destinations = with(Command::ExtDestinationNames, 20, 0, 2000, 0);
    destinations.nameLength = 8;
    destinations.names = {"PGM", "PVW"};
    messages.push_back(destinations);
    Message askDestinations = with(Command::DestinationNamesRequest, 3, 0, 0, 0);
    askDestinations.nameLength = 16;
    messages.push_back(askDestinations);
    // Each protect command goes out with panel 1000, except ProtectInterrogate, which gets 0.
    // Every command but ProtectTally gets Protect::None, and the loop below expects these same
    // values back.
    for (Command command : {Command::ProtectTally, Command::ProtectConnect,
                            Command::ExtProtectDisconnected, Command::ProtectInterrogate}) {
        Message protect = with(command, 1, 2, 900, 0);
        protect.panel = command == Command::ProtectInterrogate ? 0 : 1000;
        protect.protect =
            command == Command::ProtectTally ? swp08::Protect::Oem : swp08::Protect::None;
        messages.push_back(protect);
    }
    for (const Message& m : messages) {
        // Each message passes through encode, frame, a reader and decode, so escaping and framing
        // are crossed as well as the codec itself.
        const auto items = read(swp08::frame(*swp08::encode(m)));
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(items[0].kind, FrameReader::Item::Kind::Frame);
        const Message back = decoded(items[0].data);
        EXPECT_EQ(back.matrix, m.matrix);
        EXPECT_EQ(back.level, m.level);
        EXPECT_EQ(back.destination, m.destination);
        EXPECT_EQ(back.source, m.source);
        EXPECT_EQ(back.sources, m.sources);
        EXPECT_EQ(back.nameLength, m.nameLength);
        EXPECT_EQ(back.firstSource, m.firstSource);
        EXPECT_EQ(back.panel, m.panel);
        EXPECT_EQ(back.protect, m.protect);
        ASSERT_EQ(back.names.size(), m.names.size());
        for (std::size_t i = 0; i < m.names.size(); ++i) {
            // Every message with names here uses nameLength 8, so each name is expected cut to its
            // first 8 characters. For example, "A name longer than eight" becomes "A name l", and
            // the empty name stays empty.
            EXPECT_EQ(swp08::trimmed(back.names[i]), m.names[i].substr(0, 8));
        }
    }
}

// Where the standard form ends and the extended one begins: 1023 is the last number a
// standard message carries, 15 the last matrix and level; one more is written extended,
// never wrapped into the standard form's bits.
struct FormCase {
    const char* name;
    Command command;
    int matrix, level, destination, source, panel;
    std::uint8_t written; // the command byte it goes out as
};

// In the rows that have both forms, the extended command byte is the standard one plus 0x80:
// 0x02/0x82, 0x03/0x83, 0x04/0x84, 0x0C/0x8C.
const FormCase formCases[] = {
    {"destination 1023", Command::Connect, 0, 0, 1023, 0, 0, 0x02},
    {"destination 1024", Command::Connect, 0, 0, 1024, 0, 0, 0x82},
    {"source 1023", Command::Tally, 0, 0, 0, 1023, 0, 0x03},
    {"source 1024", Command::Tally, 0, 0, 0, 1024, 0, 0x83},
    {"interrogate of destination 1024", Command::Interrogate, 0, 0, 1024, 0, 0, 0x81},
    {"matrix 15", Command::Connected, 15, 0, 1, 1, 0, 0x04},
    {"matrix 16", Command::Connected, 16, 0, 1, 1, 0, 0x84},
    {"level 16", Command::Connected, 0, 16, 1, 1, 0, 0x84},
    {"protect of destination 1023 by panel 1023", Command::ProtectConnect, 0, 0, 1023, 0, 1023,
     0x0C},
    {"protect of destination 1024", Command::ProtectConnect, 0, 0, 1024, 0, 1, 0x8C},
    {"protect by panel 1024", Command::ProtectTally, 0, 0, 5, 0, 1024, 0x8B},
};

class Swp08Forms : public testing::TestWithParam<FormCase> {};

TEST_P(Swp08Forms, GoStandardUpTo1023AndExtendedBeyond) {
    const FormCase& c = GetParam();
    Message m;
    m.command = c.command;
    m.matrix = c.matrix;
    m.level = c.level;
    m.destination = c.destination;
    m.source = c.source;
    m.panel = c.panel;
    // encode alone picks the form from the values; the test sets them and then reads which command
    // byte came out.
    const std::optional<Bytes> data = swp08::encode(m);
    ASSERT_TRUE(data);
    // Without framing, byte 0 of the encoded data is the command byte.
    EXPECT_EQ(data->at(0), c.written);
    // The chosen form must decode to the same numbers, panel included, on either side of 1023.
    const Message back = decoded(*data);
    EXPECT_EQ(back.matrix, c.matrix);
    EXPECT_EQ(back.level, c.level);
    EXPECT_EQ(back.destination, c.destination);
    EXPECT_EQ(back.source, c.source);
    EXPECT_EQ(back.panel, c.panel);
}

INSTANTIATE_TEST_SUITE_P(Table, Swp08Forms, testing::ValuesIn(formCases), NameOfCase());

// Names are read by the length their message carries: 8-character names in a message
// whose length code says 16 are read as 8, and the code is kept to be told of.
TEST(Swp08Codec, ReadsNamesByTheLengthTheyCarry) {
    Message names;
    names.command = Command::SourceNames;
    names.nameLength = 8;
    names.names = {"CAM 1", "CAM 2"};
    Bytes data = *swp08::encode(names);
    // Byte 2 holds the length code here. Two names of 8 characters give 16 name bytes, so a length
    // of 8 fits and is taken, while the code's 16 would need 32 bytes.
    data[2] = static_cast<std::uint8_t>(swp08::nameLengthCode(16));
    const Message read = decoded(data);
    // nameLength is the length the names were read by; codedNameLength is the one the message
    // claimed.
    EXPECT_EQ(read.nameLength, 8);
    EXPECT_EQ(read.codedNameLength, 16);
    ASSERT_EQ(read.names.size(), 2u);
    EXPECT_EQ(swp08::trimmed(read.names[1]), "CAM 2");
    std::string error;
    data.pop_back(); // 15 bytes for two names: no length fits
    EXPECT_FALSE(swp08::decode(data, error));
    // The error gives the number of names and the number of bytes it could not split between them.
    EXPECT_EQ(error, "names of the wrong length: 2 names in 15 bytes");
}

TEST(Swp08Codec, ReadsFramesInAnyPiecesAndTokensAnywhere) {
    Message connected;
    connected.command = Command::Connected;
    connected.destination = 16;
    connected.source = 16;
    // The 0x55 gives no item of its own, as the expected kinds below show.
    Bytes stream = {0x55, 0x10, 0x06}; // noise, then an ACK
    const Bytes one = swp08::frame(*swp08::encode(connected));
    stream.insert(stream.end(), one.begin(), one.end());
    stream.insert(stream.end(), {0x10, 0x15});
    stream.insert(stream.end(), one.begin(), one.end());
    // Every piece size from one byte to the whole stream is tried. This crosses every split point,
    // including the one between the two bytes of a DLE pair, so the reader must keep its partial
    // state across feeds.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        FrameReader reader;
        std::vector<FrameReader::Item::Kind> kinds;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t size = std::min(piece, stream.size() - at);
            for (const auto& item : reader.feed(stream.data() + at, size)) {
                kinds.push_back(item.kind);
            }
        }
        EXPECT_THAT(kinds,
                    ElementsAre(FrameReader::Item::Kind::Ack, FrameReader::Item::Kind::Frame,
                                FrameReader::Item::Kind::Nak, FrameReader::Item::Kind::Frame))
            << "in pieces of " << piece;
    }
}

struct BadFrame {
    const char* name;
    Bytes bytes;
    const char* error;
};

// With a count of 4, the right checksum for 0x01 0x11 0x00 0x01 is 0x100 − 0x17 = 0xE9, so 0xEA is
// wrong. The count-5 frame also fails its checksum (0x100 − 0x18 = 0xE8), yet the expected error
// is the byte count.
const BadFrame badFrames[] = {
    {"wrong checksum",
     {0x10, 0x02, 0x01, 0x11, 0x00, 0x01, 0x04, 0xEA, 0x10, 0x03},
     "a wrong checksum"},
    {"wrong byte count",
     {0x10, 0x02, 0x01, 0x11, 0x00, 0x01, 0x05, 0xE9, 0x10, 0x03},
     "a byte count of 5 for 4 data bytes"},
    {"a DLE before something else",
     {0x10, 0x02, 0x01, 0x10, 0x07, 0x10, 0x03},
     "a DLE followed by 7"},
    {"a frame inside a frame",
     {0x10, 0x02, 0x01, 0x10, 0x02, 0x00, 0x00, 0x10, 0x03},
     "a frame started inside another"},
    {"no byte count", {0x10, 0x02, 0x01, 0x10, 0x03}, "a frame too short"},
};

class Swp08BadFrames : public testing::TestWithParam<BadFrame> {};

TEST_P(Swp08BadFrames, AreReportedWithTheBytesSeen) {
    const auto items = read(GetParam().bytes);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].kind, FrameReader::Item::Kind::Error);
    // rfind(text, 0) == 0 holds only when the error starts with the expected text, so the reader
    // may add detail after it.
    EXPECT_EQ(items[0].error.rfind(GetParam().error, 0), 0u) << items[0].error;
    // The error item also carries the bytes the reader had taken in before it gave up.
    EXPECT_FALSE(items[0].seen.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Swp08BadFrames, testing::ValuesIn(badFrames), NameOfCase());

TEST(Swp08Codec, RefusesOversizedFramesAndMessagesItCannotRead) {
    Bytes big = {0x10, 0x02};
    // The 300 data bytes contain no 0x10, so the frame is well formed apart from its size, which
    // is over the 255 the reader takes.
    big.insert(big.end(), 300, 0x01);
    big.insert(big.end(), {0x10, 0x03});
    const auto items = read(big);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].error, "a frame of more than 255 data bytes");
    std::string error;
    // 0x55 is 85, the number the error text gives.
    EXPECT_FALSE(swp08::decode({0x55, 1, 2}, error));
    EXPECT_EQ(error, "an unknown command 85");
    // A Connect of only three bytes is too short to decode and is refused.
    EXPECT_FALSE(swp08::decode({0x02, 0x00, 0x00}, error));
    EXPECT_FALSE(swp08::decode({0x17, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01}, error))
        << "a word dump whose count does not match";
    // Empty data is refused as well.
    EXPECT_FALSE(swp08::decode({}, error));
    // A frame cut at every byte gives nothing, and no crash.
    Message connect;
    connect.command = Command::Connect;
    connect.destination = 16;
    const Bytes whole = swp08::frame(*swp08::encode(connect));
    // cut runs from 0 to size − 2, so every proper prefix is fed. The closing 0x03 never arrives,
    // so no frame completes and no error is reported.
    for (std::size_t cut = 0; cut + 1 < whole.size(); ++cut) {
        FrameReader reader;
        const auto some = reader.feed(whole.data(), cut);
        EXPECT_TRUE(some.empty()) << cut;
    }
}

} // namespace
