// zarn-host with linked routers against zarn-host router-sim, each a process of its own,
// over 127.0.0.1: the tallies of a destination button follow takes from either side, and
// come right again after the routers are killed and started again on the same ports.
// The router-side takes are made here, by a client of each protocol written from its
// codec, as control software that is not zarn-host would make them.
#include "../support/child_process.h"
#include "routers/codecs/swp08_codec.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zarn::host;

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Connects to 127.0.0.1:port, sends `request`, and reads until what came holds `answer`
// (or 10 s have passed); gives what came.
std::string exchange(unsigned short port, const std::string& request, const std::string& answer) {
    net::io_context io;
    tcp::socket socket(io);
    std::string received;
    char buffer[4096];
    std::function<void()> readMore = [&] {
        socket.async_read_some(net::buffer(buffer),
                               [&](boost::system::error_code error, std::size_t size) {
                                   received.append(buffer, size);
                                   if (!error && received.find(answer) == std::string::npos) {
                                       readMore();
                                   } else {
                                       io.stop();
                                   }
                               });
    };
    socket.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                         [&](boost::system::error_code error) {
                             if (error) {
                                 return;
                             }
                             net::async_write(socket, net::buffer(request),
                                              [](boost::system::error_code, std::size_t) {});
                             readMore();
                         });
    io.run_for(10s);
    return received;
}

// The router side's ports, from the lines router-sim prints.
struct Ports {
    unsigned short videohub = 0;
    unsigned short swp08 = 0;
};

std::vector<std::string> simArguments(const Ports& ports) {
    return {ZARN_HOST_PATH,
            "router-sim",
            "--state",
            "none",
            LOOPBACK_DIR "/sim.scenario",
            "--videohub",
            "1:" + std::to_string(ports.videohub),
            "--swp08",
            "2:" + std::to_string(ports.swp08)};
}

Ports portsOf(Process& sim) {
    Ports ports;
    const std::regex served("served over (videohub|swp08) at 127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::string> line = sim.lineWith("is served over");
        std::smatch found;
        if (!line || !std::regex_search(*line, found, served)) {
            ADD_FAILURE() << "router-sim said:\n" << sim.output();
            return ports;
        }
        (found[1] == "videohub" ? ports.videohub : ports.swp08) =
            static_cast<unsigned short>(std::stoi(found[2]));
    }
    EXPECT_TRUE(sim.lineWith("serving until")) << sim.output();
    return ports;
}

std::string bytesOf(const swp08::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Loopback, TalliesFollowBothRoutersThroughTakesAndARestart) {
    auto sim = std::make_unique<Process>(simArguments({}));
    const Ports ports = portsOf(*sim);
    ASSERT_NE(ports.videohub, 0);
    ASSERT_NE(ports.swp08, 0);

    Process client({ZARN_HOST_PATH, "--components", ZARN_COMPONENTS_DIR, "--define",
                    "videohub=" + std::to_string(ports.videohub), "--define",
                    "swp08=" + std::to_string(ports.swp08), LOOPBACK_DIR "/client.scenario"});

    // Router 1: output 0 (destination 1) takes input 1 (source 2), as a Videohub client.
    ASSERT_TRUE(client.lineWith("== await property d Vid text \"CAM 2\"")) << client.output();
    const std::string videohubAnswer =
        exchange(ports.videohub, "VIDEO OUTPUT ROUTING:\n0 1\n\n", "ACK\n\n");
    EXPECT_NE(videohubAnswer.find("ACK\n\n"), std::string::npos) << videohubAnswer;

    // Router 2: a CONNECT of destination 0 to source 2, as an SW-P-08 client.
    ASSERT_TRUE(client.lineWith("== await property d Aud text \"MIC 3\"")) << client.output();
    swp08::Message connect;
    connect.command = swp08::Command::Connect;
    connect.destination = 0;
    connect.source = 2;
    const std::string swp08Answer = exchange(
        ports.swp08, bytesOf(swp08::frame(*swp08::encode(connect))), bytesOf(swp08::ack()));
    EXPECT_NE(swp08Answer.find(bytesOf(swp08::ack())), std::string::npos);

    // The routers die, and come back on the same ports as they started.
    ASSERT_TRUE(client.lineWith("== await link 1 away")) << client.output();
    sim->stop(SIGKILL);
    ASSERT_TRUE(client.lineWith("== await link 1 up")) << client.output();
    sim = std::make_unique<Process>(simArguments(ports));
    EXPECT_EQ(portsOf(*sim).videohub, ports.videohub) << sim->output();

    EXPECT_EQ(client.wait(), 0) << client.output();
    const std::string& said = client.output();
    EXPECT_NE(
        said.find("router 1 Hub: videohub 127.0.0.1:" + std::to_string(ports.videohub) + ", away"),
        std::string::npos)
        << said;
    EXPECT_EQ(sim->stop(SIGTERM), 0) << sim->output();
    EXPECT_NE(sim->output().find("zarn-host router-sim: stopped"), std::string::npos);
}

// A component's takes ("RT") on routers linked to router-sim over both protocols.
TEST(Loopback, AComponentsTakesAreTheRoutersOwn) {
    Process sim(simArguments({}));
    const Ports ports = portsOf(sim);
    Process client({ZARN_HOST_PATH, "--components", ZARN_COMPONENTS_DIR, "--define",
                    "probe=" HOST_PROBE_PATH, "--define",
                    "videohub=" + std::to_string(ports.videohub), "--define",
                    "swp08=" + std::to_string(ports.swp08), LOOPBACK_DIR "/takes.scenario"});
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_TRUE(sim.lineWith("Hub (device 1) destination 1 <- source 3")) << sim.output();
    for (const char* refused : {"RT 1 5000 1 is not taken: destination 5000 is beyond router 1",
                                "RT 2 9 1 is not taken: destination 9 is beyond router 2"}) {
        EXPECT_NE(client.output().find(refused), std::string::npos) << client.output();
    }
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

// A client that stays connected to 127.0.0.1:port until it goes.
class HeldClient {
public:
    explicit HeldClient(unsigned short port) : socket_(io_) {
        boost::system::error_code error;
        socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), error);
        EXPECT_FALSE(error) << error.message();
    }
    // Sends `request` and reads until `answer` came (10 s at the most); gives what came.
    std::string ask(const std::string& request, const std::string& answer) {
        net::write(socket_, net::buffer(request));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        char buffer[4096];
        while (received_.find(answer) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{socket_.native_handle(), POLLIN, 0};
            if (::poll(&ready, 1, 100) == 1) {
                boost::system::error_code error;
                const std::size_t size = socket_.read_some(net::buffer(buffer), error);
                if (error) {
                    break;
                }
                received_.append(buffer, size);
            }
        }
        return received_;
    }

private:
    net::io_context io_;
    tcp::socket socket_;
    std::string received_;
};

// Destination names, locks and a salvo on routers linked to router-sim over both
// protocols; another client's lock is seen, refuses a take, and goes when it goes.
TEST(Loopback, LocksNamesAndASalvoAcrossBothProtocols) {
    Process sim(simArguments({}));
    const Ports ports = portsOf(sim);
    const std::vector<std::string> defines = {
        "--components", ZARN_COMPONENTS_DIR,
        "--define",     "videohub=" + std::to_string(ports.videohub),
        "--define",     "swp08=" + std::to_string(ports.swp08)};
    std::vector<std::string> arguments = {ZARN_HOST_PATH};
    arguments.insert(arguments.end(), defines.begin(), defines.end());
    arguments.push_back(LOOPBACK_DIR "/locks.scenario");
    Process client(arguments);
    ASSERT_TRUE(client.lineWith("== await locked 1 5 other")) << client.output();
    {
        HeldClient other(ports.videohub);
        const std::string answer = other.ask("VIDEO OUTPUT LOCKS:\n4 O\n\n", "4 O\n");
        EXPECT_NE(answer.find("ACK\n\n"), std::string::npos) << answer;
        ASSERT_TRUE(client.lineWith("== await locked 1 5 none")) << client.output();
    }
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_NE(client.output().find("salvo both: done, 2 takes"), std::string::npos)
        << client.output();

    // A take of a destination the router holds for another is refused before it is sent.
    const std::string path = testing::TempDir() + "zarn_locked_take.scenario";
    std::ofstream(path) << "router 1 Hub videohub 127.0.0.1:${videohub}\n"
                        << "router 2 Matrix size 8 8 swp08 127.0.0.1:${swp08}\n"
                        << "await locked 2 3 other\nroute 1 3 2\nroute 2 3 2\n";
    arguments.back() = path;
    Process refused(arguments);
    EXPECT_EQ(refused.wait(), 1) << refused.output();
    for (const char* why : {"destination 3 of router 1 is locked by another client of the router",
                            "destination 3 of router 2 is locked by SW-P-08 panel 1023"}) {
        EXPECT_NE(refused.output().find(why), std::string::npos) << refused.output();
    }
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

// A port where nothing listens: one that was open a moment ago.
unsigned short closedPort() {
    net::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

TEST(Loopback, ARouterThatCannotBeReachedFailsTheRunAndEndsIt) {
    const unsigned short port = closedPort();
    const std::string path = testing::TempDir() + "zarn_unreachable.scenario";
    std::ofstream(path) << "router 1 Hub videohub 127.0.0.1:" << port << "\nshow\n";
    Process client({ZARN_HOST_PATH, path});
    EXPECT_EQ(client.wait(), 1) << client.output();
    EXPECT_NE(client.output().find("router 1: cannot link to videohub 127.0.0.1:" +
                                   std::to_string(port) + ": Connection refused; the run stops"),
              std::string::npos)
        << client.output();
    EXPECT_EQ(client.output().find("panel view"), std::string::npos) << "the run went on";
}

// zarn-host serve links a router from its command line and serves one of its own.
TEST(Loopback, ServeLinksARouterAndServesOne) {
    Process sim(simArguments({}));
    const Ports ports = portsOf(sim);
    Process serve({ZARN_HOST_PATH, "serve", "--state", "none", "--open-only", "--listen",
                   "127.0.0.1:0", "--router",
                   "1 Hub videohub 127.0.0.1:" + std::to_string(ports.videohub), "--swp08", "1:0"});
    EXPECT_EQ(serve.wait(), 0) << serve.output();
    EXPECT_NE(serve.output().find("up, zarn-host router Hub"), std::string::npos) << serve.output();
    EXPECT_NE(serve.output().find("router 1 (Hub) is served over swp08 at 127.0.0.1:"),
              std::string::npos)
        << serve.output();
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

} // namespace
