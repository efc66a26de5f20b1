// The relay between zarn-host check and a test's process, as bytes: messages come back as
// they went, whatever way the bytes arrive; what is not a message stops the reader with
// what came; and the records a call carries come out as the records that went in, a
// control event's lying count and null texts included.
#include "check/relay_records.h"
#include "check/relay_wire.h"

#include <zarn_script_helper/record_builders.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zarn::host;

namespace {

// Covers what a wire format can lose: the smallest and largest 64-bit numbers, -1, an absent text
// next to an empty one, and a three-byte text whose middle byte is NUL. A reader that stopped at
// NUL would cut that text to "a".
RelayMessage sample() {
    return {RelayType::Call,
            {7, -1, INT64_MIN, INT64_MAX},
            {std::string("text"), std::nullopt, std::string(), std::string("a\0b", 3)}};
}

// The texts are compared as optionals. An absent text read back as empty, or the reverse, counts
// as a difference.
bool same(const RelayMessage& a, const RelayMessage& b) {
    return a.type == b.type && a.numbers == b.numbers && a.texts == b.texts;
}

TEST(RelayWire, MessagesComeBackAsTheyWentWhateverTheBytesArriveIn) {
    // Two frames sit back to back, and the second has no numbers and no texts. The reader must
    // find where the first ends rather than take the whole buffer as one message.
    const std::string frames = encodeRelay(sample()) + encodeRelay({RelayType::Reply, {}, {}});
    // Feeding one byte at a time splits the frames at every byte, three at a time splits them at
    // uneven places, and all at once does not split them at all.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, frames.size()}) {
        RelayReader reader;
        std::vector<RelayMessage> read;
        for (std::size_t at = 0; at < frames.size(); at += chunk) {
            // The last feed may be shorter than a chunk. With chunk 3 and a 10-byte stream, the
            // feed at offset 9 passes min(3, 1) = 1 byte.
            reader.feed(frames.data() + at, std::min(chunk, frames.size() - at));
            // Draining after every feed is needed because one feed can complete no message, one,
            // or both, as the single whole-stream feed does.
            while (std::optional<RelayMessage> message = reader.next()) {
                read.push_back(*message);
            }
        }
        ASSERT_EQ(read.size(), 2u) << "in chunks of " << chunk;
        EXPECT_TRUE(same(read[0], sample()));
        EXPECT_EQ(read[1].type, RelayType::Reply);
        EXPECT_TRUE(reader.error().empty());
        // No byte is left buffered once both messages are read.
        EXPECT_EQ(reader.pending(), 0u);
    }
}

// Builds a frame from a four-byte length, lowest byte first, followed by the body. A body of 300
// bytes (0x12C) gets the bytes 2C 01 00 00.
std::string frameOf(const std::string& body) {
    std::string frame;
    for (int i = 0; i < 4; ++i) {
        frame += static_cast<char>((body.size() >> (8 * i)) & 0xff);
    }
    return frame + body;
}

TEST(RelayWire, WhatIsNotAMessageStopsTheReaderSayingWhatCame) {
    // Drops the first four bytes of an encoded sample. The cases below cut or lengthen the rest,
    // and frameOf wraps it in a new length.
    const std::string good = encodeRelay(sample()).substr(4);
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"a type no side sends", frameOf(std::string("\x07\x00\x00", 3)), "not a message"},
        {"a line a module forged", "0 \n" + std::string(8, 'x'), "more than any message"},
        {"more numbers than any message has", frameOf(std::string("\x04\x41", 2)), "numbers"},
        {"numbers cut short", frameOf(good.substr(0, 12)), "numbers"},
        {"a text longer than its frame", frameOf(good.substr(0, good.size() - 1)), "texts"},
        {"a missing text with a length",
         frameOf(std::string("\x0b\x00\x01\x00\x01\x00\x00\x00", 8)), "texts"},
        {"bytes after the end", frameOf(good + "!"), "after its end"},
        {"a frame past the largest", std::string("\xff\xff\xff\x7f", 4), "more than any message"},
    };
    // Each case gets a reader of its own, so an error from one case cannot carry into the next.
    for (const auto& c : cases) {
        RelayReader reader;
        reader.feed(c.bytes.data(), c.bytes.size());
        // The last case feeds only four bytes and no body, yet next already fails. A length is
        // judged before its body is waited for.
        EXPECT_FALSE(reader.next()) << c.name;
        EXPECT_NE(reader.error().find(c.says), std::string::npos)
            << c.name << ": " << reader.error();
        // Nothing more is read once the stream is known to be wrong.
        const std::string more = encodeRelay(sample());
        // A whole, valid frame is fed after the error, and the check below shows that the reader
        // still yields nothing.
        reader.feed(more.data(), more.size());
        EXPECT_FALSE(reader.next()) << c.name;
    }
}

// `data` of `kind` sent as a call, and read back on the other side.
std::unique_ptr<CallData> across(int kind, void* data, std::int64_t givenBack = 0) {
    // The message starts as a call whose numbers are 1 and the kind; putCallData then fills it
    // from data and givenBack.
    RelayMessage message{RelayType::Call, {1, kind}, {}};
    putCallData(message, kind, data, givenBack);
    RelayReader reader;
    const std::string frame = encodeRelay(message);
    reader.feed(frame.data(), frame.size());
    const std::optional<RelayMessage> read = reader.next();
    std::string error;
    // If the stream yields no message, call stays null, and the expectation below reports it with
    // the error text.
    std::unique_ptr<CallData> call = read ? CallData::read(*read, 2, error) : nullptr;
    EXPECT_TRUE(call) << error;
    return call;
}

TEST(RelayRecords, ACallsRecordsArriveAsTheyWereMade) {
    OwnedRevertive revertive(3, -4, "SRC 12");
    const std::unique_ptr<CallData> sent = across(zarn_kind_revertive, revertive.record());
    // sent is kept in a named variable for as long as back, which comes from its word, is read.
    const auto* back = static_cast<const RevertiveRecord*>(sent->word());
    EXPECT_EQ(back->device, 3);
    EXPECT_EQ(back->index, -4);
    EXPECT_STREQ(back->text, "SRC 12");

    // A control event whose parsed command claims 1000 sub-parts and has null texts.
    OwnedParsedCommand parsed("button.a.b=released");
    // Copies the record and then corrupts two fields. The checks below show that the count of 1000
    // and the null value arrive unchanged, while command and subParts[1] still come from the real
    // parse. hasValue stays true even though value is null.
    ParsedCommand lying = parsed.record();
    lying.subPartCount = 1000;
    lying.value = nullptr;
    ControlEvent event{5, 6, nullptr, "Button", &lying};
    const std::unique_ptr<CallData> call = across(zarn_kind_control_event, &event);
    const auto* arrived = static_cast<const ControlEvent*>(call->word());
    EXPECT_EQ(arrived->panel, nullptr);
    EXPECT_STREQ(arrived->control, "Button");
    ASSERT_NE(arrived->event, nullptr);
    EXPECT_EQ(arrived->event->subPartCount, 1000);
    EXPECT_EQ(arrived->event->value, nullptr);
    EXPECT_STREQ(arrived->event->command, "button");
    EXPECT_STREQ(arrived->event->subParts[1], "b");
    EXPECT_TRUE(arrived->event->hasValue);

    // A control event with no parsed command must arrive with a null event, not an empty one.
    ControlEvent bare{0, 0, "1", "Button", nullptr};
    EXPECT_EQ(
        static_cast<const ControlEvent*>(across(zarn_kind_control_event, &bare)->word())->event,
        nullptr);

    // For a timer the word is an integer in pointer form. -3 comes back as the same bits, so the
    // word is carried as a value and never followed.
    EXPECT_EQ(across(zarn_kind_timer, reinterpret_cast<void*>(std::intptr_t{-3}))->word(),
              reinterpret_cast<void*>(std::intptr_t{-3}));
    char reply[] = "reply";
    // For a give-back, the number passed as givenBack, 0x1234, is what pointer() returns.
    const std::unique_ptr<CallData> givenBack = across(zarn_kind_give_back, reply, 0x1234);
    EXPECT_EQ(givenBack->shape(), CallShape::GiveBack);
    EXPECT_EQ(givenBack->pointer(), 0x1234);
    // A null record pointer arrives as null.
    EXPECT_EQ(across(zarn_kind_revertive, nullptr)->word(), nullptr);
    char word[] = "a data word";
    // A character array sent under kind 9 arrives as the same string.
    EXPECT_STREQ(static_cast<const char*>(across(9, word)->word()), "a data word");
}

TEST(RelayRecords, ACallThatDescribesNoRecordIsRefused) {
    std::string error;
    const RelayMessage noText{
        RelayType::Call, {1, 3, static_cast<std::int64_t>(CallShape::Text)}, {}};
    // The Text shape with no text to go with it is refused.
    EXPECT_FALSE(CallData::read(noText, 2, error));
    const RelayMessage oddShape{RelayType::Call, {1, 3, 99}, {}};
    // Shape 99 is none the reader accepts.
    EXPECT_FALSE(CallData::read(oddShape, 2, error));
    const RelayMessage fewTexts{
        RelayType::Call, {1, 2, static_cast<std::int64_t>(CallShape::Event), 0, 0, 1, 3, 1}, {"1"}};
    // The numbers describe a control event, but only one text comes with them. The refusal names
    // the control event.
    EXPECT_FALSE(CallData::read(fewTexts, 2, error));
    EXPECT_NE(error.find("control event"), std::string::npos);
}

} // namespace
