// zarn-host check's end of the relay to a test's process (relay_wire.h): the module runs
// there, the test's logic and its verdict here. Each component the test makes is a
// stand-in here whose calls go over the relay and come back with the component's result;
// what the component sends its host comes back over the relay while its call is under way
// and is answered here, by the host object the test gave the factory. Replies cross as
// texts: each side hands its own code a copy of the other side's reply and gives back
// the other side's pointer when its code gives the copy back.
//
// The relay holds the test's process to its part: one request at a time, each answered
// within the call limit and the test's deadline, and nothing else on the channel. Past
// either, or on anything that is not a message of the channel, on a write to the control
// socket, on a signal the module sent zarn-host check, or at the channel's end, the relay
// breaks: what comes after answers nothing (a call gives null, a factory no component),
// so that the test's logic runs to its end at once, and broken() says why, for the test's
// result. What the module writes to the standard output or error is read all along.
// POSIX only; one thread.
#pragma once

#include "check/in_flight.h"
#include "check/module_host.h"
#include "check/relay_wire.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace zarn::host {

class RelayClient : public ModuleHost {
public:
    using Clock = std::chrono::steady_clock;
    enum class Broken {
        No,
        Timeout,   // a call past its limit, or the test past its deadline
        Wrong,     // something not of the channel came
        Ended,     // the channel ended: the test's process ended (or closed it)
        Signalled, // the module signalled zarn-host check
    };

    struct Setup {
        int control = -1; // the packet socket the test's process says "ready" on
        int output = -1;  // what the module writes to the standard output or error
        Clock::time_point deadline;
        int callLimitMilliseconds = 500;
        const InFlight* inFlight = nullptr; // the call under way, for a broken relay's reason
        std::function<int()> signalled;     // the signal the module sent check, 0 for none
    };
    explicit RelayClient(Setup setup);
    ~RelayClient() override;
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    // Waits for "ready", hands the test's process the relay's channel and reads its hello;
    // false when the relay broke first.
    bool start();
    // From the hello: the module loaded at the start (not loaded: why, or unloaded for the
    // test), its load time, and the process before it loaded.
    std::unique_ptr<ComponentModule> firstModule(const std::string& path);
    double loadMilliseconds() const;
    ProcessState before() const;

    // The end of the test: the channel closed, after which the test's process ends.
    void close();
    // Reads what the module writes for up to `milliseconds` (or until the deadline).
    void pump(int milliseconds);

    Broken broken() const { return broken_; }
    const std::string& whyBroken() const { return why_; }
    // What the module wrote, at most `maxCaptured` bytes, and a note of the rest.
    std::string output() const;

    // ModuleHost, over the relay.
    std::unique_ptr<ComponentModule> load(const std::string& path) override;
    ProcessState processState() override;
    ProcessCounts counts() override;
    StartedProcesses startedProcesses() override;
    bool stillMapped(const std::string& path) override;

    // For the stand-ins (relay_client.cpp).
    zarn_client_callback* create(std::int64_t module, zarn_client_callback* host, const char* text);
    void* call(std::int64_t instance, void* data, int kind);
    void destroy(std::int64_t instance);

private:
    std::optional<RelayMessage> request(const RelayMessage& message);
    std::optional<RelayMessage> receive(Clock::time_point callDeadline);
    bool send(const RelayMessage& message, Clock::time_point callDeadline);
    // One wait: reads what came on the channel, the control and the output.
    void wait(Clock::time_point until, bool writing);
    void answerHostCall(const RelayMessage& call);
    void breakWith(Broken kind, const std::string& why);
    [[noreturn]] void rethrow(const RelayMessage& reply, std::size_t number, std::size_t text);

    Setup setup_;
    int channel_ = -1;
    RelayReader reader_;
    std::optional<RelayMessage> hello_;
    Broken broken_ = Broken::No;
    std::string why_;
    std::string output_;
    std::size_t dropped_ = 0;
    bool outputOpen_ = true;
    bool controlOpen_ = true;
    bool controlReady_ = false;  // something to read on the control before the hello
    std::int64_t instances_ = 0; // instances made
    // The host objects of the instances made, by instance.
    std::unordered_map<std::int64_t, zarn_client_callback*> hosts_;
    // Copies of the component's replies handed to the test's code, and the pointer each
    // stands for in the test's process.
    std::unordered_map<const void*, std::pair<std::unique_ptr<char[]>, std::int64_t>> copies_;
    // Replies of the host's handed out over the relay: only these go back to the host as
    // pointers (the first ones let go past a bound).
    std::set<std::int64_t> handedOut_;
    std::deque<std::int64_t> handedOrder_;
    std::string thrownText_; // what a relayed "throw <text>" points at
};

} // namespace zarn::host
