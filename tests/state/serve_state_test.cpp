// zarn-host serve keeps what operators set in its state file: killed at once (SIGKILL)
// after a page was told of a name, a route and a lock, it comes back with each of them.
#include "../support/child_process.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// A serve of `scenario` keeping its state in `state`, and a page on it.
class ServedWithState {
public:
    ServedWithState(const std::string& scenario, const std::string& state)
        : process_({ZARN_HOST_PATH, "serve", "--quiet", "--state", state, "--listen", "127.0.0.1:0",
                    scenario}),
          socket_(io_) {
        const std::optional<std::string> line = process_.lineWith("the studio is at");
        std::smatch found;
        if (!line || !std::regex_search(*line, found, std::regex("127\\.0\\.0\\.1:([0-9]+)/"))) {
            ADD_FAILURE() << "serve said:\n" << process_.output();
            return;
        }
        const std::string port = found[1];
        beast::error_code error;
        socket_.next_layer().connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), std::stoi(port)), error);
        socket_.set_option(websocket::stream_base::decorator([port](websocket::request_type& r) {
            r.set(beast::http::field::origin, "http://127.0.0.1:" + port);
        }));
        socket_.handshake("127.0.0.1:" + port, "/ws?position=MCR", error);
        EXPECT_FALSE(error) << error.message();
        state_ = read();
    }

    const std::string& state() const { return state_; }
    void send(const std::string& text) {
        beast::error_code ignored;
        socket_.write(net::buffer(text), ignored);
    }
    // Reads until a message holds `text`; whether one did (the socket's own timeouts and
    // serve's end bound the wait).
    bool hears(const std::string& text) {
        for (int messages = 0; messages < 1000; ++messages) {
            const std::string message = read();
            if (message.empty()) {
                return false;
            }
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void kill() {
        ::kill(process_.pid(), SIGKILL);
        process_.wait();
    }
    std::string output() {
        process_.drain(100ms);
        return process_.output();
    }

private:
    std::string read() {
        beast::flat_buffer buffer;
        beast::error_code error;
        socket_.read(buffer, error);
        return error ? std::string() : beast::buffers_to_string(buffer.data());
    }

    Process process_;
    net::io_context io_;
    websocket::stream<tcp::socket> socket_;
    std::string state_;
};

class ServeState : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = testing::TempDir() + "zarn_serve_state.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        std::ofstream(scenario()) << "router 1 \"Hub\" size 16 8\n";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string scenario() const { return folder_ + "/studio.scenario"; }
    std::string state() const { return folder_ + "/studio.sqlite3"; }
    std::string folder_;
};

TEST_F(ServeState, WhatAPageWasToldSurvivesAKill) {
    {
        ServedWithState served(scenario(), state());
        served.send(R"({"type":"name","device":1,"source":2,"name":"CAM 2"})");
        ASSERT_TRUE(served.hears(R"("name":"CAM 2")")) << served.output();
        served.send(R"({"type":"route","device":1,"destination":3,"source":2})");
        ASSERT_TRUE(served.hears(R"("destination":3,"source":2)")) << served.output();
        served.send(R"({"type":"lock","device":1,"destination":3})");
        ASSERT_TRUE(served.hears(R"("lock")")) << served.output();
        served.kill();
    }
    ServedWithState again(scenario(), state());
    const std::string& state = again.state();
    EXPECT_NE(state.find(R"("sourceNames":[[2,"CAM 2"]])"), std::string::npos) << state;
    EXPECT_NE(state.find(R"("routes":[[3,2]])"), std::string::npos) << state;
    EXPECT_NE(state.find(R"("locks":[[3,"position MCR"]])"), std::string::npos) << state;
}

TEST_F(ServeState, KeepsNothingWithStateNone) {
    {
        ServedWithState served(scenario(), "none");
        served.send(R"({"type":"name","device":1,"source":2,"name":"CAM 2"})");
        ASSERT_TRUE(served.hears(R"("name":"CAM 2")")) << served.output();
        served.kill();
    }
    ServedWithState again(scenario(), "none");
    EXPECT_EQ(again.state().find("CAM 2"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(folder_) || !std::filesystem::exists(folder_ + "/none"));
}

} // namespace
