// The state file under load. zarn-host serve runs a router of 1,024 destinations and 64
// sources, once with --state <a temporary folder>/bench.sqlite3 and once with --state none,
// and one page renames its destinations over a WebSocket:
//   - renames/s: N renames sent with at most W unacknowledged, from the first sent to the
//     last acknowledged. A rename is acknowledged by the change that carries its name, as
//     every page gets it; serve flushes the state file before it sends that;
//   - latency: one rename at a time, from sending it to its change, L times back to back
//     ("singly": the median, the 99th percentile and the worst, in ms), then L times each
//     after a pause longer than serve's frame, as an operator's click comes ("paused").
// Then the studio in this process, a StateKeeper on a state file of its own: A actions,
// routes and renames by two positions in turn, flushed every 100 as serve flushes once a
// frame; the file's size and its -wal's at the end and once it is closed, and the actions a
// second.
//
// A benchmark: it asserts no figure, but it fails (exit status 1) when serve does not come
// up, a rename is refused or is not acknowledged within 30 s, serve writes a warning or
// stops badly, or the state file cannot be written. A page may send a burst of 20,000
// messages, then 2,000 a second (web_session.h): more renames than that at a higher rate
// get the page dropped, which fails too.
//
//   zarn_state_load <zarn-host> [--renames N] [--window W] [--latency L] [--actions A]
//                   [--folder DIR]
//
// Defaults: 20,000 renames, a window of 64, 2,000 one at a time each way, 1,000,000
// actions; the temporary folder under DIR (TMPDIR, or /tmp), removed at the end. 0 skips a
// part.
#include "serve_process.h"

#include "output/transcript.h"
#include "state/state_file.h"
#include "state/state_keeper.h"
#include "studio/positions.h"
#include "studio/studio.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zarn::host;

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int device = 1;
constexpr int destinations = 1024;
constexpr int sources = 64;
// How long a rename may go unacknowledged, and a page wait for its state: far beyond any
// figure, but a rename has been seen to go unacknowledged for over 10 s on this shared
// machine while other builds ran.
constexpr auto ackWait = std::chrono::seconds(30);
// Longer than serve's frame (16 ms): a rename after it comes after a quiet frame, and its
// change goes out at once rather than at the end of the frame.
constexpr auto quietPause = std::chrono::milliseconds(20);
// The keeper is flushed every so many actions in this process.
constexpr long flushEvery = 100;

struct Options {
    std::string host;
    long renames = 20000;
    long window = 64;
    long latency = 2000;
    long actions = 1000000;
    std::string folder;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A page of the benchmark: one WebSocket to serve, on an io_context of its own that runs
// only while the page waits (open, next), so that every wait is bounded.
class Page {
public:
    // Connects as a page of `position` and takes its first state; false (failed() says
    // why) when that does not happen within `wait`.
    bool open(unsigned short port, const std::string& position, Clock::duration wait) {
        const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
        socket_.next_layer().async_connect(server, [this, port, position](beast::error_code error) {
            if (error) {
                failed_ = "the page cannot connect: " + error.message();
                return;
            }
            // Each message goes out as it is written, as a browser's socket sends it: Nagle's
            // wait for the server's delayed ACK would otherwise hold back a pipeline's sends.
            socket_.next_layer().set_option(tcp::no_delay(true), error);
            // serve admits a page whose Host names it with its port, as a browser's does.
            socket_.async_handshake("127.0.0.1:" + std::to_string(port), "/ws?position=" + position,
                                    [this](beast::error_code error) {
                                        if (error) {
                                            failed_ =
                                                "the page's handshake failed: " + error.message();
                                            return;
                                        }
                                        up_ = true;
                                        read();
                                    });
        });
        if (!runUntil(Clock::now() + wait, [this] { return up_; })) {
            return fail("the page got no answer to its handshake");
        }
        const std::optional<std::string> state = next(wait);
        if (!state || state->rfind("{\"type\":\"state\"", 0) != 0) {
            return fail("the page did not get its state first");
        }
        return true;
    }

    // Sends `text`: messages go out in order, as the page waits.
    void send(std::string text) {
        outgoing_.push_back(std::move(text));
        if (outgoing_.size() == 1) {
            write();
        }
    }

    // The next message from serve; nothing when none comes within `wait` or the
    // connection failed.
    std::optional<std::string> next(Clock::duration wait) {
        if (!runUntil(Clock::now() + wait, [this] { return !incoming_.empty(); })) {
            return std::nullopt;
        }
        std::string message = std::move(incoming_.front());
        incoming_.pop_front();
        return message;
    }

    // Why the connection failed; "" while it has not.
    const std::string& failed() const { return failed_; }

private:
    bool fail(const std::string& why) {
        if (failed_.empty()) {
            failed_ = why;
        }
        return false;
    }

    template <typename Done> bool runUntil(Clock::time_point deadline, Done done) {
        while (!done() && failed_.empty() && Clock::now() < deadline) {
            io_.restart();
            io_.run_one_until(deadline);
        }
        return done();
    }

    void read() {
        socket_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
            if (error) {
                failed_ = "serve closed the page: " + error.message();
                return;
            }
            incoming_.push_back(beast::buffers_to_string(buffer_.data()));
            buffer_.consume(buffer_.size());
            read();
        });
    }

    void write() {
        socket_.async_write(net::buffer(outgoing_.front()),
                            [this](beast::error_code error, std::size_t) {
                                if (error) {
                                    failed_ = "the page cannot send: " + error.message();
                                    return;
                                }
                                outgoing_.pop_front();
                                if (!outgoing_.empty()) {
                                    write();
                                }
                            });
    }

    // First, so that it goes last: what is still under way is dropped with it, uncalled.
    net::io_context io_;
    websocket::stream<tcp::socket> socket_{io_};
    beast::flat_buffer buffer_;
    bool up_ = false;
    std::deque<std::string> outgoing_;
    std::deque<std::string> incoming_;
    std::string failed_;
};

int destinationOf(long number) {
    return 1 + static_cast<int>(number % destinations);
}

// Rename `number` of a run: the destination it names, in turn, "<prefix><number>".
std::string renameMessage(char prefix, long number) {
    return "{\"type\":\"name\",\"device\":" + std::to_string(device) +
           ",\"destination\":" + std::to_string(destinationOf(number)) + ",\"name\":\"" + prefix +
           std::to_string(number) + "\",\"id\":" + std::to_string(number + 1) + "}";
}

// The renames of a run that serve has acknowledged, and when the last was.
class Acknowledged {
public:
    Acknowledged(char prefix, long count) : prefix_(prefix), done_(count, false) {}

    bool has(long number) const { return done_[number]; }
    long count() const { return count_; }

    // Takes the next message of `page`, waiting until ackWait after the last rename
    // acknowledged (or `since`, the first sent); false, with why, when none came, or serve
    // refused a rename or sent what no page can read.
    bool take(Page& page, Clock::time_point since, std::string& why) {
        since = std::max(since, last_);
        const Clock::time_point deadline = since + ackWait;
        const std::optional<std::string> message = page.next(deadline - Clock::now());
        if (!message) {
            why = !page.failed().empty()
                      ? page.failed()
                      : "not acknowledged within 30 s; serve's last message came " +
                            std::to_string(secondsSince(heard_)) + " s ago";
            return false;
        }
        heard_ = Clock::now();
        const nlohmann::json parsed = nlohmann::json::parse(*message, nullptr, false);
        if (!parsed.is_object() || parsed.value("type", "") == "error") {
            why = "serve sent " + message->substr(0, 300);
            return false;
        }
        const auto changes = parsed.find("changes");
        if (parsed.value("type", "") != "changes" || changes == parsed.end()) {
            return true;
        }
        for (const nlohmann::json& change : *changes) {
            mark(change);
        }
        return true;
    }

private:
    void mark(const nlohmann::json& change) {
        if (change.value("change", "") != "destination" || change.value("device", -1) != device) {
            return;
        }
        const std::string name = change.value("name", "");
        if (name.size() < 2 || name[0] != prefix_) {
            return;
        }
        const long number = std::atol(name.c_str() + 1);
        if (number >= 0 && number < static_cast<long>(done_.size()) && !done_[number] &&
            change.value("destination", 0) == destinationOf(number)) {
            done_[number] = true;
            ++count_;
            last_ = Clock::now();
        }
    }

    char prefix_;
    std::vector<bool> done_;
    long count_ = 0;
    Clock::time_point last_;                 // the last rename acknowledged
    Clock::time_point heard_ = Clock::now(); // serve's last message
};

// The first rename of a run not acknowledged, in words.
std::string unacknowledged(const Acknowledged& acknowledged, char prefix, long count) {
    long number = 0;
    while (number < count && acknowledged.has(number)) {
        ++number;
    }
    return std::string("rename ") + prefix + std::to_string(number) + " (destination " +
           std::to_string(destinationOf(number)) + ")";
}

// `count` renames, at most `window` unacknowledged; the seconds from the first sent to the
// last acknowledged.
bool renameThroughput(Page& page, long count, long window, double& seconds, std::string& why) {
    constexpr char prefix = 'T';
    Acknowledged acknowledged(prefix, count);
    long sent = 0;
    const Clock::time_point start = Clock::now();
    while (acknowledged.count() < count) {
        for (; sent < count && sent - acknowledged.count() < window; ++sent) {
            page.send(renameMessage(prefix, sent));
        }
        if (!acknowledged.take(page, start, why)) {
            why = unacknowledged(acknowledged, prefix, count) + ": " + why;
            return false;
        }
    }
    seconds = secondsSince(start);
    return true;
}

// `count` renames one at a time, each after `pause`; the milliseconds each took from
// being sent to its acknowledgement.
bool renameLatency(Page& page, char prefix, long count, Clock::duration pause,
                   std::vector<double>& milliseconds, std::string& why) {
    Acknowledged acknowledged(prefix, count);
    for (long number = 0; number < count; ++number) {
        std::this_thread::sleep_for(pause);
        const Clock::time_point sent = Clock::now();
        page.send(renameMessage(prefix, number));
        while (!acknowledged.has(number)) {
            if (!acknowledged.take(page, sent, why)) {
                why = unacknowledged(acknowledged, prefix, count) + ": " + why;
                return false;
            }
        }
        milliseconds.push_back(secondsSince(sent) * 1000);
    }
    return true;
}

struct Percentiles {
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t p99 = (values.size() * 99 + 99) / 100 - 1; // the ceiling, from 0
    return {values[values.size() / 2], values[std::min(p99, values.size() - 1)], values.back()};
}

struct Served {
    double renamesPerSecond = 0;
    Percentiles backToBack;
    Percentiles paused;
};

// A page of its own for each part of a run: each starts with a page's whole burst of
// messages.
bool openPage(Page& page, unsigned short port, std::string& why) {
    if (!page.open(port, "BENCH", ackWait)) {
        why = page.failed();
        return false;
    }
    return true;
}

// serve with `state` (its --state), renamed through as the options say.
bool measureServed(const Options& options, const std::string& scenario, const std::string& state,
                   Served& served, std::string& why) {
    ServeProcess serve(options.host, scenario, {"--state", state});
    if (serve.port() == 0) {
        why = "zarn-host serve did not come up";
        for (const std::string& line : serve.output()) {
            why += "\n" + line;
        }
        return false;
    }
    double seconds = 0;
    std::vector<double> backToBack;
    std::vector<double> paused;
    bool measured = true;
    if (options.renames > 0) {
        Page page;
        measured = openPage(page, serve.port(), why) &&
                   renameThroughput(page, options.renames, options.window, seconds, why);
    }
    if (measured && options.latency > 0) {
        Page page;
        measured =
            openPage(page, serve.port(), why) &&
            renameLatency(page, 'B', options.latency, Clock::duration::zero(), backToBack, why) &&
            renameLatency(page, 'P', options.latency, quietPause, paused, why);
    }
    const int status = serve.stop();
    if (measured && status != 0) {
        why = "zarn-host serve stopped with " + std::to_string(status);
    }
    for (const std::string& line : serve.output()) {
        if (line != "zarn-host serve: stopped") {
            why += (why.empty() ? "" : "\n") + std::string("zarn-host serve wrote: ") + line;
        }
    }
    served = {seconds > 0 ? options.renames / seconds : 0, percentiles(backToBack),
              percentiles(paused)};
    return why.empty();
}

// Action `number` of the studio: by turns a route and a rename, each position doing both,
// over every destination in turn; told to the studio as a page's bridge tells it, so that
// the record of who did what has an entry for each.
Error act(Studio& studio, long number) {
    const int destination = destinationOf(number);
    std::string line;
    Error error;
    if (number / 2 % 2 == 0) {
        const int source = 1 + static_cast<int>(number / destinations % sources);
        line = "route " + std::to_string(device) + " " + std::to_string(destination) + " " +
               std::to_string(source);
        error = studio.route(device, destination, source);
    } else {
        const std::string name = "N" + std::to_string(number);
        line = "destination " + std::to_string(device) + " " + std::to_string(destination) + " " +
               name;
        error = studio.nameDestination(device, destination, name);
    }
    studio.acted({studio.acting(), line, device, destination,
                  error ? "refused: " + std::string(error.what()) : std::string("done")});
    return error;
}

struct Recorded {
    double seconds = 0;
    long flushes = 0;
    std::uintmax_t fileBytes = 0;
    std::uintmax_t walBytes = 0;
    std::uintmax_t closedBytes = 0;
};

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code absent;
    const std::uintmax_t size = std::filesystem::file_size(path, absent);
    return absent ? 0 : size;
}

// `actions` actions through a keeper on the state file at `path`, flushed every flushEvery;
// the file's size, and its -wal's, while it is open.
bool driveActions(const std::string& path, long actions, Recorded& recorded, std::string& why) {
    std::ostringstream discarded;
    Transcript transcript(discarded, Transcript::Format::Text, true);
    Studio studio(transcript);
    studio.defineRouter(device, "Hub", RouterSize{destinations, sources});
    StateFile file;
    std::string notes;
    const auto note = [&notes](const std::string& line) { notes += line + "\n"; };
    if (const Error error = file.open(path, note)) {
        why = error.what();
        return false;
    }
    StateKeeper keeper(studio, file);
    const std::string positions[] = {positionHolder("BENCH 1"), positionHolder("BENCH 2")};
    const Clock::time_point start = Clock::now();
    for (long number = 0; number < actions; ++number) {
        const Studio::Acting acting(studio, positions[number % 2]);
        if (const Error refused = act(studio, number)) {
            why = "action " + std::to_string(number) + " was refused: " + refused.what();
            return false;
        }
        if ((number + 1) % flushEvery == 0 || number + 1 == actions) {
            if (const Error unkept = keeper.flush()) {
                why = unkept.what();
                return false;
            }
            ++recorded.flushes;
        }
    }
    recorded.seconds = secondsSince(start);
    recorded.fileBytes = sizeOf(path);
    recorded.walBytes = sizeOf(path + "-wal");
    if (!notes.empty() || transcript.failures() != 0) {
        why = notes + discarded.str();
        return false;
    }
    return true;
}

// The same, and the file's size once it is closed (what the -wal held is in it then).
bool recordActions(const std::string& path, long actions, Recorded& recorded, std::string& why) {
    if (!driveActions(path, actions, recorded, why)) {
        return false;
    }
    recorded.closedBytes = sizeOf(path);
    return true;
}

bool parse(int argc, char** argv, Options& options) {
    if (argc < 2 || argv[1][0] == '-') {
        return false;
    }
    options.host = argv[1];
    const char* temporary = std::getenv("TMPDIR");
    options.folder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 == argc) {
            return false;
        }
        const std::string option = argv[i];
        char* end = nullptr;
        const long value = std::strtol(argv[i + 1], &end, 10);
        const bool number = *end == '\0' && value >= 0;
        if (option == "--folder") {
            options.folder = argv[i + 1];
        } else if (option == "--renames" && number) {
            options.renames = value;
        } else if (option == "--window" && number && value >= 1 && value <= destinations) {
            // At most one rename of a destination unacknowledged: a frame's changes keep
            // only a destination's last name.
            options.window = value;
        } else if (option == "--latency" && number) {
            options.latency = value;
        } else if (option == "--actions" && number) {
            options.actions = value;
        } else {
            return false;
        }
    }
    return true;
}

// A temporary folder that is removed with everything in it when it goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& under) {
        std::string pattern = under + "/zarn_state_load.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

    // Whether it lies in memory, where a commit costs no disk.
    bool inMemory() const {
        struct statfs where {};
        return statfs(path_.c_str(), &where) == 0 && where.f_type == TMPFS_MAGIC;
    }

private:
    std::string path_;
};

int fail(const std::string& why) {
    std::fprintf(stderr, "zarn_state_load: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: zarn_state_load <zarn-host> [--renames N] [--window W] "
                             "[--latency L] [--actions A] [--folder DIR]\n"
                             "  (W from 1 to 1024; 0 renames, latency or actions skips that)\n");
        return 2;
    }
    const TemporaryFolder folder(options.folder);
    if (folder.path().empty()) {
        return fail("cannot make a folder under " + options.folder);
    }
    if (folder.inMemory()) {
        std::fprintf(stderr,
                     "zarn_state_load: %s is in memory (tmpfs): a commit there costs no "
                     "disk; --folder DIR puts it elsewhere\n",
                     folder.path().c_str());
    }
    const std::string scenario = folder.path() + "/bench.scenario";
    std::ofstream(scenario) << "router " << device << " \"Hub\" size " << destinations << " "
                            << sources << "\n";
    if (options.renames > 0 || options.latency > 0) {
        std::printf("%-14s  %8s  %6s  %10s  %8s  %10s  %10s  %10s  %14s  %14s  %14s\n", "state",
                    "renames", "window", "renames/s", "singly", "median ms", "p99 ms", "worst ms",
                    "paused median", "paused p99", "paused worst");
        for (const bool kept : {true, false}) {
            Served served;
            std::string why;
            if (!measureServed(options, scenario, kept ? folder.path() + "/bench.sqlite3" : "none",
                               served, why)) {
                return fail(std::string("with --state ") + (kept ? "FILE" : "none") + ": " + why);
            }
            std::printf("%-14s  %8ld  %6ld  %10.0f  %8ld  %10.2f  %10.2f  %10.2f  %14.2f  %14.2f  "
                        "%14.2f\n",
                        kept ? "--state FILE" : "--state none", options.renames, options.window,
                        served.renamesPerSecond, options.latency, served.backToBack.median,
                        served.backToBack.p99, served.backToBack.worst, served.paused.median,
                        served.paused.p99, served.paused.worst);
            std::fflush(stdout);
        }
    }
    if (options.actions > 0) {
        Recorded recorded;
        std::string why;
        if (!recordActions(folder.path() + "/actions.sqlite3", options.actions, recorded, why)) {
            return fail("in this process: " + why);
        }
        const double bytes = static_cast<double>(recorded.fileBytes + recorded.walBytes);
        std::printf("%10s  %8s  %8s  %10s  %12s  %12s  %12s  %12s\n", "actions", "flushes",
                    "seconds", "actions/s", "file bytes", "-wal bytes", "bytes/action",
                    "closed bytes");
        std::printf("%10ld  %8ld  %8.2f  %10.0f  %12ju  %12ju  %12.2f  %12ju\n", options.actions,
                    recorded.flushes, recorded.seconds, options.actions / recorded.seconds,
                    recorded.fileBytes, recorded.walBytes, bytes / options.actions,
                    recorded.closedBytes);
    }
    return 0;
}
