// zarn-host serve against hostile peers on 127.0.0.1, each a row of the table: who the
// peer is (a page of another site, a page of ours, a control panel on the router side, a
// router zarn-host links to, the machine itself), what it sends, and what must hold. After
// every row the host is alive, its memory stays under a bound, and a calm page that came
// first still answers a ping: a liveness check with a generous deadline, not a timing
// figure. Every wait is bounded.
#include "../support/child_process.h"
#include "../support/test_names.h"
#include "routers/codecs/swp08_codec.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zarn::host;

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// What the host may hold after any row: a few times what it holds at rest, far below
// what the faults these rows guard against took (650 MiB to 3 GiB).
#if ZARN_SANITIZED
constexpr long rssBoundKiB = 1024 * 1024;
#else
constexpr long rssBoundKiB = 300 * 1024;
#endif

const tcp::endpoint at(unsigned short port) {
    return tcp::endpoint(net::ip::make_address("127.0.0.1"), port);
}

// Runs the io_context until `done` or the deadline; gives done.
bool runUntil(net::io_context& io, const bool& done, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    io.restart();
    while (!done && io.run_one_until(deadline) != 0) {
    }
    return done;
}

// zarn-host serve of tests/hostile/studio.scenario: router 1 over Videohub and SW-P-08,
// routers 2 and 3 over SW-P-08, with `more` on its command line.
class Served {
public:
    // `scenario` instead of the hostile studio; `more` may serve router 3 over Videohub too.
    explicit Served(const std::vector<std::string>& more = {},
                    std::optional<rlim_t> descriptors = std::nullopt,
                    const std::string& scenario = HOSTILE_DIR "/studio.scenario") {
        std::vector<std::string> arguments = {
            ZARN_HOST_PATH, "serve",       "--quiet",      "--state",           "none",
            "--listen",     "127.0.0.1:0", "--components", ZARN_COMPONENTS_DIR, "--videohub",
            "1:0",          "--swp08",     "1:0",          "--swp08",           "2:0",
            "--swp08",      "3:0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(scenario);
        process_ = std::make_unique<Process>(arguments, descriptors);
        const std::regex served("router ([0-9]) .* is served over (videohub|swp08) at "
                                "127\\.0\\.0\\.1:([0-9]+)");
        const auto sides = 4 + std::count_if(more.begin(), more.end(), [](const std::string& word) {
                               return word == "--videohub" || word == "--swp08";
                           });
        for (int i = 0; i < sides; ++i) {
            const std::optional<std::string> line = process_->lineWith("is served over");
            std::smatch found;
            if (!line || !std::regex_search(*line, found, served)) {
                ADD_FAILURE() << "serve said:\n" << process_->output();
                return;
            }
            const auto port = static_cast<unsigned short>(std::stoi(found[3]));
            const int router = std::stoi(found[1]);
            const bool overVideohub = found[2] == "videohub";
            (overVideohub  ? (router == 3 ? largeVideohub : videohub)
             : router == 1 ? swp08Video
             : router == 2 ? swp08
                           : large) = port;
        }
        const std::optional<std::string> line = process_->lineWith("the studio is at");
        std::smatch found;
        if (!line || !std::regex_search(*line, found, std::regex("127\\.0\\.0\\.1:([0-9]+)/"))) {
            ADD_FAILURE() << "serve said:\n" << process_->output();
            return;
        }
        web = static_cast<unsigned short>(std::stoi(found[1]));
    }
    ~Served() {
        if (process_->running()) {
            process_->stop(SIGTERM);
        }
    }

    // The memory it holds, in KiB.
    long rssKiB() const {
        std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return -1;
    }
    bool running() { return process_->running(); }
    // Everything it wrote so far.
    const std::string& output() {
        process_->drain(100ms);
        return process_->output();
    }
    // Reads its output until a line holds `text`; gives whether one did.
    bool says(const std::string& text, std::chrono::milliseconds within = 20s) {
        if (process_->output().find(text) != std::string::npos) {
            return true;
        }
        return process_->lineWith(text, within).has_value();
    }
    // How many lines of its output so far hold `text`.
    int linesWith(const std::string& text) {
        const std::string& all = output();
        int count = 0;
        for (std::size_t at = all.find(text); at != std::string::npos;
             at = all.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    unsigned short web = 0;
    unsigned short videohub = 0;
    unsigned short swp08Video = 0;    // router 1 over SW-P-08
    unsigned short swp08 = 0;         // router 2
    unsigned short large = 0;         // router 3, 65536 x 65536
    unsigned short largeVideohub = 0; // router 3 over Videohub, when asked for

private:
    std::unique_ptr<Process> process_;
};

// A page's WebSocket: its origin is this server's page unless given ("" for none).
class Page {
public:
    explicit Page(unsigned short port, std::optional<std::string> origin = std::nullopt,
                  std::chrono::milliseconds stateWithin = 10s)
        : socket_(io_) {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string sent = origin.value_or("http://" + host);
        socket_.read_message_max(64u << 20); // a studio's state may be larger than the default
        socket_.set_option(websocket::stream_base::decorator([sent](websocket::request_type& r) {
            if (!sent.empty()) {
                r.set(http::field::origin, sent);
            }
        }));
        beast::error_code error;
        socket_.next_layer().connect(at(port), error);
        if (error) {
            return;
        }
        bool done = false;
        socket_.async_handshake(response_, host, "/ws?position=PEER", [&](beast::error_code e) {
            error = e;
            done = true;
        });
        if (!runUntil(io_, done, 10s) || error) {
            return;
        }
        open_ = true;
        state_ = read(stateWithin).value_or("");
    }

    bool open() const { return open_; }
    unsigned status() const { return response_.result_int(); }
    const std::string& state() const { return state_; }

    void send(const std::string& text) {
        beast::error_code ignored;
        if (open_) {
            socket_.write(net::buffer(text), ignored);
        }
    }
    // Reads until a message holds `text`; gives it, or nothing within `within`.
    std::optional<std::string> until(const std::string& text,
                                     std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (open_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const std::optional<std::string> message = read(std::max(left, 0ms));
            if (!message) {
                return std::nullopt;
            }
            if (message->find(text) != std::string::npos) {
                return message;
            }
        }
        return std::nullopt;
    }
    bool answersPing(std::chrono::milliseconds within = 20s) {
        send(R"({"type":"ping"})");
        return until(R"({"type":"pong"})", within).has_value();
    }

private:
    std::optional<std::string> read(std::chrono::milliseconds within) {
        beast::flat_buffer buffer;
        beast::error_code error;
        bool done = false;
        socket_.async_read(buffer, [&](beast::error_code e, std::size_t) {
            error = e;
            done = true;
        });
        if (!runUntil(io_, done, within) || error) {
            open_ = false;
            beast::error_code ignored;
            socket_.next_layer().close(ignored);
            runUntil(io_, done, 1s);
            return std::nullopt;
        }
        return beast::buffers_to_string(buffer.data());
    }

    net::io_context io_;
    websocket::stream<tcp::socket> socket_;
    websocket::response_type response_;
    bool open_ = false;
    std::string state_;
};

// A control panel on the router side, or any TCP peer: raw bytes either way.
class Peer {
public:
    explicit Peer(unsigned short port) : socket_(io_) {
        beast::error_code error;
        socket_.connect(at(port), error);
    }
    void send(const std::string& bytes) {
        beast::error_code ignored;
        net::write(socket_, net::buffer(bytes), ignored);
    }
    // Reads until what came holds `text`; gives what came, or nothing within `within`.
    std::optional<std::string> until(const std::string& text,
                                     std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (received_.find(text) == std::string::npos) {
            if (!readSome(deadline)) {
                return std::nullopt;
            }
        }
        return received_;
    }
    // Reads what comes next, before `deadline`; gives whether anything came.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        char buffer[65536];
        std::size_t size = 0;
        beast::error_code error;
        bool done = false;
        socket_.async_read_some(net::buffer(buffer), [&](beast::error_code e, std::size_t n) {
            error = e;
            size = n;
            done = true;
        });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!runUntil(io_, done, std::max(left, 0ms))) {
            socket_.cancel();
            runUntil(io_, done, 1s);
            return false;
        }
        if (error) {
            return false;
        }
        received_.append(buffer, size);
        return true;
    }
    const std::string& received() const { return received_; }
    void forget() { received_.clear(); }

private:
    net::io_context io_;
    tcp::socket socket_;
    std::string received_;
};

// The end of a Videohub dump of a router of 1024 outputs: the lock of its last one.
const std::string lastLock = "\n1023 U\n\n";

std::string bytesOf(const swp08::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string frameOf(const swp08::Message& message) {
    return bytesOf(swp08::frame(*swp08::encode(message)));
}

swp08::Message protectMessage(swp08::Command command, int destination, int panel,
                              swp08::Protect state = swp08::Protect::None) {
    swp08::Message message;
    message.command = command;
    message.destination = destination - 1;
    message.panel = panel;
    message.protect = state;
    return message;
}

swp08::Message crosspoint(swp08::Command command, int destination, int source = 1) {
    swp08::Message message;
    message.command = command;
    message.destination = destination - 1;
    message.source = source - 1;
    return message;
}

// A control panel on the SW-P-08 side, as panels are: it ACKs every frame the router
// sends, and keeps what each said.
class Swp08Panel {
public:
    explicit Swp08Panel(unsigned short port) : peer_(port) {}

    void send(const swp08::Message& message) { peer_.send(frameOf(message)); }
    // Reads until the router sends `wanted`, ACKing each frame; gives whether it did.
    bool hears(const swp08::Message& wanted, std::chrono::milliseconds within = 10s) {
        const swp08::Bytes data = *swp08::encode(wanted);
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::find(heard_.begin(), heard_.end(), data) == heard_.end()) {
            const std::size_t before = peer_.received().size();
            if (!peer_.readSome(deadline)) {
                return false;
            }
            const std::string& came = peer_.received();
            for (const auto& item :
                 reader_.feed(reinterpret_cast<const std::uint8_t*>(came.data()) + before,
                              came.size() - before)) {
                if (item.kind == swp08::FrameReader::Item::Kind::Frame) {
                    heard_.push_back(item.data);
                    peer_.send(bytesOf(swp08::ack()));
                }
            }
        }
        return true;
    }
    // Reads, ACKing each frame at once, until the router sends `last`; gives whether it
    // did. A frame sent again (its ACK came late) is heard once.
    bool hearsUpTo(const swp08::Message& last, std::chrono::milliseconds within) {
        const swp08::Bytes wanted = *swp08::encode(last);
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (heard_.empty() || heard_.back() != wanted) {
            const std::size_t before = peer_.received().size();
            if (!peer_.readSome(deadline)) {
                return false;
            }
            const std::string& came = peer_.received();
            std::string acks;
            for (const auto& item :
                 reader_.feed(reinterpret_cast<const std::uint8_t*>(came.data()) + before,
                              came.size() - before)) {
                if (item.kind == swp08::FrameReader::Item::Kind::Frame) {
                    if (heard_.empty() || heard_.back() != item.data) {
                        heard_.push_back(item.data);
                    }
                    acks += bytesOf(swp08::ack());
                }
            }
            peer_.send(acks);
        }
        return true;
    }
    const std::vector<swp08::Bytes>& frames() const { return heard_; }
    // Whether the router sent a message of `command` about `destination` so far.
    bool heard(swp08::Command command, int destination) const {
        return std::any_of(heard_.begin(), heard_.end(), [&](const swp08::Bytes& data) {
            std::string error;
            const auto message = swp08::decode(data, error);
            return message && message->command == command &&
                   message->destination == destination - 1;
        });
    }

private:
    Peer peer_;
    swp08::FrameReader reader_;
    std::vector<swp08::Bytes> heard_; // the data of each frame, in order
};

// A router zarn-host links to: each connection gets `greeting`, then `storm` written
// `times` times, and is then held open until the router stops, or closed at once.
class FakeRouter {
public:
    FakeRouter(std::string greeting, std::string storm = "", int times = 0, bool closes = false)
        : acceptor_(io_, at(0)), port_(acceptor_.local_endpoint().port()) {
        thread_ = std::thread([this, greeting, storm, times, closes] {
            while (!stopped_) {
                beast::error_code error;
                tcp::socket socket(io_);
                acceptor_.accept(socket, error);
                if (error) {
                    return;
                }
                net::write(socket, net::buffer(greeting), error);
                for (int i = 0; i < times && !error && !stopped_; ++i) {
                    net::write(socket, net::buffer(storm), error);
                }
                ++connections_;
                if (!closes) {
                    held_.push_back(std::move(socket));
                }
            }
        });
    }
    ~FakeRouter() {
        stopped_ = true;
        beast::error_code ignored;
        acceptor_.close(ignored);
        for (tcp::socket& socket : held_) {
            socket.close(ignored);
        }
        // Connecting once wakes an accept that waits.
        tcp::socket wake(io_);
        wake.connect(at(port_), ignored);
        thread_.join();
    }
    unsigned short port() const { return port_; }
    int connections() const { return connections_; }

private:
    net::io_context io_;
    tcp::acceptor acceptor_;
    unsigned short port_;
    std::thread thread_;
    std::vector<tcp::socket> held_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> connections_{0};
};

const std::string videohubGreeting =
    "PROTOCOL PREAMBLE:\nVersion: 2.3\n\nVIDEOHUB DEVICE:\nDevice present: true\n"
    "Video inputs: 2\nVideo outputs: 2\n\nINPUT LABELS:\n0 A\n1 B\n\n"
    "VIDEO OUTPUT ROUTING:\n0 0\n1 1\n\n";

std::string route(int device, long long destination, int source) {
    return R"({"type":"route","device":)" + std::to_string(device) + R"(,"destination":)" +
           std::to_string(destination) + R"(,"source":)" + std::to_string(source) + "}";
}

std::string name(int device, long long source, const std::string& text) {
    return R"({"type":"name","device":)" + std::to_string(device) + R"(,"source":)" +
           std::to_string(source) + R"(,"name":")" + text + "\"}";
}

// One HTTP request's status, sent as it is written.
unsigned httpStatus(unsigned short port, const std::string& raw) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(10s);
    beast::error_code error;
    stream.connect(at(port), error);
    net::write(stream, net::buffer(raw), error);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, error);
    return error ? 0 : response.result_int();
}

std::string get(const std::string& target, const std::string& host) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// A row: the peer, what it sends, and what must hold besides the host alive, its memory
// bounded and the calm page answered.
struct HostilePeer {
    const char* name;
    const char* peer;
    const char* sends;
    const char* holds;
    // Does it, with the calm page that came first (whose state tells of the links).
    std::function<void(Served&, Page&)> act;
    std::vector<std::string> serveArguments;
    std::optional<rlim_t> descriptors;
    // The scenario served, when not the hostile studio: gives its path.
    std::function<std::string()> scenario = nullptr;
};

// A take of destination 2147483647 (and one of the largest router's last) keeps nothing
// sized by the number: the page hears why, the router side answers on.
void routeBeyondWithAVideohubClient(Served& served, Page&) {
    Peer videohub(served.videohub);
    ASSERT_TRUE(videohub.until(lastLock));
    Page page(served.web);
    page.send(route(1, 2147483647, 2));
    const auto error = page.until(R"("type":"error")");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("destination 2147483647 is beyond router 1, whose destinations count "
                          "from 1 to 1024"),
              std::string::npos)
        << *error;
    videohub.forget();
    videohub.send("PING:\n\n");
    EXPECT_TRUE(videohub.until("ACK\n\n")) << "the Videohub side answers on";
}

void nameBeyondThenAllNames(Served& served, Page&) {
    Page page(served.web);
    page.send(name(2, 2147483647, "GHOST"));
    const auto error = page.until(R"("type":"error")");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("source 2147483647 is beyond router 2"), std::string::npos) << *error;
    Peer swp08(served.swp08);
    swp08::Message names;
    names.command = swp08::Command::SourceNamesRequest;
    names.nameLength = 16;
    swp08.send(frameOf(names));
    const auto answer = swp08.until(bytesOf(swp08::ack()) + "\x10\x02\x6A");
    EXPECT_TRUE(answer) << "the names come, bounded by the router's size";
}

void routeFiveMillion(Served& served, Page&) {
    Page page(served.web);
    page.send(route(1, 5000000, 2));
    EXPECT_TRUE(page.until("destination 5000000 is beyond router 1"));
    Peer late(served.videohub);
    EXPECT_TRUE(late.until(lastLock)) << "a Videohub client that comes later gets its whole dump";
}

void theEdgesOfTheSize(Served& served, Page&) {
    Page page(served.web);
    page.send(route(1, 1024, 1024));
    page.send(route(3, 65536, 65536));
    EXPECT_TRUE(page.answersPing());
    EXPECT_FALSE(page.until(R"("type":"error")", 300ms)) << "just inside is taken";
    Page second(served.web);
    second.send(route(1, 1025, 1));
    EXPECT_TRUE(second.until("destination 1025 is beyond router 1"));
    second.send(route(1, 1, 1025));
    EXPECT_TRUE(second.until("source 1025 is beyond router 1"));
    second.send(route(3, 65537, 1));
    EXPECT_TRUE(second.until("destination 65537 is beyond router 3"));
    second.send(name(1, 1, std::string(256, 'n')));
    EXPECT_TRUE(second.until("a source name of 256 bytes, where 255 is the most"));
}

void nameFloodThenANewPage(Served& served, Page&) {
    Page flood(served.web);
    const std::string longest(255, 'n');
    for (int i = 0; i < 19000; ++i) {
        flood.send(name(1, 1 + i % 1024, longest));
    }
    for (int i = 0; i < 500; ++i) {
        flood.send(name(1, 1 + i, std::string(1000, 'x'))); // refused: too long
    }
    EXPECT_TRUE(flood.answersPing(60s));
    Page late(served.web);
    ASSERT_TRUE(late.open());
    EXPECT_NE(late.state().find(R"("type":"state")"), std::string::npos)
        << "a new page gets the state after the flood";
}

void swp08ClientOfTheLargestRouter(Served& served, Page&) {
    Peer client(served.large);
    Page page(served.web);
    page.send(route(3, 65536, 65536));
    // CONNECTED of the last wire numbers, in the extended form.
    swp08::Message connected;
    connected.command = swp08::Command::ExtConnected;
    connected.destination = 65535;
    connected.source = 65535;
    EXPECT_TRUE(client.until(frameOf(connected))) << "destination 65536 is wire 65535";
    client.send(bytesOf(swp08::ack()));
    page.send(route(3, 65537, 1));
    EXPECT_TRUE(page.until("destination 65537 is beyond router 3"));
    client.forget();
    EXPECT_FALSE(client.until("\x10\x02", 500ms)) << "nothing else reaches the client";
}

// Two control panels that give the same panel number: the protects are each connection's
// own, the number only what they are told with.
void swp08PanelsOfOneNumber(Served& served, Page&) {
    using swp08::Command;
    const auto protectedBy = [](Command command, int destination, int panel) {
        return protectMessage(command, destination, panel, swp08::Protect::Protected);
    };
    Swp08Panel first(served.swp08);
    first.send(crosspoint(Command::Connect, 5, 2));
    ASSERT_TRUE(first.hears(crosspoint(Command::Connected, 5, 2)));
    first.send(protectMessage(Command::ProtectConnect, 5, 7));
    ASSERT_TRUE(first.hears(protectedBy(Command::ProtectConnected, 5, 7)));

    std::optional<Swp08Panel> connected(served.swp08);
    Swp08Panel& second = *connected;
    second.send(protectMessage(Command::ProtectConnect, 6, 7));
    ASSERT_TRUE(second.hears(protectedBy(Command::ProtectConnected, 6, 7)));
    // The same number is not the same panel: the first's protect is another's to it.
    second.send(protectMessage(Command::ProtectDisconnect, 5, 7));
    EXPECT_TRUE(second.hears(protectedBy(Command::ProtectTally, 5, 7)))
        << "its unprotect is refused with the protect's tally";
    second.send(crosspoint(Command::Connect, 5, 3));
    second.send(crosspoint(Command::Interrogate, 5));
    EXPECT_TRUE(second.hears(crosspoint(Command::Tally, 5, 2))) << "its take is refused";
    EXPECT_FALSE(second.heard(Command::Connected, 5));

    // Another number lets go of what it protected as 7, and of nothing else.
    second.send(protectMessage(Command::ProtectConnect, 7, 8));
    ASSERT_TRUE(first.hears(protectedBy(Command::ProtectConnected, 7, 8)));
    EXPECT_TRUE(first.heard(Command::ProtectDisconnected, 6));
    // As 7 again, and gone: it lets go of its own.
    second.send(protectMessage(Command::ProtectConnect, 8, 7));
    ASSERT_TRUE(first.hears(protectedBy(Command::ProtectConnected, 8, 7)));
    connected.reset();
    ASSERT_TRUE(first.hears(protectMessage(Command::ProtectDisconnected, 8, 0)));

    EXPECT_FALSE(first.heard(Command::ProtectDisconnected, 5)) << "its protect is kept";
    first.send(protectMessage(Command::ProtectInterrogate, 5, 0));
    EXPECT_TRUE(first.hears(protectedBy(Command::ProtectTally, 5, 7)));
}

void videohubWithoutNumbers(Served& served, Page&) {
    EXPECT_TRUE(served.says("the router's device block gives no number of video inputs and "
                            "outputs"))
        << served.output();
    EXPECT_TRUE(served.says("the run goes on without it")) << served.output();
}

void videohubRouteBeyondAnyInt(Served& served, Page& calm) {
    EXPECT_NE(calm.state().find(R"("status":"up")"), std::string::npos) << calm.state();
    EXPECT_TRUE(served.says("beyond the router's 2 outputs")) << served.output();
}

void swp08ClientThatNeverAcks(Served& served, Page&) {
    Peer silent(served.swp08);
    ASSERT_TRUE(served.says("zarn-host serve: the studio is at"));
    Page page(served.web);
    // A route every 0.2 s: there is always a frame for it to ACK, and it ACKs none.
    const std::string dropped = "is dropped: it has taken nothing of what waits for it for 10 s";
    for (int i = 0; i < 300 && !served.says(dropped, 200ms); ++i) {
        page.send(route(2, 33, 1 + i % 2));
    }
    EXPECT_TRUE(served.says(dropped)) << served.output();
}

void routerRepeatingAck(Served& served, Page& calm) {
    EXPECT_NE(calm.state().find(R"("status":"up")"), std::string::npos) << calm.state();
    ASSERT_TRUE(served.says("an ACK when no request was out \u2026 repeated", 30s))
        << served.output();
    EXPECT_LT(served.linesWith("an ACK when no request was out"), 40) << "counted, not repeated";
}

void swp08RouterRepeatingAck(Served& served, Page&) {
    ASSERT_TRUE(served.says("an ACK when no frame was out \u2026 repeated", 30s))
        << served.output();
    EXPECT_LT(served.linesWith("an ACK when no frame was out"), 40) << "counted, not repeated";
}

void descriptorsRunOut(Served& served, Page&) {
    std::vector<std::unique_ptr<Peer>> hogs;
    for (int i = 0; i < 80; ++i) {
        hogs.push_back(std::make_unique<Peer>(served.web));
    }
    EXPECT_TRUE(served.says("cannot accept a connection (Too many open files); trying again, "
                            "less often"))
        << served.output();
    hogs.clear();
    // Once they are gone, pages come again.
    bool served_again = false;
    for (int tries = 0; tries < 50 && !served_again; ++tries) {
        served_again = Page(served.web).open();
        if (!served_again) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(served_again) << served.output();
}

void unreachableRouter(Served& served, Page&) {
    EXPECT_TRUE(served.says("; the run goes on without it, and the link keeps trying"))
        << served.output();
    EXPECT_TRUE(Page(served.web).open());
}

// Set by hostilePeers(): the router that accepts and closes at once.
FakeRouter* flakyRouter = nullptr;

void routerThatAcceptsAndCloses(Served& served, Page&) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (flakyRouter->connections() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(flakyRouter->connections(), 4) << "the link keeps trying";
    EXPECT_EQ(served.linesWith("away, the router closed the connection"), 1)
        << "said once, not at every try\n"
        << served.output();
}

void crossSiteSocket(Served& served, Page&) {
    Page evil(served.web, "http://evil.example");
    EXPECT_FALSE(evil.open());
    EXPECT_EQ(evil.status(), 403u);
    EXPECT_TRUE(served.says("refused a WebSocket from origin \"http://evil.example\""));
    Page fromNull(served.web, "null");
    EXPECT_FALSE(fromNull.open());
    Page otherPort(served.web, "http://127.0.0.1:" + std::to_string(served.web + 1));
    EXPECT_FALSE(otherPort.open());
    Page program(served.web, "");
    EXPECT_TRUE(program.open()) << "a program without an origin passes";
    EXPECT_NE(program.state().find(R"("type":"state")"), std::string::npos);
}

void dnsRebinding(Served& served, Page&) {
    const std::string ours = "127.0.0.1:" + std::to_string(served.web);
    const std::string rebound = "evil.example:" + std::to_string(served.web);
    EXPECT_EQ(httpStatus(served.web, get("/", rebound)), 403u);
    EXPECT_EQ(httpStatus(served.web, get("/scenario", rebound)), 403u);
    EXPECT_EQ(httpStatus(served.web, get("/", ours)), 200u);
    EXPECT_EQ(httpStatus(served.web, get("/", "localhost:" + std::to_string(served.web))), 200u);
    EXPECT_TRUE(served.says("refused GET /scenario from no origin: its Host \"" + rebound));
}

void oversizeRequest(Served& served, Page&) {
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.web) +
                             "\r\nX-Pad: " + std::string(20000, 'x') + "\r\n\r\n";
    EXPECT_EQ(httpStatus(served.web, head), 431u);
}

void swp08BeyondThenVideohubDump(Served& served, Page&) {
    Peer swp08(served.swp08Video);
    swp08::Message connect;
    connect.command = swp08::Command::ExtConnect;
    connect.destination = 5000;
    connect.source = 0;
    swp08.send(frameOf(connect));
    EXPECT_TRUE(swp08.until(bytesOf(swp08::ack())));
    Peer videohub(served.videohub);
    const auto dump = videohub.until(lastLock);
    ASSERT_TRUE(dump);
    EXPECT_NE(dump->find("Video outputs: 1024\n"), std::string::npos);
    EXPECT_EQ(dump->find("\n5000 "), std::string::npos) << "no route beyond what it announced";
}

// The session as the page's Download gives it: a scenario.
std::string download(unsigned short web) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(20s);
    stream.connect(at(web));
    http::request<http::string_body> request(http::verb::get, "/scenario", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(web));
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.body();
}

void longSessionDownload(Served& served, Page&) {
    Page page(served.web);
    const std::string press = R"({"type":"press","instance":"dest12","control":"Button"})";
    for (int i = 0; i < 10050; ++i) {
        page.send(press);
    }
    ASSERT_TRUE(page.answersPing(60s));
    EXPECT_NE(download(served.web).find("(the first 50 are not kept: only the last 10000 are)"),
              std::string::npos);
}

// A Videohub client that asks for the whole device again and again and reads nothing: its
// answers count to its backlog (one dump at a time waits besides), so it is dropped, and
// a new client gets its dump.
void deviceRequestsNeverRead(Served& served, Page&) {
    Peer greedy(served.videohub);
    std::string requests;
    for (int i = 0; i < 20000; ++i) {
        requests += "VIDEOHUB DEVICE:\n\n";
    }
    greedy.send(requests);
    EXPECT_TRUE(served.says("bytes wait for it to read them")) << "the client that never reads";
    Peer fresh(served.videohub);
    EXPECT_TRUE(fresh.until(lastLock)) << "a new client gets its dump";
}

// Every place on the router side taken by clients that say nothing: once they have been
// silent a while, a new client takes the place of the one silent longest.
void silentRouterClientsAtTheCap(Served& served, Page&) {
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < 16; ++i) {
        silent.push_back(std::make_unique<Peer>(served.videohub));
        ASSERT_TRUE(silent.back()->until(lastLock)) << "client " << i + 1;
    }
    std::this_thread::sleep_for(6s); // past the silence that gives a place up
    Peer fresh(served.videohub);
    EXPECT_TRUE(fresh.until(lastLock)) << "a new client gets in";
    EXPECT_TRUE(served.says("a new client takes its place"));
}

// The most pages serve takes at once.
constexpr int WebServerCap = 1000;

// The raw upgrade of a page that never reads what it is sent.
std::string upgradeRequest(unsigned short port) {
    return "GET /ws?position=IDLE HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: http://127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// 1,500 upgrades at once, none read: pages count from their upgrade, so no more than the
// cap get in; once they have been silent a while, the operator's own page still does.
void silentPagesAtTheCap(Served& served, Page& calm) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &limit);
    net::io_context io;
    std::vector<tcp::socket> idle;
    const std::string upgrade = upgradeRequest(served.web);
    for (int i = 0; i < 1500; ++i) {
        idle.emplace_back(io);
        beast::error_code error;
        idle.back().connect(at(served.web), error);
        ASSERT_FALSE(error) << "connection " << i + 1 << ": " << error.message();
        net::write(idle.back(), net::buffer(upgrade), error);
    }
    int upgraded = 0;
    for (tcp::socket& socket : idle) {
        char head[64] = {};
        beast::error_code error;
        socket.read_some(net::buffer(head, sizeof head - 1), error);
        upgraded += std::string(head).find(" 101 ") != std::string::npos ? 1 : 0;
    }
    EXPECT_LE(upgraded, WebServerCap - 1) << "pages count from their upgrade: the calm page is one";
    // A working page says it is there (the page pings every 2 s): the calm one does too.
    ASSERT_TRUE(calm.answersPing());
    std::this_thread::sleep_for(6s); // past the silence that gives a place up
    Page operatorPage(served.web);
    EXPECT_TRUE(operatorPage.open()) << "this machine's page gets in";
    EXPECT_TRUE(operatorPage.answersPing());
}

// Names holding control characters, from a page and from a Videohub client: each refused
// with the reason, none reaches another page or a Videohub client, and the Download, which
// keeps the page's as refusals, runs again and passes.
void namesWithControlCharacters(Served& served, Page& calm) {
    Peer videohub(served.videohub);
    ASSERT_TRUE(videohub.until(lastLock));
    videohub.forget();
    Page page(served.web);
    for (const char* text : {R"(a\u0000b)", R"(a\rb)", R"(a\nb)", R"(DEL\u007f)"}) {
        page.send(name(1, 2, text));
        const auto error = page.until(R"("type":"error")");
        ASSERT_TRUE(error) << text;
        EXPECT_NE(error->find("a source name may not hold control characters"), std::string::npos)
            << *error;
    }
    videohub.send(std::string("INPUT LABELS:\n1 a") + '\0' + "b\n\n");
    EXPECT_TRUE(videohub.until("NAK\n\n")) << "the client's label is refused";
    // A good name of another source after them is the first name either hears of.
    page.send(name(1, 3, "after"));
    const auto named = calm.until(R"("change":"source")");
    ASSERT_TRUE(named);
    EXPECT_NE(named->find(R"("name":"after")"), std::string::npos) << *named;
    EXPECT_EQ(named->find(R"("source":2,)"), std::string::npos) << *named;
    const auto labels = videohub.until("INPUT LABELS:\n2 after\n\n");
    ASSERT_TRUE(labels) << videohub.received();
    EXPECT_EQ(*labels, "NAK\n\nINPUT LABELS:\n2 after\n\n");

    const std::string path =
        testing::TempDir() + "zarn_control_names." + std::to_string(getpid()) + ".scenario";
    const std::string scenario = download(served.web);
    EXPECT_NE(scenario.find(R"(as PEER refused source 1 2 "a\x00b"  # a source name may not )"
                            "hold control characters"),
              std::string::npos)
        << scenario;
    std::ofstream(path) << scenario;
    Process replay({ZARN_HOST_PATH, "--quiet", "--components", ZARN_COMPONENTS_DIR, path});
    EXPECT_EQ(replay.wait(), 0) << replay.output() << scenario;
    std::remove(path.c_str());
}

// The hostile studio with two salvos of every destination of router 3 (65536 takes
// each): "up" routes destination d from source d, "down" from source 65537 - d.
std::string salvoStudio() {
    static const std::string path = [] {
        const std::string written =
            testing::TempDir() + "zarn_salvos." + std::to_string(getpid()) + ".scenario";
        std::ofstream file(written);
        file << std::ifstream(HOSTILE_DIR "/studio.scenario").rdbuf();
        for (const char* name : {"up", "down"}) {
            file << "salvo " << name;
            for (int destination = 1; destination <= 65536; ++destination) {
                file << " 3 " << destination << ' '
                     << (name[0] == 'u' ? destination : 65537 - destination);
            }
            file << '\n';
        }
        return written;
    }();
    return path;
}

std::string fire(const char* salvo) {
    return std::string(R"({"type":"fire","salvo":")") + salvo + "\"}";
}

// An SW-P-08 panel that ACKs every frame at once hears every take of a 65,536-take salvo
// as CONNECTED, in the order of the salvo, however many the studio made at once.
void swp08PanelKeepsUpWithASalvo(Served& served, Page&) {
    Swp08Panel panel(served.large);
    Page page(served.web);
    page.send(fire("down"));
    swp08::Message last;
    last.command = swp08::Command::ExtConnected;
    last.destination = 65535;
    last.source = 0;
    ASSERT_TRUE(panel.hearsUpTo(last, 120s)) << panel.frames().size() << " frames";
    ASSERT_EQ(panel.frames().size(), 65536u);
    for (int destination = 1; destination <= 65536; ++destination) {
        const swp08::Bytes& data = panel.frames()[static_cast<std::size_t>(destination - 1)];
        std::string error;
        const auto message = swp08::decode(data, error);
        ASSERT_TRUE(message) << error;
        ASSERT_EQ(message->command, swp08::Command::ExtConnected) << destination;
        ASSERT_EQ(message->destination, destination - 1);
        ASSERT_EQ(message->source, 65536 - destination) << destination;
    }
    EXPECT_EQ(served.linesWith("is dropped"), 0) << served.output();
}

// A Videohub client that reads as fast as it can, while the studio routes every output of
// a 65,536-output router again and again: it is kept, and hears each output's last route.
void videohubClientKeepsUpWithSalvos(Served& served, Page&) {
    Peer client(served.largeVideohub);
    ASSERT_TRUE(client.until("\n65535 U\n\n", 60s)) << "the dump";
    client.forget();
    Page page(served.web);
    for (int i = 0; i < 8; ++i) {
        page.send(fire(i % 2 == 0 ? "up" : "down"));
    }
    // The last salvo routes output 0 from input 65535 and output 65535 from input 0.
    std::vector<int> last(65536, -1);
    std::size_t parsed = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    const auto told = [&] {
        for (int output = 0; output < 65536; ++output) {
            if (last[static_cast<std::size_t>(output)] != 65535 - output) {
                return false;
            }
        }
        return true;
    };
    while (!told()) {
        ASSERT_TRUE(client.readSome(deadline)) << served.output();
        // Every complete block so far: the routes of each, in order.
        const std::string& came = client.received();
        for (std::size_t end; (end = came.find("\n\n", parsed)) != std::string::npos;
             parsed = end + 2) {
            std::istringstream block(came.substr(parsed, end - parsed));
            std::string line;
            std::getline(block, line);
            if (line != "VIDEO OUTPUT ROUTING:") {
                continue;
            }
            for (int output = 0, input = 0; block >> output >> input;) {
                last.at(static_cast<std::size_t>(output)) = input;
            }
        }
    }
    EXPECT_EQ(served.linesWith("is dropped"), 0) << served.output();
}

// A page that reads everything sends pings of 64 KB as fast as it can while the studio is
// busy with salvos: what waits for the studio is bounded (its socket is not read until
// the studio catches up), and every ping is answered.
void largePingsWhileTheStudioIsBusy(Served& served, Page&) {
    Page page(served.web);
    for (int i = 0; i < 8; ++i) {
        page.send(fire(i % 2 == 0 ? "up" : "down"));
    }
    const std::string ping = R"({"type":"ping","pad":")" + std::string(64 * 1024 - 40, 'p') + "\"}";
    constexpr int pings = 3000;
    std::thread sender([&] {
        // Its own socket: the page reads while this writes.
        net::io_context io;
        websocket::stream<tcp::socket> socket(io);
        beast::error_code error;
        socket.next_layer().connect(at(served.web), error);
        socket.set_option(websocket::stream_base::decorator([&](websocket::request_type& r) {
            r.set(http::field::origin, "http://127.0.0.1:" + std::to_string(served.web));
        }));
        socket.handshake("127.0.0.1:" + std::to_string(served.web), "/ws?position=PEER", error);
        beast::flat_buffer state;
        socket.read(state, error);
        for (int i = 0; i < pings && !error; ++i) {
            socket.write(net::buffer(ping), error);
        }
        int pongs = 0;
        for (beast::flat_buffer answer; pongs < pings && !error; answer.clear()) {
            socket.read(answer, error);
            pongs += beast::buffers_to_string(answer.data()).find(R"("type":"pong")") !=
                             std::string::npos
                         ? 1
                         : 0;
        }
        EXPECT_EQ(pongs, pings) << error.message();
    });
    sender.join();
}

// The hostile studio with every destination of router 3 named in 255 bytes: a state of
// about 17 MB.
std::string largeStateStudio() {
    static const std::string path = [] {
        const std::string written =
            testing::TempDir() + "zarn_large_state." + std::to_string(getpid()) + ".scenario";
        std::ofstream file(written);
        file << std::ifstream(HOSTILE_DIR "/studio.scenario").rdbuf();
        for (int destination = 1; destination <= 65536; ++destination) {
            std::string name = "Output " + std::to_string(destination) + " ";
            name.resize(255, 'x');
            file << "destination 3 " << destination << " \"" << name << "\"\n";
        }
        return written;
    }();
    return path;
}

// Pages that never read their first state, a rename before each so that no two share
// one: what their states hold together is bounded, the pages past it wait, and one slow to
// take its state gives way, so that a page that reads, opened after them, gets its state.
void pagesThatNeverReadALargeState(Served& served, Page& calm) {
    net::io_context io;
    std::vector<tcp::socket> unread;
    const std::string upgrade = upgradeRequest(served.web);
    for (int i = 0; i < 12; ++i) {
        calm.send(name(1, 3, "rename " + std::to_string(i)));
        ASSERT_TRUE(calm.until("rename " + std::to_string(i) + "\"", 60s));
        unread.emplace_back(io);
        beast::error_code error;
        unread.back().connect(at(served.web), error);
        ASSERT_FALSE(error) << error.message();
        net::write(unread.back(), net::buffer(upgrade), error);
    }
    Page reading(served.web, std::nullopt, 120s);
    EXPECT_TRUE(reading.open()) << "it waits for its state, and gets it";
    EXPECT_NE(reading.state().find("Output 65536 x"), std::string::npos);
    EXPECT_TRUE(served.says("while other pages wait for theirs")) << served.output();
}

std::vector<HostilePeer> hostilePeers() {
    static FakeRouter noNumbers(
        "PROTOCOL PREAMBLE:\nVersion: 2.3\n\nVIDEOHUB DEVICE:\nDevice present: true\n"
        "Video inputs: many\nVideo outputs: many\n\nINPUT LABELS:\n0 A\n\n"
        "VIDEO OUTPUT ROUTING:\n2147483647 0\n\n");
    static FakeRouter beyondAnyInt(
        "PROTOCOL PREAMBLE:\nVersion: 2.3\n\nVIDEOHUB DEVICE:\nDevice present: true\n"
        "Model name: Fake\nVideo inputs: 2\nVideo outputs: 2\n\nINPUT LABELS:\n0 A\n\n"
        "VIDEO OUTPUT ROUTING:\n0 0\n2147483647 1\n\n");
    static FakeRouter ackStorm(
        "VIDEOHUB DEVICE:\nDevice present: true\nModel name: Storm\nVideo inputs: 2\n"
        "Video outputs: 2\n\nINPUT LABELS:\n0 A\n\nVIDEO OUTPUT ROUTING:\n0 0\n\n",
        "ACK\n\n", 200000);
    static FakeRouter swp08AckStorm("", "\x10\x06", 200000);
    static FakeRouter flaky("", "", 0, true);
    flakyRouter = &flaky;
    static const unsigned short gone = [] {
        net::io_context io;
        tcp::acceptor acceptor(io, at(0));
        return acceptor.local_endpoint().port();
    }();
    const auto linked = [](const std::string& words) {
        return std::vector<std::string>{"--router", words};
    };
    return {
        {"a WebSocket from another site",
         "a page of another web site",
         "an upgrade with Origin http://evil.example, null, or another port of this machine",
         "403, no state, one transcript line naming the origin; a program without an origin "
         "passes",
         crossSiteSocket,
         {},
         std::nullopt},
        {"DNS rebinding",
         "a page reached through a name pointed at 127.0.0.1",
         "GET / and /scenario with Host evil.example:PORT",
         "403, while our names get 200",
         dnsRebinding,
         {},
         std::nullopt},
        {"a route to destination 2147483647",
         "a page, with a Videohub client connected",
         "route 1 2147483647 2",
         "an error naming the router's size; the Videohub side answers on",
         routeBeyondWithAVideohubClient,
         {},
         std::nullopt},
        {"a name of source 2147483647, then all names",
         "a page, then an SW-P-08 client",
         "name 2 2147483647, then a source names request",
         "an error; the names come, bounded",
         nameBeyondThenAllNames,
         {},
         std::nullopt},
        {"a route to destination 5000000",
         "a page, then a Videohub client",
         "route 1 5000000 2",
         "an error; a later Videohub client gets its whole dump",
         routeFiveMillion,
         {},
         std::nullopt},
        {"just inside and just past the size",
         "a page",
         "routes to 1024, 1025, source 1025, 65536 and 65537, a name of 256 bytes",
         "inside taken, past refused with the bound",
         theEdgesOfTheSize,
         {},
         std::nullopt},
        {"a name flood, then a new page",
         "a page",
         "19000 names of 255 bytes, 500 of 1000",
         "a new page gets the state",
         nameFloodThenANewPage,
         {},
         std::nullopt},
        {"an SW-P-08 client of the largest router",
         "a control panel on SW-P-08",
         "routes to 65536 and 65537 from a page",
         "wire 65535 in the extended form; past it nothing",
         swp08ClientOfTheLargestRouter,
         {},
         std::nullopt},
        {"two SW-P-08 panels of one number",
         "two control panels on SW-P-08, both panel 7",
         "the first protects destination 5; the second protects 6 as 7, unprotects and takes 5, "
         "protects 7 as panel 8, 8 as panel 7, and goes",
         "the first's protect is kept throughout, told as panel 7's; the second's unprotect and "
         "take of it are refused",
         swp08PanelsOfOneNumber,
         {},
         std::nullopt},
        {"a Videohub router without numeric counts", "a router",
         "Video inputs: many, Video outputs: many, a route of output 2147483647",
         "the link stays away with the reason; the run goes on", videohubWithoutNumbers,
         linked("4 Bad videohub 127.0.0.1:" + std::to_string(noNumbers.port())), std::nullopt},
        {"a Videohub router reporting output 2147483647", "a router",
         "a 2 x 2 device, then a route of output 2147483647", "the route is passed over",
         videohubRouteBeyondAnyInt,
         linked("4 Fake videohub 127.0.0.1:" + std::to_string(beyondAnyInt.port())), std::nullopt},
        {"an SW-P-08 client that never ACKs",
         "a control panel on SW-P-08",
         "nothing at all, while a page routes every 0.2 s",
         "the client is dropped with a transcript line",
         swp08ClientThatNeverAcks,
         {},
         std::nullopt},
        {"a Videohub router repeating ACK", "a router", "200000 ACK blocks",
         "the warning is counted, not repeated", routerRepeatingAck,
         linked("4 Storm videohub 127.0.0.1:" + std::to_string(ackStorm.port())), std::nullopt},
        {"an SW-P-08 router repeating ACK", "a router", "200000 stray DLE ACKs",
         "the warning is counted, not repeated", swp08RouterRepeatingAck,
         linked("4 Storm swp08 127.0.0.1:" + std::to_string(swp08AckStorm.port())), std::nullopt},
        {"descriptors run out",
         "the machine (prlimit --nofile=64) and 80 idle connections",
         "connections until no descriptor is left, then none",
         "accepting waits, says so once, and pages come again",
         descriptorsRunOut,
         {},
         64},
        {"an unreachable router", "a router that is not there", "nothing",
         "serve says it goes on, and serves", unreachableRouter,
         linked("4 Gone videohub 127.0.0.1:" + std::to_string(gone)), std::nullopt},
        {"a router that accepts and closes at once", "a router",
         "a connection accepted and closed, at every try",
         "the link tries again, waiting longer each time, and says it is away once",
         routerThatAcceptsAndCloses,
         linked("4 Flaky videohub 127.0.0.1:" + std::to_string(flaky.port())), std::nullopt},
        {"an oversize request",
         "a program",
         "a request head of 20 KB",
         "431",
         oversizeRequest,
         {},
         std::nullopt},
        {"an SW-P-08 take beyond, then a Videohub client",
         "control panels on both protocols",
         "an extended connect of destination 5000, then a Videohub connection",
         "nothing routed; the dump announces 1024 outputs and lists none beyond",
         swp08BeyondThenVideohubDump,
         {},
         std::nullopt},
        {"repeated Videohub device requests, never read",
         "a control panel on the router side",
         "20000 VIDEOHUB DEVICE requests, reading nothing",
         "its answers count: it is dropped, and a new client gets its dump",
         deviceRequestsNeverRead,
         {},
         std::nullopt},
        {"silent router clients at the cap",
         "control panels on the router side",
         "16 connections that say nothing",
         "a new client takes the place of the one silent longest",
         silentRouterClientsAtTheCap,
         {},
         std::nullopt},
        {"silent pages at the cap",
         "programs on this machine",
         "1500 WebSocket upgrades at once, never read",
         "no more pages than the cap get in; the operator's page still does",
         silentPagesAtTheCap,
         {},
         4096},
        {"a long session's Download",
         "a page",
         "10050 presses",
         "the Download keeps the last 10000 and says so",
         longSessionDownload,
         {},
         std::nullopt},
        {"names with control characters",
         "a page, and a Videohub client",
         "names holding NUL, CR, LF and DEL; a label holding NUL",
         "each refused with the reason, none heard by another page or the client; the Download "
         "passes",
         namesWithControlCharacters,
         {},
         std::nullopt},
        {"large pings while the studio is busy",
         "a page of this site that reads everything",
         "3000 pings of 64 KB as fast as it can, while eight salvos of 65536 takes run",
         "what waits for the studio bounded; every ping answered",
         largePingsWhileTheStudioIsBusy,
         {},
         std::nullopt,
         salvoStudio},
        {"pages that never read a large state",
         "12 pages of this site",
         "an upgrade each, a rename before each, and nothing read of a 17 MB state",
         "the first states held together bounded; a page that reads gets its state",
         pagesThatNeverReadALargeState,
         {},
         std::nullopt,
         largeStateStudio},
        {"an SW-P-08 panel that keeps up with a 65536-take salvo",
         "an SW-P-08 control panel of router 3 (65536 x 65536)",
         "an ACK for each frame at once, while a page fires a salvo of every destination",
         "every take heard as CONNECTED, in the salvo's order; the panel kept",
         swp08PanelKeepsUpWithASalvo,
         {},
         std::nullopt,
         salvoStudio},
        {"a Videohub client that keeps up with 65536-take salvos",
         "a Videohub client of router 3 (65536 x 65536) reading as fast as it can",
         "nothing, while a page fires eight salvos of every output",
         "every output's last route heard; the client kept",
         videohubClientKeepsUpWithSalvos,
         {"--videohub", "3:0"},
         std::nullopt,
         salvoStudio},
    };
}

class HostilePeers : public testing::TestWithParam<HostilePeer> {};

TEST_P(HostilePeers, LeaveTheHostAliveBoundedAndServing) {
    const HostilePeer& c = GetParam();
    Served served(c.serveArguments, c.descriptors,
                  c.scenario ? c.scenario() : std::string(HOSTILE_DIR "/studio.scenario"));
    ASSERT_NE(served.web, 0) << served.output();
    Page calm(served.web);
    ASSERT_TRUE(calm.open()) << served.output();

    c.act(served, calm);

    EXPECT_TRUE(served.running()) << served.output();
    const long rss = served.rssKiB();
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, rssBoundKiB) << "KiB held after " << c.sends;
    EXPECT_TRUE(calm.answersPing()) << "the calm page is still served\n" << served.output();
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePeers, testing::ValuesIn(hostilePeers()), NameOfCase());

// A component that ignores SIGTERM and never lets itself be destroyed: the first SIGTERM
// still stops serve (the signals are its own), and a second one ends it at once, saying so.
TEST(ServeStops, WhateverAComponentDoes) {
    const std::string path = testing::TempDir() + "zarn_stubborn." + std::to_string(getpid());
    std::ofstream(path) << "module s " STUBBORN_PATH "\nplace x s\n";
    Process serve(
        {ZARN_HOST_PATH, "serve", "--quiet", "--state", "none", "--listen", "127.0.0.1:0", path});
    ASSERT_TRUE(serve.lineWith("the studio is at")) << serve.output();
    kill(serve.pid(), SIGTERM);
    // The stop has begun when the component is being destroyed; its destructor holds it.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(serve.running()) << serve.output();
    kill(serve.pid(), SIGTERM);
    EXPECT_EQ(serve.wait(), 1) << serve.output();
    EXPECT_NE(serve.output().find("a second signal: stopped at once"), std::string::npos)
        << serve.output();
    std::remove(path.c_str());
}

} // namespace
