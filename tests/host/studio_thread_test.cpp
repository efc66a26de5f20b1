// The studio's thread between the demo and the server on the loopback, as zarn-host serve
// joins them: what a page hears, and in which order. Changes wait for their frame; what
// must come after them still does. Every wait is bounded.
#include "../support/test_names.h"
#include "scenario/scenario_runner.h"
#include "serve/studio_bridge.h"
#include "serve/studio_thread.h"
#include "serve/web_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zarn::host;

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// A page's WebSocket; every read waits at most 10 s.
class Page {
public:
    explicit Page(unsigned short port) : socket_(io_) {
        socket_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        socket_.handshake("127.0.0.1:" + std::to_string(port), "/ws?position=TEST");
        state_ = next().value_or("");
    }

    const std::string& state() const { return state_; }
    void send(const std::string& text) { socket_.write(net::buffer(text)); }
    // The next message, or nothing within 10 s.
    std::optional<std::string> next() {
        beast::flat_buffer buffer;
        beast::error_code error;
        bool done = false;
        socket_.async_read(buffer, [&](beast::error_code e, std::size_t) {
            error = e;
            done = true;
        });
        io_.restart();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done && io_.run_one_until(deadline) != 0) {
        }
        if (!done || error) {
            socket_.next_layer().close(error);
            return std::nullopt;
        }
        return beast::buffers_to_string(buffer.data());
    }
    // The messages up to and with the first that holds `text`; empty when none comes.
    std::vector<std::string> until(const std::string& text) {
        std::vector<std::string> heard;
        while (const std::optional<std::string> message = next()) {
            heard.push_back(*message);
            if (message->find(text) != std::string::npos) {
                return heard;
            }
        }
        return {};
    }

private:
    net::io_context io_;
    websocket::stream<tcp::socket> socket_;
    std::string state_;
};

// Whether any of `messages` but the last holds `text`.
bool before(const std::vector<std::string>& messages, const std::string& text) {
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        if (messages[i].find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string route(int device, int destination, int source) {
    return R"({"type":"route","device":)" + std::to_string(device) + R"(,"destination":)" +
           std::to_string(destination) + R"(,"source":)" + std::to_string(source) + "}";
}

std::string routeChange(int device, int destination, int source) {
    return R"({"change":"route","device":)" + std::to_string(device) + R"(,"destination":)" +
           std::to_string(destination) + R"(,"source":)" + std::to_string(source) + "}";
}

// The demo, served on 127.0.0.1 by a studio thread of its own.
class ServedDemo : public testing::Test {
protected:
    void SetUp() override {
        std::ifstream file(DEMO_SCENARIO_PATH);
        std::ostringstream text;
        text << file.rdbuf();
        ScenarioRunner runner(studio, transcript,
                              ScenarioSettings(Variables{{"components", ZARN_COMPONENTS_DIR}}));
        ASSERT_TRUE(runner.run(text.str(), "demo", "."));
        bridge.takeChanges();
        server = std::make_unique<WebServer>(web,
                                             tcp::endpoint(net::ip::make_address("127.0.0.1"), 0),
                                             Access::Rules{}, pageFiles(), studioThread);
        studioThread.server(server.get());
        studioThread.run();
        webThread = std::thread([this] { web.run(); });
    }
    void TearDown() override {
        net::post(web, [this] {
            server->stop();
            working.reset();
        });
        webThread.join();
        studioThread.finish([this] { studio.finish(); });
    }

    net::io_context web;
    net::executor_work_guard<net::io_context::executor_type> working = net::make_work_guard(web);
    net::io_context studioIo;
    std::ostringstream out;
    Transcript transcript{out, Transcript::Format::Text, true};
    Studio studio{transcript};
    StudioBridge bridge{studio, transcript, ""};
    StudioThread studioThread{web, studioIo, bridge, studio};
    std::unique_ptr<WebServer> server;
    std::thread webThread;
};

// A page's own answer comes after the changes made before it, though they wait for their
// frame. (The first route goes at once, after a quiet frame; the second waits.)
struct AnswerCase {
    const char* name;
    std::string sent;   // after routes of destinations 18 and 17
    std::string answer; // what the answer holds
};

const AnswerCase answerCases[] = {
    {"an error", route(1, 99, 1), R"({"type":"error","error":"destination 99 is beyond router 1)"},
    {"a pong", R"({"type":"ping"})", R"({"type":"pong"})"},
};

class ServedDemoAnswers : public ServedDemo, public testing::WithParamInterface<AnswerCase> {};

TEST_P(ServedDemoAnswers, ComeAfterTheChangesBeforeThem) {
    Page page(server->port());
    page.send(route(1, 18, 3));
    page.send(route(1, 17, 3));
    page.send(GetParam().sent);
    const std::vector<std::string> heard = page.until(GetParam().answer);
    ASSERT_FALSE(heard.empty()) << "no answer";
    EXPECT_TRUE(before(heard, routeChange(1, 17, 3))) << heard.back();
}

INSTANTIATE_TEST_SUITE_P(Table, ServedDemoAnswers, testing::ValuesIn(answerCases), NameOfCase());

// A page that comes while a change waits for its frame: if its state holds the change, it
// does not hear it again; if not, it hears it. Ten pages, each after a route.
TEST_F(ServedDemo, ANewPageHearsAChangeOnceInItsStateOrAfter) {
    Page first(server->port());
    for (int source = 2; source < 12; ++source) {
        const int shown = 1 + source % 8;
        first.send(route(1, 17, shown));
        Page late(server->port());
        late.send(R"({"type":"ping"})");
        const std::vector<std::string> heard = late.until(R"({"type":"pong"})");
        ASSERT_FALSE(heard.empty()) << "no pong";
        const bool inState =
            late.state().find("[17," + std::to_string(shown) + "]") != std::string::npos;
        EXPECT_NE(inState, before(heard, routeChange(1, 17, shown)))
            << "source " << shown << " of destination 17: in the state, or after it\n"
            << late.state();
    }
}

// A warning that repeats is counted, and the count written a second later; the pages hear
// it then, though nothing else changed.
TEST_F(ServedDemo, APageHearsTheCountOfARepeatedWarning) {
    Page page(server->port());
    for (int i = 0; i < 5; ++i) {
        studioThread.warn("a storm");
    }
    EXPECT_FALSE(page.until("a storm \u2026 repeated 4 times").empty());
}

} // namespace
