// zarn-host serve under load: 500 destination buttons, 50 pages connected over WebSockets,
// and 10,000 route changes sent by one of them, one message each. Reports how long it
// takes until every page shows the last tally, what each page got, and the server's peak
// memory. A benchmark, not a test: it asserts nothing but that the pages get there.
//
// With --salvo the route changes are the takes of one salvo of the scenario, fired by one
// "fire" message: the routers are as large as the salvo needs, and every page's buttons
// watch the first destinations of each.
//
//   zarn_serve_load <zarn-host> [--salvo] [buttons] [pages] [routes]
#include "serve_process.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int sources = 32;
// The last route: audio destination `buttons` to a source no other route uses, which has
// no name, so that its tally shows the source's number.
constexpr int lastSource = sources + 1;
// The salvo of --salvo, and the takes a line of it gives.
const char* const salvoName = "load";
constexpr int takesPerLine = 100;

struct Take {
    int device = 0;
    int destination = 0;
    int source = 0;
};

// The route changes, in order, the last route last. One message each: every button's
// destination moved on, round after round, one router after the other. A salvo takes a
// destination once: destinations 1 to `destinations` of router 1, then of router 2.
std::vector<Take> takes(int buttons, int routes, bool salvo, int destinations) {
    std::vector<Take> all;
    for (int k = 0; static_cast<int>(all.size()) < routes - 1; ++k) {
        const int source = 2 + k % (sources - 1);
        if (!salvo) {
            all.push_back({1 + (k / buttons) % 2, 1 + k % buttons, source});
        } else if (const Take take{1 + k / destinations, 1 + k % destinations, source};
                   take.device != 2 || take.destination != buttons) {
            all.push_back(take);
        }
    }
    all.push_back({2, buttons, lastSource});
    return all;
}

std::string scenario(int buttons, const std::vector<Take>* salvo, int destinations) {
    std::ostringstream text;
    text << "module ry_dest " << RY_DEST_MODULE_PATH << "\n";
    if (salvo == nullptr) {
        text << "router 1 \"Video matrix\"\nrouter 2 \"Audio matrix\"\n";
    } else {
        text << "router 1 \"Video matrix\" size " << destinations << " " << lastSource
             << "\nrouter 2 \"Audio matrix\" size " << destinations << " " << lastSource << "\n";
        for (std::size_t i = 0; i < salvo->size(); ++i) {
            if (i % takesPerLine == 0) {
                text << (i == 0 ? "" : "\n") << "salvo " << salvoName;
            }
            const Take& take = (*salvo)[i];
            text << " " << take.device << " " << take.destination << " " << take.source;
        }
        text << "\n";
    }
    for (int s = 1; s <= sources; ++s) {
        text << "source 1 " << s << " \"CAM " << s << "\"\nsource 2 " << s << " \"MIC " << s
             << "\"\n";
    }
    for (int d = 1; d <= buttons; ++d) {
        text << "entry 7 1 " << d << " \"Dest " << d << "\"\nentry 8 1 " << d << " \"" << d << ","
             << d << "\"\nroute 1 " << d << " 1\nroute 2 " << d << " 1\n";
    }
    for (int d = 1; d <= buttons; ++d) {
        text << "place dest" << d << " ry_dest group studio destination_id=" << d
             << " package_name_id=7 package_xpts_id=8 video_matrix_id=1 audio_matrix_id=2\n";
    }
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto salvoOption = std::find(arguments.begin(), arguments.end(), "--salvo");
    const bool salvo = salvoOption != arguments.end();
    if (salvo) {
        arguments.erase(salvoOption);
    }
    if (arguments.empty()) {
        std::fprintf(stderr,
                     "usage: zarn_serve_load <zarn-host> [--salvo] [buttons] [pages] [routes]\n");
        return 2;
    }
    const int buttons = arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 500;
    const int pages = arguments.size() > 2 ? std::atoi(arguments[2].c_str()) : 50;
    const int routes = arguments.size() > 3 ? std::atoi(arguments[3].c_str()) : 10000;
    const int destinations = salvo ? std::max(buttons, (routes + 1) / 2) : buttons;
    const std::vector<Take> changes = takes(buttons, routes, salvo, destinations);
    const std::string file = "/tmp/zarn_serve_load_" + std::to_string(getpid()) + ".scenario";
    std::ofstream(file) << scenario(buttons, salvo ? &changes : nullptr, destinations);
    ServeProcess server(arguments[0], file, {"--state", "none"});
    if (server.port() == 0) {
        std::fprintf(stderr, "zarn-host serve did not come up\n");
        return 1;
    }
    const std::string lastTally = "\"instance\":\"dest" + std::to_string(buttons) +
                                  "\",\"control\":\"Aud\",\"property\":\"text\",\"value\":\"" +
                                  std::to_string(lastSource) + "\"";
    net::io_context io;
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> sockets;
    for (int i = 0; i < pages; ++i) {
        auto socket = std::make_unique<websocket::stream<tcp::socket>>(io);
        socket->next_layer().connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()));
        // The Host names this server with its port, as a page's browser does: serve refuses
        // any other.
        socket->handshake("127.0.0.1:" + std::to_string(server.port()), "/ws?position=LOAD");
        beast::flat_buffer state;
        socket->read(state);
        sockets.push_back(std::move(socket));
    }
    std::atomic<int> arrived{0};
    std::vector<double> seconds(static_cast<std::size_t>(pages), 0);
    // What each page got until the last tally: messages, bytes.
    std::vector<std::pair<long, long>> got(static_cast<std::size_t>(pages), {0, 0});
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (int i = 0; i < pages; ++i) {
        readers.emplace_back([&, i] {
            beast::flat_buffer buffer;
            for (;;) {
                beast::error_code error;
                sockets[static_cast<std::size_t>(i)]->read(buffer, error);
                if (error) {
                    return;
                }
                const std::string message = beast::buffers_to_string(buffer.data());
                buffer.consume(buffer.size());
                ++got[static_cast<std::size_t>(i)].first;
                got[static_cast<std::size_t>(i)].second += static_cast<long>(message.size());
                if (message.find(lastTally) != std::string::npos) {
                    seconds[static_cast<std::size_t>(i)] =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
                    ++arrived;
                    return;
                }
            }
        });
    }
    if (salvo) {
        sockets[0]->write(
            net::buffer("{\"type\":\"fire\",\"salvo\":\"" + std::string(salvoName) + "\"}"));
    } else {
        for (const Take& take : changes) {
            sockets[0]->write(
                net::buffer("{\"type\":\"route\",\"device\":" + std::to_string(take.device) +
                            ",\"destination\":" + std::to_string(take.destination) +
                            ",\"source\":" + std::to_string(take.source) + "}"));
        }
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    double last = 0;
    for (double s : seconds) {
        last = s > last ? s : last;
    }
    const long peak = server.peakKilobytes();
    const int status = server.stop();
    std::remove(file.c_str());
    std::pair<long, long> fewest = got.front();
    std::pair<long, long> most = got.front();
    for (const auto& [messages, bytes] : got) {
        fewest = {std::min(fewest.first, messages), std::min(fewest.second, bytes)};
        most = {std::max(most.first, messages), std::max(most.second, bytes)};
    }
    std::printf("%d buttons, %d pages, %d route changes (%s): every page showed the last tally "
                "after %.3f s (%d of %d pages), each in %ld to %ld messages of %.0f to %.0f KiB; "
                "the server's peak memory %.1f MiB; it stopped with %d\n",
                buttons, pages, routes, salvo ? "one salvo" : "a message each", last,
                arrived.load(), pages, fewest.first, most.first, fewest.second / 1024.0,
                most.second / 1024.0, peak / 1024.0, status);
    return arrived == pages ? 0 : 1;
}
