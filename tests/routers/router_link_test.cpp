// Router links against routers that misbehave: a fake router on 127.0.0.1 sends what a
// case gives it and answers as the case says, and the link must report each fault, keep
// going or reconnect, and never hand the studio a wrong route or name.
#include "../support/test_names.h"
#include "routers/codecs/swp08_codec.h"
#include "routers/codecs/videohub_codec.h"
#include "routers/links/link_loop.h"
#include "routers/links/videohub_link.h"
#include "studio/studio.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zarn::host;

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// What a studio would hear.
struct HeardEvents : RouterLinkEvents {
    // Keeps the monitoring count of the last link-up only, while `ups` and `sizes` gain one entry
    // per link-up, so a link that comes up twice shows two of each.
    void linkUp(int, const std::string& what, RouterSize size, int monitoring) override {
        ups.push_back(what);
        sizes.push_back(size);
        monitors = monitoring;
    }
    // Each away is kept in order; the accept-and-close test counts these to check that five failed
    // connections give a single away.
    void linkAway(int, const std::string& why) override { aways.push_back(why); }
    // Reports merge into what came before: a later name for the same source replaces the earlier
    // one, and sources it leaves out keep theirs, so the case tables compare the union of every
    // report.
    void reportedNames(int, const std::map<int, std::string>& given) override {
        for (const auto& [source, name] : given) {
            names[source] = name;
        }
    }
    // Routes are keyed by destination to source, both one-based as the link reports them: a
    // greeting line "0 1" under VIDEO OUTPUT ROUTING ends up here as {1, 2}. Nothing is ever
    // removed.
    void reportedRoutes(int, const std::map<int, int>& given) override {
        for (const auto& [destination, source] : given) {
            routes[destination] = source;
        }
    }
    void reportedDestinationNames(int, const std::map<int, std::string>& given) override {
        for (const auto& [destination, name] : given) {
            destinationNames[destination] = name;
        }
    }
    // An empty holder means the lock is gone, so {3, "x"} followed by {3, ""} leaves no entry for
    // destination 3.
    void reportedLocks(int, const std::map<int, std::string>& given) override {
        for (const auto& [destination, holder] : given) {
            if (holder.empty()) {
                locks.erase(destination);
            } else {
                locks[destination] = holder;
            }
        }
    }
    void linkProblem(int, const std::string& what) override { problems.push_back(what); }

    // A substring match over every problem, so a case need give only a telling part of the
    // message.
    bool problemWith(const std::string& text) const {
        for (const std::string& problem : problems) {
            if (problem.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // The text shown when an expectation fails: all ups, then all aways, then all problems,
    // grouped by kind rather than in the order they came.
    std::string all() const {
        std::string text;
        for (const std::string& up : ups) {
            text += "up: " + up + "\n";
        }
        for (const std::string& away : aways) {
            text += "away: " + away + "\n";
        }
        for (const std::string& problem : problems) {
            text += "problem: " + problem + "\n";
        }
        return text;
    }

    std::vector<std::string> ups;
    std::vector<RouterSize> sizes;
    std::vector<std::string> aways;
    std::vector<std::string> problems;
    // Source number to name, one-based: videohub input 0 labelled "CAM 1" is kept as {1, "CAM 1"}.
    std::map<int, std::string> names;
    std::map<int, int> routes;
    std::map<int, std::string> destinationNames;
    std::map<int, std::string> locks;
    // Stays 0 until some link-up reports a count.
    int monitors = 0;
};

// How a fake router answers what the link sends.
enum class Answer {
    Nothing, // it reads and never answers
    Ack,     // an ACK for every block or frame
    Nak,     // a NAK for every one
};

// A router on 127.0.0.1 that sends `greeting` to each connection, answers as told, and
// then, if told, closes the connection.
class FakeRouter {
public:
    // Binding to port 0 lets the system pick a free port, which port() reads back; accept() is
    // armed here, but nothing is accepted until the io_context runs.
    FakeRouter(net::io_context& io, std::string protocol, std::string greeting, Answer answer,
               bool closeAfterGreeting)
        : acceptor_(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)),
          protocol_(std::move(protocol)), greeting_(std::move(greeting)), answer_(answer),
          close_(closeAfterGreeting) {
        accept();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    // Counts every accepted socket, including those closed right after the greeting, so a count
    // above 1 shows that the link connected again.
    int connections() const { return connections_; }
    // What the link sent that was whole: blocks or frames, as text.
    const std::vector<std::string>& heard() const { return heard_; }

private:
    // Shared by the handlers of one connection, which keep it alive; each connection has its own
    // readers, so a block cut short on one connection never mixes with the next. Only the reader
    // for `protocol_` is fed.
    struct Connection {
        explicit Connection(tcp::socket s) : socket(std::move(s)) {}
        tcp::socket socket;
        char buffer[4096];
        videohub::BlockReader blocks;
        swp08::FrameReader frames;
    };

    // The greeting is written whole before the connection is either closed or read, so a link that
    // closes after the greeting sees all of it and then the end of the stream. Any accept error
    // ends the accepting for good.
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error) {
                return;
            }
            ++connections_;
            socket.set_option(tcp::no_delay(true), error);
            auto connection = std::make_shared<Connection>(std::move(socket));
            // An empty greeting writes nothing, and the handler then closes or reads at once.
            net::async_write(connection->socket, net::buffer(greeting_),
                             [this, connection](boost::system::error_code, std::size_t) {
                                 if (close_) {
                                     connection->socket.close();
                                 } else {
                                     read(connection);
                                 }
                             });
            // Re-armed before the write completes, so a link that reconnects is served while an
            // earlier connection is still open.
            accept();
        });
    }

    // Re-armed after every chunk until an error, end of stream included, ends the loop; the
    // connection is freed once no handler holds it. Answers go per whole item, so a chunk holding
    // three blocks gets three ACKs in a single write.
    void read(const std::shared_ptr<Connection>& connection) {
        connection->socket.async_read_some(
            net::buffer(connection->buffer),
            [this, connection](boost::system::error_code error, std::size_t size) {
                if (error) {
                    return;
                }
                std::string answers;
                if (protocol_ == "videohub") {
                    for (const auto& item : connection->blocks.feed({connection->buffer, size})) {
                        // The block header, e.g. "VIDEO OUTPUT ROUTING"; the take test counts
                        // these to see a take arrive.
                        heard_.push_back(item.block.header);
                        answers += answer_ == Answer::Ack   ? videohub::ack()
                                   : answer_ == Answer::Nak ? videohub::nak()
                                                            : "";
                    }
                } else {
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(connection->buffer);
                    for (const auto& item : connection->frames.feed(bytes, size)) {
                        // ACKs and NAKs the link sends back, and anything malformed, are recorded
                        // but never answered.
                        if (item.kind != swp08::FrameReader::Item::Kind::Frame) {
                            heard_.push_back(
                                item.kind == swp08::FrameReader::Item::Kind::Ack   ? "ACK"
                                : item.kind == swp08::FrameReader::Item::Kind::Nak ? "NAK"
                                                                                   : "error");
                            continue;
                        }
                        // A whole frame is recorded as "frame " followed by its first data byte,
                        // and is answered unless the answer is Nothing.
                        heard_.push_back("frame " + std::to_string(item.data.at(0)));
                        const swp08::Bytes token =
                            answer_ == Answer::Nak ? swp08::nak() : swp08::ack();
                        if (answer_ != Answer::Nothing) {
                            answers.append(token.begin(), token.end());
                        }
                    }
                }
                // The answers are moved into a shared string that the write handler holds, so the
                // buffer outlives the write; reading resumes without waiting for the write to
                // finish, and write errors are ignored.
                if (!answers.empty()) {
                    auto text = std::make_shared<std::string>(std::move(answers));
                    net::async_write(connection->socket, net::buffer(*text),
                                     [text](boost::system::error_code, std::size_t) {});
                }
                read(connection);
            });
    }

    // Declared first, so it is built before the members the constructor fills after it.
    tcp::acceptor acceptor_;
    std::string protocol_;
    std::string greeting_;
    Answer answer_;
    bool close_;
    int connections_ = 0;
    // Grows across every connection, never cleared.
    std::vector<std::string> heard_;
};

// Short waits, so that a case that waits for a time-out takes little of it.
LinkTimings quick() {
    LinkTimings timings;
    timings.connect = std::chrono::milliseconds(1000);
    timings.state = std::chrono::milliseconds(400);
    timings.answer = std::chrono::milliseconds(300);
    timings.resend = std::chrono::milliseconds(40);
    timings.tries = 3;
    timings.quiet = std::chrono::milliseconds(60);
    timings.firstRetry = std::chrono::milliseconds(50);
    timings.lastRetry = std::chrono::milliseconds(200);
    return timings;
}

// The range constructor takes its length from the bytes, so zero bytes are kept.
std::string text(const swp08::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// encode's result is dereferenced, so only messages it can encode may be passed.
std::string swp08Frame(const swp08::Message& message) {
    return text(swp08::frame(*swp08::encode(message)));
}

// Destinations on the wire are zero-based: dumpOf(0, {1, 0}) says destination 0 has source 1 and
// destination 1 has source 0, which the link reports as {1, 2} and {2, 1}.
swp08::Message dumpOf(int firstDestination, std::vector<int> sources) {
    swp08::Message message;
    message.command = swp08::Command::TallyDumpWord;
    message.destination = firstDestination;
    message.sources = std::move(sources);
    return message;
}

// Names are given 8 characters long; a padded "CAM 1   " comes out of the whole-dump case as "CAM
// 1".
swp08::Message namesOf(int first, std::vector<std::string> names) {
    swp08::Message message;
    message.command = swp08::Command::SourceNames;
    message.nameLength = 8;
    message.firstSource = first;
    message.names = std::move(names);
    return message;
}

// Two inputs and two outputs, so output 5 or input 9 in a case lies beyond the router.
const std::string device2x2 = "VIDEOHUB DEVICE:\nDevice present: true\nModel name: Fake\n"
                              "Video inputs: 2\nVideo outputs: 2\n\n";

// One row of the fault table: `closes` makes the fake router close after the greeting, and the
// maps are everything HeardEvents must hold once the link has settled.
struct LinkCase {
    const char* name;
    const char* protocol;
    std::string greeting;
    Answer answer;
    bool closes;
    // What must come of it.
    bool up;
    // A problem, or when not up the reason it is away; "" for none, or for any reason (a
    // connection closed under the link is ended by the peer or reset, as the system has it).
    const char* reported;
    std::map<int, int> routes;
    std::map<int, std::string> names;
    std::map<int, std::string> destinationNames = {};
    std::map<int, std::string> locks = {};
};

// Built from namesOf and then given the destination command, with the first destination in
// `destination`; `firstSource` stays 0.
swp08::Message destinationNamesOf(int first, std::vector<std::string> names) {
    swp08::Message message = namesOf(0, std::move(names));
    message.command = swp08::Command::DestinationNames;
    message.destination = first;
    return message;
}

// Always a protect; the table expects ProtectTally on destination 0 with panel 1 to read "here",
// and ProtectConnected on destination 2 with panel 9 to read "SW-P-08 panel 9".
swp08::Message protectOf(swp08::Command command, int destination, int panel) {
    swp08::Message message;
    message.command = command;
    message.destination = destination;
    message.panel = panel;
    message.protect = swp08::Protect::Protected;
    return message;
}

// A names message whose length code says 16 while its names are 8 characters long.
std::string namesCodedFor16(int first, std::vector<std::string> names) {
    // The code for 16 replaces the byte at index 2 before framing, so the frame is still well
    // formed and only the length code disagrees with the names.
    swp08::Bytes data = *swp08::encode(namesOf(first, std::move(names)));
    data[2] = static_cast<std::uint8_t>(swp08::nameLengthCode(16));
    return text(swp08::frame(data));
}

// One monitoring output after two outputs: monitoring output 0 is reported as destination 3, as
// the monitoring cases expect.
const std::string monitoringDevice = "VIDEOHUB DEVICE:\nDevice present: true\nModel name: Fake\n"
                                     "Video inputs: 2\nVideo outputs: 2\n"
                                     "Video monitoring outputs: 1\n\n";

const LinkCase linkCases[] = {
    {"a whole videohub dump",
     "videohub",
     device2x2 + "INPUT LABELS:\n0 CAM 1\n1 CAM 2\n\nVIDEO OUTPUT ROUTING:\n0 1\n1 0\n\n",
     Answer::Ack,
     false,
     true,
     "",
     {{1, 2}, {2, 1}},
     {{1, "CAM 1"}, {2, "CAM 2"}}},
    {"routes and labels beyond the router's size",
     "videohub",
     device2x2 + "INPUT LABELS:\n0 CAM 1\n7 GHOST\n\nVIDEO OUTPUT ROUTING:\n0 1\n5 0\n1 9\n\n",
     Answer::Ack,
     false,
     true,
     "beyond the router's",
     {{1, 2}},
     {{1, "CAM 1"}}},
    {"a label that is not UTF-8",
     "videohub",
     device2x2 + "INPUT LABELS:\n0 caf\xE9\n\nVIDEO OUTPUT ROUTING:\n\n",
     Answer::Ack,
     false,
     true,
     "is not UTF-8",
     {},
     {{1, "caf\xEF\xBF\xBD"}}},
    {"a 1 MB label block",
     "videohub",
     device2x2 + "INPUT LABELS:\n" + std::string(1 << 20, 'x') +
         "\n\nINPUT LABELS:\n0 CAM 1\n\nVIDEO OUTPUT ROUTING:\n0 0\n\n",
     Answer::Ack,
     false,
     true,
     "a line of more than",
     {{1, 1}},
     {{1, "CAM 1"}}},
    {"unknown blocks and lines",
     "videohub",
     device2x2 + "FRAME LABELS:\n0 x\n\nINPUT LABELS:\n0 A\nnonsense\n\nVIDEO OUTPUT ROUTING:\n"
                 "0 1\n\n",
     Answer::Ack,
     false,
     true,
     "not understood: \"nonsense\"",
     {{1, 2}},
     {{1, "A"}}},
    {"no device",
     "videohub",
     "VIDEOHUB DEVICE:\nDevice present: false\n\n",
     Answer::Ack,
     false,
     false,
     "reports no device",
     {},
     {}},
    {"a videohub that never answers",
     "videohub",
     "",
     Answer::Nothing,
     false,
     false,
     "sent no device, input labels and routing within",
     {},
     {}},
    {"a videohub that closes mid-block",
     "videohub",
     device2x2 + "VIDEO OUTPUT ROUTING:\n0 1\n",
     Answer::Nothing,
     true,
     false,
     "",
     {},
     {}},
    {"videohub output labels and locks",
     "videohub",
     device2x2 + "INPUT LABELS:\n0 CAM 1\n\nOUTPUT LABELS:\n0 PGM\n1 PVW\n7 GHOST\n\n"
                 "VIDEO OUTPUT LOCKS:\n0 O\n1 L\n\nVIDEO OUTPUT ROUTING:\n0 0\n\n",
     Answer::Ack,
     false,
     true,
     "the label of output 7 is beyond the router's 2 outputs",
     {{1, 1}},
     {{1, "CAM 1"}},
     {{1, "PGM"}, {2, "PVW"}},
     {{1, "here"}, {2, "another client of the router"}}},
    {"videohub monitoring outputs after the outputs",
     "videohub",
     monitoringDevice +
         "INPUT LABELS:\n0 CAM 1\n\nVIDEO OUTPUT ROUTING:\n0 0\n\n"
         "MONITORING OUTPUT LABELS:\n0 MON\n\n"
         "VIDEO MONITORING OUTPUT ROUTING:\n0 1\n\nMONITORING OUTPUT LOCKS:\n0 L\n\n",
     Answer::Ack,
     false,
     true,
     "",
     {{1, 1}, {3, 2}},
     {{1, "CAM 1"}},
     {{3, "MON"}},
     {{3, "another client of the router"}}},
    {"videohub monitoring labels spelled MONITOR",
     "videohub",
     monitoringDevice +
         "INPUT LABELS:\n\nVIDEO OUTPUT ROUTING:\n\nMONITOR OUTPUT LABELS:\n0 MON\n\n",
     Answer::Ack,
     false,
     true,
     "spells \"MONITOR OUTPUT LABELS\" where the protocol has \"MONITORING OUTPUT LABELS\"",
     {},
     {},
     {{3, "MON"}}},
    {"videohub headers in other letters",
     "videohub",
     device2x2 + "Input Labels:\n0 CAM 1\n\nVideo Output Routing:\n0 1\n\n",
     Answer::Ack,
     false,
     true,
     "spells \"Video Output Routing\" where the protocol has \"VIDEO OUTPUT ROUTING\"",
     {{1, 2}},
     {{1, "CAM 1"}}},
    {"a whole swp08 dump",
     "swp08",
     swp08Frame(dumpOf(0, {1, 0})) + swp08Frame(namesOf(0, {"CAM 1   ", "CAM 2"})),
     Answer::Ack,
     false,
     true,
     "",
     {{1, 2}, {2, 1}},
     {{1, "CAM 1"}, {2, "CAM 2"}}},
    {"a wrong checksum",
     "swp08",
     [] {
         // One bit of the byte three from the end is flipped, which the case expects the link to
         // NAK.
         std::string frame = swp08Frame(dumpOf(0, {1}));
         frame[frame.size() - 3] ^= 1;
         // The good dump that follows puts source 2 on destination 4, reported as {5, 3}, so the
         // link kept going after the bad frame.
         return frame + swp08Frame(dumpOf(4, {2}));
     }(),
     Answer::Ack,
     false,
     true,
     "answered with NAK: 10 02",
     {{5, 3}},
     {}},
    {"a doubled DLE at the end",
     "swp08",
     swp08Frame(dumpOf(0, {1})) + std::string("\x10\x02\x03\x00\x10\x10", 6),
     Answer::Nothing,
     true,
     false,
     "",
     {},
     {}},
    {"an unknown command",
     "swp08",
     "\x10\x02\x55\x01\xAA\x10\x03" + swp08Frame(dumpOf(0, {1})),
     Answer::Ack,
     false,
     true,
     "an unknown command 85",
     {{1, 2}},
     {}},
    {"swp08 destination names and protects",
     "swp08",
     swp08Frame(dumpOf(0, {1, 0, 1})) + swp08Frame(destinationNamesOf(0, {"PGM", "PVW"})) +
         swp08Frame(protectOf(swp08::Command::ProtectTally, 0, 1)) +
         swp08Frame(protectOf(swp08::Command::ProtectConnected, 2, 9)),
     Answer::Ack,
     false,
     true,
     "",
     {{1, 2}, {2, 1}, {3, 2}},
     {},
     {{1, "PGM"}, {2, "PVW"}},
     {{1, "here"}, {3, "SW-P-08 panel 9"}}},
    {"swp08 names of 8 characters coded for 16",
     "swp08",
     swp08Frame(dumpOf(0, {0})) + namesCodedFor16(0, {"CAM 1", "CAM 2"}) +
         namesCodedFor16(2, {"CAM 3"}),
     Answer::Ack,
     false,
     true,
     "names are 8 characters long in messages whose length code says 16",
     {{1, 1}},
     {{1, "CAM 1"}, {2, "CAM 2"}, {3, "CAM 3"}}},
    {"swp08 source names given as another level's",
     "swp08",
     [] {
         // The message's level is zero-based and the link's text is one-based: level 3 here is
         // reported as "level 4's".
         swp08::Message names = namesOf(0, {"CAM 1", "CAM 2"});
         names.level = 3;
         return swp08Frame(dumpOf(0, {1})) + swp08Frame(names);
     }(),
     Answer::Ack,
     false,
     true,
     "gives source names as level 4's, where level 1 asked",
     {{1, 2}},
     {{1, "CAM 1"}, {2, "CAM 2"}}},
    {"a tally of another level of the same matrix",
     "swp08",
     [] {
         // A dump and a CONNECTED on level 1 are both passed over without a problem; only
         // dumpOf(1, {1}) on the asked level counts, giving destination 2 source 2.
         swp08::Message other = dumpOf(0, {3});
         other.level = 1;
         swp08::Message connected;
         connected.command = swp08::Command::Connected;
         connected.level = 1;
         connected.destination = 1;
         connected.source = 5;
         return swp08Frame(other) + swp08Frame(connected) + swp08Frame(dumpOf(1, {1}));
     }(),
     Answer::Ack,
     false,
     true,
     "",
     {{2, 2}},
     {}},
    {"a router of another matrix",
     "swp08",
     [] {
         // Matrix 1 is not the linked one, so only the second dump counts, giving {2, 2}.
         swp08::Message other = dumpOf(0, {3});
         other.matrix = 1;
         return swp08Frame(other) + swp08Frame(dumpOf(1, {1}));
     }(),
     Answer::Ack,
     false,
     true,
     "",
     {{2, 2}},
     {}},
    {"an swp08 router that never ACKs",
     "swp08",
     "",
     Answer::Nothing,
     false,
     false,
     "no ACK after 3 sendings of the tally dump request",
     {},
     {}},
    {"an swp08 router that NAKs everything",
     "swp08",
     "",
     Answer::Nak,
     false,
     false,
     "no ACK after 3 sendings",
     {},
     {}},
};

class RouterLinkFaults : public testing::TestWithParam<LinkCase> {};

// Settled means the link has left Connecting, within 20 s.
TEST_P(RouterLinkFaults, AreReportedAndNeverGiveAWrongRoute) {
    const LinkCase& c = GetParam();
    net::io_context io;
    FakeRouter router(io, c.protocol, c.greeting, c.answer, c.closes);
    HeardEvents heard;
    LinkLoop links(io, heard, quick());
    RouterLinkSpec spec{c.protocol, "127.0.0.1", router.port(), 1, 1, std::nullopt};
    // An empty what() means the link was accepted.
    ASSERT_EQ(links.link(1, spec).what(), "");

    const auto settled = [&] {
        const LinkStatus status = links.status(1);
        return status.state != LinkStatus::State::Connecting;
    };
    // pump runs the io_context until the predicate holds or the time is up, and says which.
    ASSERT_TRUE(links.pump(std::chrono::seconds(20), settled)) << heard.all();
    const LinkStatus status = links.status(1);
    if (c.up) {
        EXPECT_EQ(status.state, LinkStatus::State::Up) << heard.all();
        // With an empty `reported` an up link must have no problems at all; for an away link,
        // find("") matches at 0, so any reason passes.
        if (*c.reported != '\0') {
            EXPECT_TRUE(heard.problemWith(c.reported)) << heard.all();
        } else {
            EXPECT_TRUE(heard.problems.empty()) << heard.all();
        }
    } else {
        EXPECT_EQ(status.state, LinkStatus::State::Away) << heard.all();
        EXPECT_NE(status.why.find(c.reported), std::string::npos) << heard.all();
        // Away, the link tries again; a router without its device is waited for.
        const bool noDevice = std::string(c.reported).find("no device") != std::string::npos;
        if (!noDevice) {
            // A second accepted connection shows that the link tried again after it went away.
            EXPECT_TRUE(links.pump(std::chrono::seconds(20), [&] {
                return router.connections() > 1;
            })) << heard.all();
        }
    }
    // HeardEvents keeps every key ever reported, so any route, name or lock outside the case that
    // was not later replaced fails here.
    EXPECT_EQ(heard.routes, c.routes) << heard.all();
    EXPECT_EQ(heard.names, c.names) << heard.all();
    EXPECT_EQ(heard.destinationNames, c.destinationNames) << heard.all();
    EXPECT_EQ(heard.locks, c.locks) << heard.all();
    // Stopped while the io_context and the fake router still exist.
    links.stop();
}

INSTANTIATE_TEST_SUITE_P(Table, RouterLinkFaults, testing::ValuesIn(linkCases), NameOfCase());

// The link ACKs every frame the router sends, and NAKs the one with a wrong checksum.
TEST(Swp08Link, AcksEveryFrameAndNaksABadOne) {
    // The same one-bit flip as the wrong-checksum case, sent after a good frame, so exactly one
    // ACK and one NAK are due.
    std::string bad = swp08Frame(dumpOf(0, {1}));
    bad[bad.size() - 3] ^= 1;
    net::io_context io;
    FakeRouter router(io, "swp08", swp08Frame(dumpOf(0, {1})) + bad, Answer::Ack, false);
    HeardEvents heard;
    LinkLoop links(io, heard, quick());
    ASSERT_EQ(links.link(1, {"swp08", "127.0.0.1", router.port(), 1, 1, std::nullopt}).what(), "");
    // Counts exact entries, so "ACK" never matches "frame ..." or "error".
    const auto count = [&](const std::string& what) {
        return std::count(router.heard().begin(), router.heard().end(), what);
    };
    EXPECT_TRUE(
        links.pump(std::chrono::seconds(10), [&] { return count("ACK") + count("NAK") >= 2; }));
    EXPECT_EQ(count("ACK"), 1);
    EXPECT_EQ(count("NAK"), 1);
    links.stop();
}

// A take goes out as the protocol's own message and changes nothing by itself: the
// route is the router's to report.
TEST(RouterLinks, ATakeIsSentAndChangesNothingUntilTheRouterSaysSo) {
    net::io_context io;
    FakeRouter router(io, "videohub",
                      device2x2 + "INPUT LABELS:\n0 A\n\nVIDEO OUTPUT ROUTING:\n0 0\n\n",
                      Answer::Ack, false);
    HeardEvents heard;
    LinkLoop links(io, heard, quick());
    ASSERT_EQ(links.link(1, {"videohub", "127.0.0.1", router.port(), 1, 1, std::nullopt}).what(),
              "");
    ASSERT_TRUE(links.pump(std::chrono::seconds(10),
                           [&] { return links.status(1).state == LinkStatus::State::Up; }));
    // Arguments are device, destination and source, one-based; output 3 of a router with 2 is
    // refused before anything is sent.
    EXPECT_EQ(links.take(1, 2, 2).what(), "");
    EXPECT_NE(links.take(1, 3, 1).what(), "") << "output 3 of a router with 2";
    EXPECT_TRUE(links.pump(std::chrono::seconds(10), [&] {
        return std::count(router.heard().begin(), router.heard().end(), "VIDEO OUTPUT ROUTING");
    }));
    // The fake never reports the new route, so the greeting's "0 0" is still all there is.
    EXPECT_EQ(heard.routes, (std::map<int, int>{{1, 1}}));
    // Device 2 has no link.
    EXPECT_NE(links.take(2, 1, 1).what(), "") << "a device without a link";
    links.stop();
}

// A salvo whose router takes its takes and never confirms them: once its wait is over,
// every waiting take has failed and the firing is over, said so.
TEST(RouterLinks, ASalvoItsRouterNeverConfirmsFailsAfterItsWait) {
    net::io_context io;
    // Both outputs start on input 0, and the salvo asks for source 2 on both, which this fake
    // never confirms.
    FakeRouter router(io, "videohub",
                      device2x2 + "INPUT LABELS:\n0 A\n\nVIDEO OUTPUT ROUTING:\n0 0\n1 0\n\n",
                      Answer::Ack, false);
    std::ostringstream out;
    Transcript transcript(out, Transcript::Format::Text, true);
    Studio studio(transcript);
    LinkLoop links(io, studio.linkEvents(), quick());
    studio.useLinks(&links);
    studio.defineRouter(1, "Fake", RouterSize{2, 2});
    ASSERT_EQ(links.link(1, {"videohub", "127.0.0.1", router.port(), 1, 1, std::nullopt}).what(),
              "");
    ASSERT_TRUE(links.pump(std::chrono::seconds(10),
                           [&] { return links.status(1).state == LinkStatus::State::Up; }));
    // Two takes on device 1: destinations 1 and 2, each to source 2.
    ASSERT_EQ(studio.defineSalvo("both", {{1, 1, 2}, {1, 2, 2}}).what(), "");
    int id = 0;
    ASSERT_EQ(studio.fire("both", id).what(), "");
    const auto over = [&] {
        const SalvoFiring* firing = studio.state().salvos.firing(id);
        return firing != nullptr && firing->over();
    };
    EXPECT_FALSE(over()) << "it waits for the router";
    // salvoWait plus a 5 s margin, so the predicate turns true only once the salvo's own wait has
    // run out.
    EXPECT_TRUE(links.pump(Studio::salvoWait + std::chrono::seconds(5), over));
    const SalvoFiring* firing = studio.state().salvos.firing(id);
    ASSERT_NE(firing, nullptr);
    EXPECT_EQ(firing->failed.size(), 2u);
    EXPECT_EQ(firing->outcome().rfind("2 of 2 takes failed", 0), 0u) << firing->outcome();
    EXPECT_NE(firing->outcome().find("not confirmed within 5000 ms"), std::string::npos);
    // `links` is declared after `studio` and so is destroyed first; the studio is given nullptr
    // before that.
    studio.useLinks(nullptr);
    links.stop();
}

// A name a linked router reports that no name may be (a control character in it) is passed
// over, with one warning for the report that says why; the router's other names are taken,
// and the link stays up.
TEST(RouterLinks, PassOverANameWithAControlCharacterAndSaySoOnce) {
    struct Case {
        const char* protocol;
        std::string greeting;
    };
    // The literals are split because a hex escape takes every hex digit after it, so "\x7F1" would
    // be one character; the sized std::string keeps the zero byte that would end a literal.
    const Case cases[] = {
        {"videohub", device2x2 +
                         "INPUT LABELS:\n0 CAM\x7F"
                         "1\n1 CAM 2\n\n"
                         "OUTPUT LABELS:\n0 \x01PGM\n1 PVW\n\nVIDEO OUTPUT ROUTING:\n0 0\n\n"},
        {"swp08", swp08Frame(dumpOf(0, {0})) +
                      swp08Frame(namesOf(0, {"CAM\x1B"
                                             "1",
                                             "CAM 2"})) +
                      swp08Frame(destinationNamesOf(0, {std::string("P\0GM", 4), "PVW"}))},
    };
    for (const Case& c : cases) {
        net::io_context io;
        FakeRouter router(io, c.protocol, c.greeting, Answer::Ack, false);
        std::ostringstream out;
        Transcript transcript(out, Transcript::Format::Text, true);
        Studio studio(transcript);
        LinkLoop links(io, studio.linkEvents(), quick());
        studio.useLinks(&links);
        studio.defineRouter(1, "Fake", RouterSize{2, 2});
        ASSERT_EQ(
            links.link(1, {c.protocol, "127.0.0.1", router.port(), 1, 1, std::nullopt}).what(), "");
        const Routers& routers = studio.routers();
        // Names 2 arriving shows that each report was taken, while names 1, with control
        // characters, are passed over and stay null.
        EXPECT_TRUE(links.pump(std::chrono::seconds(10), [&] {
            return routers.sourceName(1, 2) != nullptr && routers.destinationName(1, 2) != nullptr;
        })) << out.str();
        EXPECT_EQ(links.status(1).state, LinkStatus::State::Up) << out.str();
        EXPECT_EQ(*routers.sourceName(1, 2), "CAM 2");
        EXPECT_EQ(*routers.destinationName(1, 2), "PVW");
        EXPECT_EQ(routers.sourceName(1, 1), nullptr) << c.protocol;
        EXPECT_EQ(routers.destinationName(1, 1), nullptr) << c.protocol;
        for (const char* what : {"source", "destination"}) {
            const std::string warning =
                std::string("the router reported 1 ") + what +
                " names the studio cannot take, passed over (the first: a " + what +
                " name may not hold control characters)";
            const std::string all = out.str();
            const std::size_t first = all.find(warning);
            EXPECT_NE(first, std::string::npos) << all;
            // Searching again from just past the first match finds any second copy of the warning.
            EXPECT_EQ(all.find(warning, first + 1), std::string::npos) << "said once\n" << all;
        }
        studio.useLinks(nullptr);
        links.stop();
    }
}

// The waits between tries: each twice the last up to the cap, and short again only after
// a connection that stayed up.
TEST(LinkBackoff, DoublesUpToItsCapAndStartsAgainOnlyAfterALinkThatStayed) {
    using std::chrono::milliseconds;
    LinkTimings timings;
    timings.firstRetry = milliseconds(250);
    timings.lastRetry = milliseconds(4000);
    timings.stable = milliseconds(5000);
    Backoff backoff(timings);
    std::vector<long> waits;
    // Each take gives the current wait and doubles the next, held at the 4000 ms cap: 250, 500,
    // 1000, 2000, 4000, 4000, 4000.
    for (int i = 0; i < 7; ++i) {
        waits.push_back(static_cast<long>(backoff.take().count()));
    }
    EXPECT_EQ(waits, (std::vector<long>{250, 500, 1000, 2000, 4000, 4000, 4000}));
    // 1 s is under the 5 s `stable`, so the wait stays at the cap.
    backoff.ended(std::chrono::seconds(1)); // a connection that went soon
    EXPECT_EQ(backoff.next(), milliseconds(4000));
    // 5 s reaches `stable`, so the wait starts again from 250 ms.
    backoff.ended(std::chrono::seconds(5)); // one that stayed
    EXPECT_EQ(backoff.next(), milliseconds(250));
}

// A router that accepts and closes at once is tried less and less often, up to the cap,
// and the link says once that it is away, not at every try.
TEST(RouterLinks, ARouterThatAcceptsAndClosesIsTriedLessOftenAndAwayOnce) {
    net::io_context io;
    FakeRouter router(io, "videohub", "", Answer::Nothing, true);
    HeardEvents heard;
    const LinkTimings timings = quick();
    VideohubLink link(io, 1, {"videohub", "127.0.0.1", router.port(), 1, 1, std::nullopt}, heard,
                      timings);
    link.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Runs the io_context in 100 ms slices until five connections; with quick() the retries are
    // 50, 100, 200 and 200 ms, well within 20 s.
    while (router.connections() < 5 && std::chrono::steady_clock::now() < deadline) {
        io.run_one_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(router.connections(), 5);
    // After four failed tries the wait has reached `lastRetry` and grows no further.
    EXPECT_EQ(link.nextRetry(), timings.lastRetry) << "grown to the cap, and no further";
    // Five connections that each ended at once still give a single away.
    EXPECT_EQ(heard.aways.size(), 1u) << heard.all();
    link.stop();
}

} // namespace
