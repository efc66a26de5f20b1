// The router side: what control software gets from the studio's routers over each
// protocol, for good requests and bad ones, and what the studio's router becomes.
#include "../support/test_names.h"
#include "routers/codecs/swp08_codec.h"
#include "routers/side/serve_routers.h"
#include "routers/side/swp08_server.h"
#include "routers/side/videohub_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <optional>
#include <sstream>
#include <string>

using namespace zarn::host;

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::string bytes(const swp08::Bytes& data) {
    return std::string(data.begin(), data.end());
}

// Dereferences the encoder's result without a check, so every message built here must be one the
// encoder accepts. The framed bytes come back as text so they can be joined with other frames.
std::string frameOf(const swp08::Message& message) {
    return bytes(swp08::frame(*swp08::encode(message)));
}

// Destination and source default to 0, the first on the wire. Every other field keeps the Message
// default.
swp08::Message message(swp08::Command command, int destination = 0, int source = 0) {
    swp08::Message m;
    m.command = command;
    m.destination = destination;
    m.source = source;
    return m;
}

// One table row. The request is written once, and the answer is compared with everything the
// client receives after the greeting. So any extra bytes from the server fail the row as surely as
// missing ones.
struct ServerCase {
    const char* name;
    // "videohub" picks the Videohub server; any other text picks the SW-P-08 server.
    const char* protocol;
    std::string request;
    std::string answer;                      // what the client must get, after the greeting
    std::optional<int> sourceOfDestination1; // the studio's route after it; nothing: none
    // Who holds destination 1 locked before the request: another client, or the studio.
    const char* lockedBy = nullptr;
    const char* lockedAfter = nullptr; // and after it
};

// The panel says who asks or who holds the protect. The state stays None in requests and is set to
// Protected in the replies the table expects.
swp08::Message protect(swp08::Command command, int destination, int panel,
                       swp08::Protect state = swp08::Protect::None) {
    swp08::Message m = message(command, destination);
    m.panel = panel;
    m.protect = state;
    return m;
}

// Uses the same 8-character name length as the names requests built in the table, so request and
// reply agree.
swp08::Message namesMessage(swp08::Command command, std::vector<std::string> names) {
    swp08::Message m = message(command);
    m.nameLength = 8;
    m.names = std::move(names);
    return m;
}

// Each Videohub block, acknowledgements included, ends with an empty line.
const std::string ackVh = "ACK\n\n";
const std::string nakVh = "NAK\n\n";

// Rows are zero-based on the wire while the studio counts from 1. For example, Videohub "0 2" or
// SW-P-08 Connect(0, 2) puts source 3 on destination 1. That is why a take expects 3, while an
// untouched row keeps the starting route of source 1 and reads back as "0 0".
const ServerCase serverCases[] = {
    {"a ping", "videohub", "PING:\n\n", ackVh, 1},
    {"a take", "videohub", "VIDEO OUTPUT ROUTING:\n0 2\n\n",
     ackVh + "VIDEO OUTPUT ROUTING:\n0 2\n\n", 3},
    // The changes of one block are told together, as one block.
    {"a take of two outputs", "videohub", "VIDEO OUTPUT ROUTING:\n0 1\n1 0\n\n",
     ackVh + "VIDEO OUTPUT ROUTING:\n0 1\n1 0\n\n", 2},
    {"the router's last output and input", "videohub", "VIDEO OUTPUT ROUTING:\n1599 7\n\n",
     ackVh + "VIDEO OUTPUT ROUTING:\n1599 7\n\n", 1},
    {"a take of an output beyond the router", "videohub", "VIDEO OUTPUT ROUTING:\n1600 0\n\n",
     nakVh, 1},
    {"a take from an input beyond the router", "videohub", "VIDEO OUTPUT ROUTING:\n0 8\n\n", nakVh,
     1},
    {"a take beyond any int", "videohub", "VIDEO OUTPUT ROUTING:\n2147483647 0\n\n", nakVh, 1},
    {"a label of the longest length", "videohub",
     "INPUT LABELS:\n1 " + std::string(255, 'n') + "\n\n",
     ackVh + "INPUT LABELS:\n1 " + std::string(255, 'n') + "\n\n", 1},
    {"a label past the longest length", "videohub",
     "INPUT LABELS:\n1 " + std::string(256, 'n') + "\n\n", nakVh, 1},
    {"a label that is not UTF-8", "videohub", "INPUT LABELS:\n1 caf\xE9\n\n", nakVh, 1},
    // A line cannot carry CR or LF; the other control characters are refused as they come.
    {"a label holding a NUL", "videohub", std::string("INPUT LABELS:\n1 a") + '\0' + "b\n\n", nakVh,
     1},
    {"an output label holding DEL", "videohub", "OUTPUT LABELS:\n0 PGM\x7F\n\n", nakVh, 1},
    {"a good label beside one holding an escape", "videohub",
     "INPUT LABELS:\n1 Camera two\n2 \x1B[31mRED\n\n", nakVh, 1},
    {"a label in other scripts", "videohub", "INPUT LABELS:\n1 Caf\xC3\xA9 \xE6\x9D\xB1\n\n",
     ackVh + "INPUT LABELS:\n1 Caf\xC3\xA9 \xE6\x9D\xB1\n\n", 1},
    {"a take with a bad line", "videohub", "VIDEO OUTPUT ROUTING:\n0 x\n\n", nakVh, 1},
    {"the routing asked for", "videohub", "VIDEO OUTPUT ROUTING:\n\n",
     ackVh + "VIDEO OUTPUT ROUTING:\n0 0\n\n", 1},
    {"a label", "videohub", "INPUT LABELS:\n1 Camera two\n\n",
     ackVh + "INPUT LABELS:\n1 Camera two\n\n", 1},
    {"the label of the input on air", "videohub", "INPUT LABELS:\n0 Camera one\n\n",
     ackVh + "INPUT LABELS:\n0 Camera one\n\n", 1},
    {"a lock", "videohub", "VIDEO OUTPUT LOCKS:\n0 O\n\n", ackVh + "VIDEO OUTPUT LOCKS:\n0 O\n\n",
     1, nullptr, "videohub client"},
    {"a lock of an output another holds", "videohub", "VIDEO OUTPUT LOCKS:\n0 O\n\n", nakVh, 1,
     "SW-P-08 panel 7", "SW-P-08 panel 7"},
    {"an unlock of another's lock", "videohub", "VIDEO OUTPUT LOCKS:\n0 U\n\n", nakVh, 1,
     "SW-P-08 panel 7", "SW-P-08 panel 7"},
    {"another's lock broken", "videohub", "VIDEO OUTPUT LOCKS:\n0 F\n\n",
     ackVh + "VIDEO OUTPUT LOCKS:\n0 U\n\n", 1, "here", nullptr},
    {"a take of an output another holds", "videohub", "VIDEO OUTPUT ROUTING:\n1 1\n0 2\n\n", nakVh,
     1, "here", "here"},
    {"a lock of L, which a client cannot ask", "videohub", "VIDEO OUTPUT LOCKS:\n0 L\n\n", nakVh,
     1},
    {"an output label", "videohub", "OUTPUT LABELS:\n0 PGM A\n\n",
     ackVh + "OUTPUT LABELS:\n0 PGM A\n\n", 1},
    {"an unknown block", "videohub", "FRAME BUFFER ROUTING:\n0 1\n\n", nakVh, 1},
    {"a line too long", "videohub", "INPUT LABELS:\n0 " + std::string(5000, 'x') + "\n\nPING:\n\n",
     nakVh + ackVh, 1},
    {"an interrogate", "swp08", frameOf(message(swp08::Command::Interrogate)),
     bytes(swp08::ack()) + frameOf(message(swp08::Command::Tally, 0, 0)), 1},
    {"a connect", "swp08", frameOf(message(swp08::Command::Connect, 0, 2)),
     bytes(swp08::ack()) + frameOf(message(swp08::Command::Connected, 0, 2)), 3},
    {"a connect of the last destination and source", "swp08",
     frameOf(message(swp08::Command::ExtConnect, 1599, 7)),
     bytes(swp08::ack()) + frameOf(message(swp08::Command::ExtConnected, 1599, 7)), 1},
    {"a connect beyond the router", "swp08",
     frameOf(message(swp08::Command::ExtConnect, 0, 8)) +
         frameOf(message(swp08::Command::ExtConnect, 1600, 0)) +
         frameOf(message(swp08::Command::Interrogate)),
     bytes(swp08::ack()) + bytes(swp08::ack()) + bytes(swp08::ack()) +
         frameOf(message(swp08::Command::Tally, 0, 0)),
     1},
    {"a tally dump request", "swp08", frameOf(message(swp08::Command::TallyDumpRequest)),
     bytes(swp08::ack()) +
         [] {
             // Only destination 1 is routed in the fixture, so the dump carries a single entry:
             // source 0 on the wire.
             swp08::Message dump = message(swp08::Command::TallyDumpWord);
             dump.sources = {0};
             return frameOf(dump);
         }(),
     1},
    {"a source names request", "swp08",
     [] {
         // The request names the length of name it wants back, here the same 8 the reply uses.
         swp08::Message request = message(swp08::Command::SourceNamesRequest);
         request.nameLength = 8;
         return frameOf(request);
     }(),
     bytes(swp08::ack()) +
         [] {
             // These are the three names the fixture gives sources 1 to 3, in source order.
             swp08::Message names = message(swp08::Command::SourceNames);
             names.nameLength = 8;
             names.names = {"CAM 1", "CAM 2", "CAM 3"};
             return frameOf(names);
         }(),
     1},
    {"a destination names request", "swp08",
     [] {
         // Only destination 1 has a name ("PGM"), so the reply lists just that one.
         swp08::Message request = message(swp08::Command::DestinationNamesRequest);
         request.nameLength = 8;
         return frameOf(request);
     }(),
     bytes(swp08::ack()) + frameOf(namesMessage(swp08::Command::DestinationNames, {"PGM"})), 1},
    {"a protect", "swp08", frameOf(protect(swp08::Command::ProtectConnect, 0, 7)),
     bytes(swp08::ack()) +
         frameOf(protect(swp08::Command::ProtectConnected, 0, 7, swp08::Protect::Protected)),
     1, nullptr, "SW-P-08 panel 7"},
    {"a protect interrogate of another's protect", "swp08",
     frameOf(protect(swp08::Command::ProtectInterrogate, 0, 0)),
     bytes(swp08::ack()) +
         frameOf(protect(swp08::Command::ProtectTally, 0, 1023, swp08::Protect::Protected)),
     1, "here", "here"},
    {"an unprotect of another's protect", "swp08",
     frameOf(protect(swp08::Command::ProtectDisconnect, 0, 7)),
     bytes(swp08::ack()) +
         frameOf(protect(swp08::Command::ProtectTally, 0, 1023, swp08::Protect::Protected)),
     1, "here", "here"},
    {"an unprotect as the panel number another's protect is named by", "swp08",
     frameOf(protect(swp08::Command::ProtectDisconnect, 0, 7)),
     bytes(swp08::ack()) +
         frameOf(protect(swp08::Command::ProtectTally, 0, 1023, swp08::Protect::Protected)),
     1, "SW-P-08 panel 7", "SW-P-08 panel 7"},
    {"a connect to a destination another holds", "swp08",
     frameOf(message(swp08::Command::Connect, 0, 2)) +
         frameOf(message(swp08::Command::Interrogate)),
     bytes(swp08::ack()) + bytes(swp08::ack()) + frameOf(message(swp08::Command::Tally, 0, 0)), 1,
     "here", "here"},
    {"a wrong checksum", "swp08",
     [] {
         // A correctly framed Connect is built first, so only the checksum can be wrong.
         std::string frame = frameOf(message(swp08::Command::Connect, 0, 2));
         // Flipping the lowest bit of the third byte from the end breaks the checksum. The server
         // must then answer a lone NAK and leave the route at source 1.
         frame[frame.size() - 3] ^= 1;
         return frame;
     }(),
     bytes(swp08::nak()), 1},
    {"an unknown command", "swp08", std::string("\x10\x02\x55\x01\xAA\x10\x03"),
     bytes(swp08::ack()), 1},
    {"another matrix", "swp08",
     [] {
         // Matrix 3 is not the router the server serves. The connect is acknowledged but changes
         // nothing, and the interrogate after it proves this with Tally(0, 0).
         swp08::Message connect = message(swp08::Command::Connect, 0, 2);
         connect.matrix = 3;
         return frameOf(connect) + frameOf(message(swp08::Command::Interrogate));
     }(),
     bytes(swp08::ack()) + bytes(swp08::ack()) + frameOf(message(swp08::Command::Tally, 0, 0)), 1},
};

class RouterSide : public testing::TestWithParam<ServerCase> {};

// Each row builds the same studio, optionally locks destination 1, serves router 1 over one
// protocol on a loopback port, and plays the request through a real socket. It then checks the
// bytes, the route, the button's on-air state and the lock holder.
TEST_P(RouterSide, AnswersAsTheProtocolSaysAndChangesOnlyWhatIsAsked) {
    const ServerCase& c = GetParam();
    std::ostringstream out;
    Transcript transcript(out, Transcript::Format::Text, true);
    Studio studio(transcript);
    // A router of 1600 destinations and 8 sources: 1599 and 7 are the last valid numbers on the
    // wire, while 1600 and 8 are refused.
    studio.defineRouter(1, "Hub", RouterSize{1600, 8});
    // Source names are what the SW-P-08 source names reply lists. A falsy return means the naming
    // succeeded.
    for (int source = 1; source <= 3; ++source) {
        ASSERT_FALSE(studio.nameSource(1, source, "CAM " + std::to_string(source)));
    }
    // The starting route every row is measured against: destination 1 on source 1.
    ASSERT_FALSE(studio.route(1, 1, 1));
    ASSERT_FALSE(studio.nameDestination(1, 1, "PGM"));
    // The button of source 1 on destination 1: on air while the destination carries it,
    // under whatever name a client gives it.
    ASSERT_EQ(studio.loadModule("ry_source", RY_SOURCE_PATH).what(), "");
    ASSERT_EQ(studio.place("cam1", "ry_source", RY_SOURCE_DIR, "").what(), "");
    // Ties the button to router 1, destination 1, source 1, so it follows exactly the route the
    // rows change.
    for (const char* property :
         {"router_id=1", "destination_id=1", "source_id=1", "source_name=CAM 1"}) {
        studio.send("cam1", property);
    }
    // The holder name is one of the rows' own strings: "here" for the studio or "SW-P-08 panel 7"
    // for a protect from the other protocol.
    if (c.lockedBy != nullptr) {
        ASSERT_EQ(studio.lock(1, 1, LockChange::Lock, c.lockedBy).what(), "");
    }

    net::io_context io;
    // Port 0 lets the system pick a free port, so the client connects to server->port() instead.
    const tcp::endpoint loopback(net::ip::make_address("127.0.0.1"), 0);
    std::unique_ptr<RouterServer> server;
    if (std::string(c.protocol) == "videohub") {
        server = std::make_unique<VideohubServer>(io, studio, 1, loopback);
    } else {
        server = std::make_unique<Swp08Server>(io, studio, 1, loopback);
    }

    // A client that sends the request once the greeting is in (Videohub's dump ends with
    // the lock of output 1600; SW-P-08 has none), and reads until the answer is there.
    tcp::socket client(io);
    // Holds everything read, greeting included; the answer is cut out at the greeting offset
    // afterwards.
    std::string received;
    // Offset where the answer begins. It stays npos until the greeting has been seen and the
    // request sent.
    std::size_t greeting = std::string::npos;
    char buffer[4096];
    const bool videohub = std::string(c.protocol) == "videohub";
    // Re-arms itself after each read, because one read may return only part of the server's
    // output.
    std::function<void()> readMore = [&] {
        client.async_read_some(net::buffer(buffer), [&](boost::system::error_code error,
                                                        std::size_t size) {
            received.append(buffer, size);
            // Searches the whole text again on every read, since the last-lock line may be split
            // across reads. Once the greeting is set, the request is never sent again.
            if (greeting == std::string::npos && videohub) {
                // The dump ends with the lock of the last output (its blocks go in parts).
                const std::string lastLock = "\n1599 U\n\n";
                const std::size_t end = received.find(lastLock);
                if (end != std::string::npos) {
                    // The answer starts right after the empty line that ends the lock block.
                    greeting = end + lastLock.size();
                    net::async_write(client, net::buffer(c.request),
                                     [](boost::system::error_code, std::size_t) {});
                }
            }
            // Stops once the bytes after the greeting are at least as long as the expected answer,
            // or on any read error such as the server closing. Either way, io.stop() ends run_for
            // early.
            if (!error &&
                (greeting == std::string::npos || received.size() < greeting + c.answer.size())) {
                readMore();
            } else {
                io.stop();
            }
        });
    };
    client.async_connect(tcp::endpoint(loopback.address(), server->port()),
                         [&](boost::system::error_code error) {
                             ASSERT_FALSE(error);
                             // SW-P-08 sends no greeting, so the answer starts at offset 0 and the
                             // request goes out as soon as the connection is up.
                             if (!videohub) {
                                 greeting = 0;
                                 net::async_write(client, net::buffer(c.request),
                                                  [](boost::system::error_code, std::size_t) {});
                             }
                             readMore();
                         });
    // The ten seconds only bound a hang: a greeting that never arrives fails the next assertion
    // and prints whatever was received.
    io.run_for(std::chrono::seconds(10));
    ASSERT_NE(greeting, std::string::npos) << received;
    EXPECT_EQ(received.substr(greeting), c.answer);
    // routed gives an optional source, so rows expecting no route compare against an empty
    // optional.
    EXPECT_EQ(studio.routers().routed(1, 1), c.sourceOfDestination1);
    // The button reports on_air=1 only while destination 1 carries source 1. So a take away from
    // source 1 must turn it off.
    EXPECT_EQ(studio.send("cam1", "return=on_air"),
              std::string(c.sourceOfDestination1 == 1 ? "on_air=1" : "on_air=0"));
    const std::string* holder = studio.routers().lockHolder(1, 1);
    if (c.lockedAfter == nullptr) {
        // The streamed holder is evaluated only when the expectation fails, which is when holder
        // is non-null.
        EXPECT_EQ(holder, nullptr) << *holder;
    } else {
        ASSERT_NE(holder, nullptr);
        // rfind at position 0 only tests a prefix, so a holder name that merely begins with the
        // expected text passes.
        EXPECT_EQ(holder->rfind(c.lockedAfter, 0), 0u) << *holder;
    }
    // Stops the server before the io_context and studio it refers to go out of scope.
    server->stop();
}

INSTANTIATE_TEST_SUITE_P(Table, RouterSide, testing::ValuesIn(serverCases), NameOfCase());

// --videohub and --swp08 read their addresses as every address is read.
TEST(RouterSideSpecs, ReadEveryAddressForm) {
    std::string error;
    const auto loopback = parseRouterSide("videohub", "1:9990", error);
    ASSERT_TRUE(loopback) << error;
    EXPECT_EQ(loopback->host, "127.0.0.1");
    EXPECT_EQ(loopback->port, 9990);
    const auto v6 = parseRouterSide("swp08", "2@[::1]:0", error);
    ASSERT_TRUE(v6) << error;
    EXPECT_EQ(v6->device, 2);
    EXPECT_EQ(v6->host, "::1");
    const auto any = parseRouterSide("swp08", "3@0.0.0.0:8910", error);
    ASSERT_TRUE(any) << error;
    EXPECT_EQ(any->host, "0.0.0.0");
    // The rejects: a missing port, a non-number in either part, a negative device, an empty
    // address, a host name instead of an address, and unbracketed IPv6. Each must fail with the
    // same usage message.
    for (const char* bad : {"1", "1:abc", "x:1", "-1:1", "1@:1", "1@router.example:1", "1@::1:1"}) {
        EXPECT_FALSE(parseRouterSide("videohub", bad, error)) << bad;
        EXPECT_NE(error.find("wants DEVICE:PORT or DEVICE@ADDRESS:PORT"), std::string::npos);
    }
}

} // namespace
