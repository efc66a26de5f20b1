// zarn-host serve keeping its state in a file, run as a child in a folder of the test's
// own, and pages on it over the WebSocket: the harness of the tests that kill serve, spoil
// its file or fill its disk, and start it again. What a page was told of router 1 (its
// destination names, routes and locks) is kept as the page keeps it, to hold against what
// serve has after a restart. Every wait is bounded. POSIX only.
#pragma once

#include "../support/child_process.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace served {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using namespace std::chrono_literals;

// What a page knows of router 1: its state, then each changes message laid over it.
struct RouterView {
    std::map<int, std::string> destinationNames;
    std::map<int, int> routes;        // destination to source
    std::map<int, std::string> locks; // destination to holder

    // Takes a message in; whether it told anything of router 1.
    bool take(const json& message) {
        const std::string type = message.value("type", "");
        bool told = false;
        if (type == "state") {
            for (const json& router : message.at("routers")) {
                told = takeRouter(router) || told;
            }
        } else if (type == "changes") {
            for (const json& change : message.at("changes")) {
                told = takeChange(change) || told;
            }
        }
        return told;
    }

private:
    bool takeRouter(const json& router) {
        if (router.value("device", -1) != 1) {
            return false;
        }
        *this = RouterView();
        for (const json& named : router.at("destinationNames")) {
            destinationNames[named.at(0).get<int>()] = named.at(1).get<std::string>();
        }
        for (const json& route : router.at("routes")) {
            routes[route.at(0).get<int>()] = route.at(1).get<int>();
        }
        for (const json& lock : router.at("locks")) {
            locks[lock.at(0).get<int>()] = lock.at(1).get<std::string>();
        }
        return true;
    }
    bool takeChange(const json& change) {
        const std::string kind = change.value("change", "");
        if (kind == "router") {
            return takeRouter(change.at("router"));
        }
        if (change.value("device", -1) != 1) {
            return false;
        }
        if (kind == "destination") {
            set(destinationNames, change.at("destination"), change.at("name").get<std::string>());
        } else if (kind == "route") {
            const int source = change.at("source").get<int>();
            set(routes, change.at("destination"), source, source == 0);
        } else if (kind == "lock") {
            set(locks, change.at("destination"), change.at("holder").get<std::string>());
        } else {
            return false;
        }
        return true;
    }
    // An empty name or holder, or source 0, is none.
    static void set(std::map<int, std::string>& map, const json& key, const std::string& value) {
        set(map, key, value, value.empty());
    }
    template <typename Value>
    static void set(std::map<int, Value>& map, const json& key, const Value& value, bool none) {
        if (none) {
            map.erase(key.get<int>());
        } else {
            map[key.get<int>()] = value;
        }
    }
};

// A page on serve's WebSocket, as `position`; it reads its state at once, or with the
// messages after when `waitForState` is false.
class Page {
public:
    explicit Page(unsigned short port, const std::string& position = "MCR",
                  bool waitForState = true)
        : socket_(io_) {
        if (port == 0) {
            return;
        }
        const std::string host = "127.0.0.1:" + std::to_string(port);
        beast::error_code error;
        socket_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                                     error);
        socket_.set_option(websocket::stream_base::decorator([host](websocket::request_type& r) {
            r.set(beast::http::field::origin, "http://" + host);
        }));
        if (!error) {
            socket_.handshake(host, "/ws?position=" + position, error);
        }
        EXPECT_FALSE(error) << error.message();
        if (!error && waitForState) {
            next();
            EXPECT_NE(state_, "") << "no state came";
        }
    }

    // The state message, once it came.
    const std::string& state() const { return state_; }
    const RouterView& view() const { return view_; }
    // Whether the last message told anything of router 1.
    bool told() const { return told_; }

    void send(const std::string& text) {
        beast::error_code ignored;
        socket_.write(net::buffer(text), ignored);
    }
    // The next message, taken into the view; nothing when none comes within `within` (the
    // read goes on, for the next call), or the socket closed.
    std::optional<std::string> next(std::chrono::milliseconds within = 10s) {
        told_ = false;
        if (closed_) {
            return std::nullopt;
        }
        if (!reading_) {
            reading_ = true;
            read_ = {};
            socket_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
                read_ = Read{true, error};
            });
        }
        io_.restart();
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!read_.done && io_.run_one_until(deadline) != 0) {
        }
        if (!read_.done) {
            return std::nullopt;
        }
        reading_ = false;
        if (read_.error) {
            closed_ = true;
            return std::nullopt;
        }
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        const json message = json::parse(text, nullptr, false);
        EXPECT_FALSE(message.is_discarded()) << text;
        told_ = !message.is_discarded() && view_.take(message);
        if (!message.is_discarded() && message.value("type", "") == "state") {
            state_ = text;
        }
        return text;
    }
    // Reads until a message holds `text`, at most `most` messages, each within 10 s;
    // whether one did.
    bool hears(const std::string& text, int most = 10000) {
        for (int messages = 0; messages < most; ++messages) {
            const std::optional<std::string> message = next();
            if (!message) {
                return false;
            }
            if (message->find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Reads what comes until nothing has come for `quiet`, or for `most` at most; whether
    // any of it held `text`.
    bool hearsBeforeQuiet(const std::string& text, std::chrono::milliseconds quiet,
                          std::chrono::milliseconds most = 10s) {
        const auto end = std::chrono::steady_clock::now() + most;
        bool heard = false;
        while (std::chrono::steady_clock::now() < end) {
            const std::optional<std::string> message = next(quiet);
            if (!message) {
                break;
            }
            heard = heard || message->find(text) != std::string::npos;
        }
        return heard;
    }

private:
    // The read under way, which outlives a call of next() that stopped waiting for it.
    struct Read {
        bool done = false;
        beast::error_code error;
    };

    net::io_context io_;
    beast::flat_buffer buffer_;
    Read read_;
    bool reading_ = false;
    websocket::stream<tcp::socket> socket_;
    std::string state_;
    RouterView view_;
    bool told_ = false;
    bool closed_ = false;
};

// zarn-host serve of `scenario`, its state in `state`, listening on 127.0.0.1; `fileSize`,
// when given, is the most bytes a file it writes may hold.
class Serve {
public:
    Serve(const std::string& scenario, const std::string& state,
          std::optional<rlim_t> fileSize = std::nullopt)
        : process_({ZARN_HOST_PATH, "serve", "--quiet", "--state", state, "--listen", "127.0.0.1:0",
                    scenario},
                   std::nullopt, fileSize) {
        const std::optional<std::string> line = process_.lineWith("the studio is at");
        std::smatch found;
        if (line && std::regex_search(*line, found, std::regex("127\\.0\\.0\\.1:([0-9]+)/"))) {
            port_ = static_cast<unsigned short>(std::stoi(found[1]));
        } else {
            ADD_FAILURE() << "serve said:\n" << process_.output();
        }
    }

    // The studio's port; 0 when serve did not come up.
    unsigned short port() const { return port_; }
    Process& process() { return process_; }
    // Ends it at once, as a crash or a power cut would: nothing of it runs after.
    void kill() { process_.stop(SIGKILL); }
    std::string output() {
        process_.drain(100ms);
        return process_.output();
    }

private:
    Process process_;
    unsigned short port_ = 0;
};

// A test with a folder of its own, removed after it, for the scenario and the state file.
class StateFolder : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = testing::TempDir() + "zarn_serve_state.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        writeScenario("router 1 \"Hub\" size 16 8\n");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void writeScenario(const std::string& text) const { std::ofstream(scenario()) << text; }
    std::string scenario() const { return folder_ + "/studio.scenario"; }
    std::string state() const { return folder_ + "/studio.sqlite3"; }

    std::string folder_;
};

// The page's message naming destination `destination` of router 1.
inline std::string nameDestination(int destination, const std::string& name) {
    return json{{"type", "name"}, {"device", 1}, {"destination", destination}, {"name", name}}
        .dump();
}

} // namespace served
