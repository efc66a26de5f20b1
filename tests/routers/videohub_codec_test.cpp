// The Videohub codec: the document's dump read back, blocks in any pieces and with CRLF,
// and what it does with lines and blocks it cannot use.
#include "routers/codecs/videohub_codec.h"
#include "routers/codecs/videohub_requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zarn::host;

namespace {

using testing::ElementsAre;
using testing::Pair;

// An item that is not a block fails the test with its error and is left out, so callers receive
// only blocks.
std::vector<videohub::Block> blocks(const std::string& text) {
    videohub::BlockReader reader;
    std::vector<videohub::Block> out;
    for (const auto& item : reader.feed(text)) {
        EXPECT_TRUE(item.isBlock) << item.error;
        if (item.isBlock) {
            out.push_back(item.block);
        }
    }
    return out;
}

TEST(VideohubCodec, ReadsADumpBackInAnyPieces) {
    // The dump writes six blocks, which are read back and checked below.
    const std::string dump = videohub::dump({"Test hub",
                                             2,
                                             3,
                                             {{0, "CAM 1"}, {1, "Two words"}},
                                             {{0, "Out"}},
                                             {{0, 1}, {2, 0}},
                                             {{1, 'L'}, {2, 'O'}}});
    // Piece sizes are 1, 8, 15 and so on up to the dump's size, so lines and blocks are split at
    // many different points.
    for (std::size_t piece = 1; piece <= dump.size(); piece += 7) {
        videohub::BlockReader reader;
        std::vector<videohub::Message> messages;
        for (std::size_t at = 0; at < dump.size(); at += piece) {
            for (const auto& item : reader.feed(std::string_view(dump).substr(at, piece))) {
                messages.push_back(videohub::interpret(item.block));
            }
        }
        ASSERT_EQ(messages.size(), 6u) << "in pieces of " << piece;
        EXPECT_EQ(messages[0].version, "2.3");
        EXPECT_EQ(messages[1].inputs, 2);
        EXPECT_EQ(messages[1].outputs, 3);
        EXPECT_THAT(messages[2].labels, ElementsAre(Pair(0, "CAM 1"), Pair(1, "Two words")));
        EXPECT_EQ(messages[3].kind, videohub::Message::Kind::OutputLabels);
        EXPECT_THAT(messages[4].routes, ElementsAre(Pair(0, 1), Pair(2, 0)));
        // Locks were given only for outputs 1 and 2, yet output 0 comes back as 'U'. The dump
        // writes a lock for each of the 3 outputs; routes, by contrast, come back only as given.
        EXPECT_THAT(messages[5].locks, ElementsAre(Pair(0, 'U'), Pair(1, 'L'), Pair(2, 'O')));
    }
}

TEST(VideohubCodec, TakesCrlfStrayBlankLinesAndUnknownBlocks) {
    // Leading blank lines give no block, CRLF ends a line as LF does, and an empty line ends a
    // block.
    const auto read = blocks("\n\nACK\r\n\r\nCONFIGURATION:\r\nTake Mode: false\r\n\r\n"
                             "VIDEO OUTPUT ROUTING:\n7 2\nseven two\n8\n\n");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(videohub::interpret(read[0]).kind, videohub::Message::Kind::Ack);
    // The CONFIGURATION block is read as a block but interpreted as Other.
    EXPECT_EQ(videohub::interpret(read[1]).kind, videohub::Message::Kind::Other);
    const videohub::Message routing = videohub::interpret(read[2]);
    EXPECT_THAT(routing.routes, ElementsAre(Pair(7, 2)));
    // Lines that do not parse go to badLines while the good ones are used. Here one line has words
    // instead of numbers, and the other has an output with no input.
    EXPECT_THAT(routing.badLines, ElementsAre("seven two", "8"));
    // The writer ends each block with an empty line, which is what the reader waits for.
    EXPECT_EQ(videohub::routes({{7, 2}}), "VIDEO OUTPUT ROUTING:\n7 2\n\n");
}

TEST(VideohubCodec, KeepsLabelsAsTheyAreAndEmptyOnes) {
    const auto read =
        blocks("INPUT LABELS:\n0  two blanks\n1 \n2 caf\xc3\xa9\n3 \xff\xfe\nx y\n\n");
    ASSERT_EQ(read.size(), 1u);
    const videohub::Message labels = videohub::interpret(read[0]);
    // A label is everything after the first space, kept byte for byte. A second space stays in the
    // label, "1 " gives an empty label, and non-UTF-8 bytes are not changed.
    EXPECT_THAT(labels.labels, ElementsAre(Pair(0, " two blanks"), Pair(1, ""),
                                           Pair(2, "caf\xc3\xa9"), Pair(3, "\xff\xfe")));
    EXPECT_THAT(labels.badLines, ElementsAre("x y"));
    // A newline inside a label is written as a space, so it cannot end the line or the block
    // early.
    EXPECT_EQ(videohub::labels("INPUT LABELS", {{4, "a\nb"}}), "INPUT LABELS:\n4 a b\n\n");
}

TEST(VideohubCodec, SkipsWhatIsTooLongAndGoesOn) {
    videohub::BlockReader reader;
    // A line of 5000 bytes, then a good block.
    std::string text = "INPUT LABELS:\n0 " + std::string(5000, 'x') + "\n1 fine\n\nPING:\n\n";
    const auto items = reader.feed(text);
    // The long line costs its whole block, so "1 fine" never comes out: one error, then the next
    // block.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].isBlock);
    EXPECT_EQ(items[0].error, "a line of more than 4096 bytes");
    EXPECT_EQ(videohub::interpret(items[1].block).kind, videohub::Message::Kind::Ping);
    // A block of over 1 MiB in lines of fine length.
    std::string big = "INPUT LABELS:\n";
    // The loop runs until the block is more than 100 bytes over 1 << 20 = 1048576. Each line is
    // about 105 bytes, well under the line limit.
    for (int i = 0; big.size() < (1u << 20) + 100; ++i) {
        big += std::to_string(i) + " " + std::string(100, 'y') + "\n";
    }
    // The same reader is used after the first error, to show it recovers.
    const auto more = reader.feed(big + "\nACK\n\n");
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].error, "a block of more than 1048576 bytes");
    EXPECT_EQ(videohub::interpret(more[1].block).kind, videohub::Message::Kind::Ack);
    // A block cut short, then the connection starts again.
    EXPECT_TRUE(reader.feed("VIDEO OUTPUT ROUTING:\n1 2\n").empty());
    // reset drops the unfinished routing block, so the NAK block is read on its own.
    reader.reset();
    EXPECT_EQ(reader.feed("NAK\n\n").size(), 1u);
}

// The request reader holds every number a client sends to the router's size itself, so
// that nothing past it reaches the router side (which checks again): a router of 16
// outputs and 8 inputs, numbered from 0 on the wire.
TEST(VideohubRequests, HoldsEveryNumberToTheRoutersSize) {
    using Kind = videohub::Request::Kind;
    // There are 16 outputs numbered 0 to 15 and 8 inputs numbered 0 to 7. Each pair of cases tries
    // the last number allowed and then the first one past it.
    const RouterBounds bounds{16, 8};
    const struct {
        const char* block;
        Kind kind;
    } cases[] = {
        {"VIDEO OUTPUT ROUTING:\n15 7\n\n", Kind::Takes},
        {"VIDEO OUTPUT ROUTING:\n16 0\n\n", Kind::Refused},
        {"VIDEO OUTPUT ROUTING:\n0 8\n\n", Kind::Refused},
        {"VIDEO OUTPUT ROUTING:\n0 0\n2147483647 0\n\n", Kind::Refused},
        {"INPUT LABELS:\n7 CAM\n\n", Kind::Names},
        {"INPUT LABELS:\n8 CAM\n\n", Kind::Refused},
        {"OUTPUT LABELS:\n15 PGM\n\n", Kind::DestinationNames},
        {"OUTPUT LABELS:\n16 PGM\n\n", Kind::Refused},
        {"VIDEO OUTPUT LOCKS:\n15 O\n\n", Kind::Locks},
        {"VIDEO OUTPUT LOCKS:\n16 O\n\n", Kind::Refused},
    };
    // Each block gets a fresh reader. The 2147483647 row shows that one out-of-range line refuses
    // the whole block, even though its "0 0" line is within bounds.
    for (const auto& c : cases) {
        videohub::RequestReader reader;
        const std::vector<videohub::Request> requests = reader.feed(c.block, bounds);
        ASSERT_EQ(requests.size(), 1u) << c.block;
        EXPECT_EQ(requests[0].kind, c.kind) << c.block;
    }
}

} // namespace
