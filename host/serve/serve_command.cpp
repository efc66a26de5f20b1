#include "serve/serve_command.h"

#include "module/process_guard.h"
#include "output/transcript.h"
#include "routers/links/link_loop.h"
#include "scenario/scenario_runner.h"
#include "serve/page_files.h"
#include "serve/request_target.h"
#include "serve/stop_signals.h"
#include "serve/studio_bridge.h"
#include "serve/studio_thread.h"
#include "serve/web_server.h"
#include "state/kept_tokens.h"
#include "state/state_keeper.h"
#include "state/state_path.h"
#include "text/address.h"
#include "text/text_file.h"

#include <zarn_script_helper/debug_output.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <random>
#include <sstream>

namespace zarn::host {

namespace net = boost::asio;

namespace {

std::string madeUpToken() {
    std::random_device random;
    std::string token;
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        token += hex[random() % 16];
    }
    return token;
}

// "host:port" or "[v6 host]:port", the host an address.
bool endpointOf(const std::string& text, net::ip::tcp::endpoint& endpoint, std::string& error) {
    const std::optional<HostPort> where = parseHostPort(text, 0);
    boost::system::error_code bad;
    const net::ip::address address =
        where ? net::ip::make_address(where->host, bad) : net::ip::address();
    if (!where || bad) {
        error = "--listen wants an address and a port (ADDRESS:PORT or [V6 ADDRESS]:PORT), not \"" +
                text + "\"";
        return false;
    }
    endpoint = net::ip::tcp::endpoint(address, where->port);
    return true;
}

// The scenario's text, its name and its folder; the built-in demo when none is given.
// Gives why the file cannot be read.
Error readScenario(const ServeOptions& options, const char* demoScenario, std::string& text,
                   std::string& name, std::string& folder) {
    text = demoScenario;
    name = "demo";
    folder = ".";
    if (options.scenario.empty()) {
        return {};
    }
    TextFile file = readTextFile(options.scenario, maxScenarioBytes, "a scenario");
    if (file.error) {
        return file.error;
    }
    text = std::move(file.text);
    name = options.scenario;
    folder = folderOf(name);
    return {};
}

std::string routerLines(const std::vector<std::string>& links) {
    std::string text;
    for (const std::string& words : links) {
        text += "router " + words + "\n";
    }
    return text;
}

// Opens the state file the options give, if any, and lays what it keeps over the studio;
// `keeper` keeps what changes from now on. Why not, when it cannot.
Error keepState(const ServeOptions& options, const std::string& program, Transcript& transcript,
                Studio& studio, StateFile& file, std::unique_ptr<StateKeeper>& keeper,
                std::ostream& out) {
    StatePath where;
    if (const Error error =
            statePath(options.state, options.scenario, !options.web, std::getenv, where)) {
        return error;
    }
    if (!where.file) {
        return Error();
    }
    if (where.byDefault) {
        if (const Error error = makeStateFolder(*where.file)) {
            return error;
        }
    }
    const auto note = [&transcript](const std::string& line) { transcript.warning("", line); };
    if (const Error error = file.open(*where.file, note)) {
        return error;
    }
    // The state as it was at start, whatever this run does to it.
    if (const Error error = file.backup()) {
        note(error.what());
    }
    if (!options.quiet) {
        out << program << ": the state is kept in " << *where.file << std::endl;
    }
    keeper = std::make_unique<StateKeeper>(studio, file);
    return keeper->restore(note);
}

// How often the state file is backed up while serve runs.
constexpr std::chrono::hours backupEvery{1};

} // namespace

int runServe(const ServeOptions& options, const char* demoScenario, std::ostream& out,
             std::ostream& errors) {
    const std::string program = options.web ? "zarn-host serve" : "zarn-host router-sim";
    // The network's thread, and how a signal stops it: taken before anything else starts,
    // so that no thread (nor any component) is left to take SIGINT or SIGTERM itself.
    net::io_context io;
    std::unique_ptr<WebServer> server;
    StopSignals stopSignals(
        [&] {
            net::post(io, [&] {
                if (server != nullptr) {
                    server->stop();
                }
                io.stop();
            });
        },
        errors);
    ignoreFileSizeSignal();
    net::ip::tcp::endpoint endpoint;
    std::string error;
    if (options.web && !endpointOf(options.listen, endpoint, error)) {
        errors << program << ": " << error << "\n";
        return 2;
    }
    if (options.web && needsToken(endpoint.address()) && !options.listenGiven) {
        errors << program << ": listening beyond this machine wants --listen\n";
        return 2;
    }
    // Who may connect. Beyond the loopback a token is wanted: the server's, or where
    // positions are named, each position's own.
    const bool tokens = options.web && needsToken(endpoint.address());
    Access::Rules rules;
    rules.origins = options.allowedOrigins;
    for (const std::string& position : options.positions) {
        rules.positions[position] = tokens ? madeUpToken() : "";
    }
    rules.token = tokens && rules.positions.empty() ? madeUpToken() : "";

    // The scenario first, as zarn-host runs one.
    std::string text;
    std::string name;
    std::string folder;
    if (const Error unread = readScenario(options, demoScenario, text, name, folder)) {
        errors << program << ": " << unread.what() << "\n";
        return 2;
    }
    Transcript transcript(out, Transcript::Format::Text, options.quiet);
    if (ProcessGuard* guard = ProcessGuard::current()) {
        guard->reportWith([&transcript](const std::string& line) { transcript.failure("", line); });
    }
    // What components write to the debug output goes into the transcript, to the pages too.
    zarn_debug_capture(
        [](void* context, const char* line) { static_cast<Transcript*>(context)->debug(line); },
        &transcript);
    struct Uncapture {
        ~Uncapture() { zarn_debug_capture(nullptr, nullptr); }
    } uncapture;
    // The studio's thread's work: links, the router side, the pages' actions.
    net::io_context studioIo;
    Studio studio(transcript);
    // Watching from the start, so that a page sees the scenario's transcript too.
    StudioBridge bridge(studio, transcript, text);
    ScenarioSettings settings(options.variables);
    settings.routerLinks = [&studioIo](RouterLinkEvents& events) {
        return std::make_unique<LinkLoop>(studioIo, events);
    };
    settings.linkFailureEndsRun = false; // served all the same, the link trying again
    ScenarioRunner runner(studio, transcript, settings);
    if (!runner.run(text, name, folder) ||
        !runner.run(routerLines(options.routerLinks), "--router", folder)) {
        return 2;
    }
    // What operators set, kept from run to run, laid over what the scenario made.
    StateFile stateFile;
    std::unique_ptr<StateKeeper> keeper;
    if (const Error unkept =
            keepState(options, program, transcript, studio, stateFile, keeper, out)) {
        errors << program << ": " << unkept.what() << "\n";
        return 2;
    }
    if (keeper != nullptr) {
        // The addresses given out before still work.
        if (const Error unkept = keepTokens(stateFile, rules.token, rules.positions)) {
            errors << program << ": " << unkept.what() << "\n";
            return 2;
        }
    }
    bridge.takeChanges(); // the state a page gets holds them
    const bool passed = transcript.failures() == 0;

    std::vector<std::unique_ptr<RouterServer>> routerSide;
    if (const Error refused =
            serveRouters(studioIo, studio, options.routerSide, routerSide, out, program)) {
        errors << program << ": " << refused.what() << "\n";
        return 2;
    }
    StudioThread studioThread(io, studioIo, bridge, studio);
    studioThread.keeper(keeper.get(), stateFile.path());
    // A backup of the state file every hour besides the one at start, and the record's
    // oldest entries dropped, on the studio's thread, which alone writes the file.
    net::steady_timer backups(studioIo);
    std::function<void()> backUpLater = [&] {
        backups.expires_after(backupEvery);
        backups.async_wait([&](boost::system::error_code cancelled) {
            if (cancelled) {
                return;
            }
            if (const Error failed = stateFile.backup()) {
                transcript.warning("", failed.what());
            }
            if (const Error failed = keeper->pruneRecord()) {
                transcript.warning("", failed.what());
            }
            backUpLater();
        });
    };
    if (keeper != nullptr) {
        if (const Error failed = keeper->pruneRecord()) {
            transcript.warning("", failed.what());
        }
        backUpLater();
    }
    if (options.web) {
        try {
            server = std::make_unique<WebServer>(io, endpoint, rules, pageFiles(), studioThread);
        } catch (const boost::system::system_error& failure) {
            errors << program << ": cannot listen on " << options.listen << ": "
                   << failure.code().message() << "\n";
            return 2;
        }
        studioThread.server(server.get());
        const std::string host = endpoint.address().is_v6()
                                     ? "[" + endpoint.address().to_string() + "]"
                                     : endpoint.address().to_string();
        const std::string at = "http://" + host + ":" + std::to_string(server->port());
        out << program << ": the studio is at " << at << "/"
            << (rules.token.empty() ? "" : "?token=" + rules.token) << "  (Ctrl-C stops it)"
            << std::endl;
        for (const auto& [position, token] : rules.positions) {
            std::vector<std::pair<std::string, std::string>> query = {{"position", position}};
            if (!token.empty()) {
                query.emplace_back("token", token);
            }
            out << program << ": position " << position << " at " << at << requestTarget("/", query)
                << std::endl;
        }
    } else {
        out << program << ": serving until Ctrl-C or SIGTERM" << std::endl;
    }
    if (options.openOnly) {
        if (server != nullptr) {
            server->stop();
        }
        studio.finish();
        return passed ? 0 : 1;
    }
    studioThread.run();
    // Runs until a signal stops it, whether a page is served or not.
    const auto working = net::make_work_guard(io);
    io.run();
    // Every component destroyed and its replies accounted for, on the studio's thread; the
    // router side closed there first, as it runs there.
    studioThread.finish([&] {
        routerSide.clear();
        if (keeper != nullptr) {
            if (const Error unkept = keeper->flush()) {
                transcript.warning("", unkept.what());
            }
        }
        studio.finish();
    });
    out << program << ": stopped" << std::endl;
    return passed ? 0 : 1;
}

} // namespace zarn::host
