#include "check/relay_client.h"

#include "check/relay_records.h"
#include "check/test_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zarn::host {

namespace {

// The most of what a module writes that a result keeps.
constexpr std::size_t maxCaptured = 16 * 1024;
// Host replies remembered as handed out, so that a second give-back is still the host's.
constexpr std::size_t maxHandedOut = 1000000;

// A pointer no code here ever handed out: what a give-back of an unknown pointer becomes.
char unknownReply;
// What a component's result that is not a reply stands for here.
char opaqueResult;

// An exception the component let out, thrown again here with its text.
class RelayedException : public std::exception {
public:
    // Keeps its own copy of the text, so what() stays valid after the reply that carried it is
    // gone.
    explicit RelayedException(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};
// One that was no std::exception, int or text.
struct OtherException {};

// A component in the test's process, as the test's code here sees it.
class RemoteComponent : public zarn_client_callback {
public:
    RemoteComponent(RelayClient& relay, std::int64_t instance)
        : relay_(relay), instance_(instance) {}
    ~RemoteComponent() override { relay_.destroy(instance_); }
    void* callback(void* data, int kind) override { return relay_.call(instance_, data, kind); }

private:
    RelayClient& relay_;
    std::int64_t instance_;
};

// A duration as fractional milliseconds, so 1500 microseconds give 1.5.
double millisecondsOf(RelayClient::Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

RelayClient::RelayClient(Setup setup) : setup_(std::move(setup)) {}

RelayClient::~RelayClient() {
    close();
}

// Polls until wait() marks the control readable, which it does only while there is no channel and
// no hello, or until the deadline passes.
bool RelayClient::start() {
    // "ready" once, on the control, when the module is loaded.
    while (broken_ == Broken::No && !controlReady_) {
        if (Clock::now() >= setup_.deadline) {
            breakWith(Broken::Timeout, "");
            return false;
        }
        wait(setup_.deadline, false);
    }
    if (broken_ != Broken::No) {
        return false;
    }
    // Cleared so that wait() polls the control again, now to take any later packet as a wrong one.
    controlReady_ = false;
    const std::optional<std::string> packet = receivePacket(setup_.control);
    // No packet means the control socket ended.
    if (!packet) {
        controlOpen_ = false;
        breakWith(Broken::Ended, "the test's process ended before it was ready,");
        return false;
    }
    if (*packet != readyPacket) {
        breakWith(Broken::Wrong, "before the module was loaded, something else than the host "
                                 "wrote to the channel of the test's process: \"" +
                                     shownBytes(*packet) + "\"");
        return false;
    }
    int ends[2];
    // SOCK_CLOEXEC keeps the end held here out of any program this process executes.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        breakWith(Broken::Wrong, "no channel to the test's process could be made");
        return false;
    }
    // One end goes to the test's process in a packet on the control and the other stays here; this
    // process's copy of the handed end is closed whether or not it went, so a read here sees the
    // channel end once the test's process closes its end.
    const bool handed = sendPacket(setup_.control, channelPacket, ends[1]);
    ::close(ends[1]);
    channel_ = ends[0];
    // Non-blocking, so reads in wait() and writes in send() never block past the poll.
    fcntl(channel_, F_SETFL, fcntl(channel_, F_GETFL) | O_NONBLOCK);
    if (!handed) {
        breakWith(Broken::Ended, "the test's process ended before it was handed its channel,");
        return false;
    }
    // Its hello comes at once, or after it unloaded the module for a test that loads it
    // itself: a call, with a call's limit.
    std::optional<RelayMessage> hello = receive(std::min(
        setup_.deadline, Clock::now() + std::chrono::milliseconds(setup_.callLimitMilliseconds)));
    if (hello && hello->type != RelayType::Hello) {
        breakWith(Broken::Wrong, "the test's process did not begin with its hello");
        return false;
    }
    hello_ = std::move(hello);
    // receive() gives nothing only after the relay broke, so a missing hello already has its
    // reason in why_.
    return hello_.has_value() && broken_ == Broken::No;
}

std::unique_ptr<ComponentModule> RelayClient::firstModule(const std::string& path) {
    // In the hello, number 0 says whether the module loaded (text 0 says why not), number 1 is its
    // load time and number 2 its handle.
    const std::int64_t handle = hello_ ? hello_->number(2) : 0;
    if (!hello_ || hello_->number(0) == 0) {
        return std::make_unique<ComponentModule>(
            path, ComponentModule::Factory(), std::function<void()>(),
            Error(hello_ ? hello_->text(0).value_or("") : "no hello"));
    }
    if (handle == 0) { // unloaded for the test
        return std::make_unique<ComponentModule>(
            "(unloaded for the test)", ComponentModule::Factory(), std::function<void()>());
    }
    // Held by the test's process for its life: never unloaded there.
    return std::make_unique<ComponentModule>(
        path,
        [this, handle](zarn_client_callback* host, const char* text) {
            // The factory captures this relay, which therefore must outlive the module and every
            // component made through it.
            return create(handle, host, text);
        },
        std::function<void()>());
}

double RelayClient::loadMilliseconds() const {
    // The hello's load time is in microseconds: 2500 gives 2.5 ms.
    return hello_ ? static_cast<double>(hello_->number(1)) / 1000.0 : 0;
}

ProcessState RelayClient::before() const {
    // The hello's state before loading starts at text 1 and number 3, after the load result's text
    // 0 and numbers 0 to 2.
    return hello_ ? readProcessState(*hello_, 1, 3) : ProcessState();
}

// Safe to call twice; channel_ set to -1 makes later sends fail and receive() break as Ended.
void RelayClient::close() {
    if (channel_ >= 0) {
        ::close(channel_);
        channel_ = -1;
    }
}

void RelayClient::pump(int milliseconds) {
    wait(std::min(setup_.deadline, Clock::now() + std::chrono::milliseconds(milliseconds)), false);
}

std::string RelayClient::output() const {
    // 20000 bytes written give the first 16384 and "... (3616 more bytes)".
    return dropped_ == 0 ? output_ : output_ + "... (" + std::to_string(dropped_) + " more bytes)";
}

std::unique_ptr<ComponentModule> RelayClient::load(const std::string& path) {
    RelayMessage message{RelayType::Load, {}, {path}};
    // The test's process answers handle 0 when it did not load the module, with the reason as text
    // 0.
    const std::optional<RelayMessage> reply = request(message);
    const std::int64_t handle = reply ? reply->number(0) : 0;
    if (handle == 0) {
        return std::make_unique<ComponentModule>(
            path, ComponentModule::Factory(), std::function<void()>(),
            Error(reply ? reply->text(0).value_or("") : "the test's process did not load it"));
    }
    return std::make_unique<ComponentModule>(
        path,
        [this, handle](zarn_client_callback* host, const char* text) {
            return create(handle, host, text);
        },
        [this, handle] {
            // The unload's reply is not looked at; a broken relay sends nothing.
            request({RelayType::Unload, {handle}, {}});
        });
}

ProcessState RelayClient::processState() {
    // Probe 1 asks for the process state, which fills the reply from text 0 and number 0.
    const std::optional<RelayMessage> reply = request({RelayType::Probe, {1}, {}});
    return reply ? readProcessState(*reply, 0, 0) : ProcessState();
}

ProcessCounts RelayClient::counts() {
    const std::optional<RelayMessage> reply = request({RelayType::Probe, {2}, {}});
    if (!reply) {
        // A broken relay gives the default counts, every one -1, that is, not known.
        return {};
    }
    return {reply->number(0), reply->number(1), reply->number(2),
            static_cast<int>(reply->number(3))};
}

StartedProcesses RelayClient::startedProcesses() {
    // Probe 3 asks for the processes started: the running ones as text 0, whether any ended as
    // number 0.
    const std::optional<RelayMessage> reply = request({RelayType::Probe, {3}, {}});
    if (!reply) {
        return {};
    }
    return {reply->text(0).value_or(""), reply->number(0) != 0};
}

bool RelayClient::stillMapped(const std::string& path) {
    // Probe 4 asks whether `path` is mapped; false also when the relay broke.
    const std::optional<RelayMessage> reply = request({RelayType::Probe, {4}, {path}});
    return reply && reply->number(0) != 0;
}

zarn_client_callback* RelayClient::create(std::int64_t module, zarn_client_callback* host,
                                          const char* text) {
    // Its number is given here, so that its calls into the host find the host from the
    // factory on.
    const std::int64_t instance = ++instances_;
    // Set before the request so that the component's host calls during its factory find the host,
    // and dropped again when no component came.
    hosts_[instance] = host;
    // Numbers: the module's handle, whether there is a host, whether the text is null (so null and
    // "" stay apart), and the instance number.
    RelayMessage message{RelayType::Create,
                         {module, host != nullptr ? 1 : 0, text == nullptr ? 1 : 0, instance},
                         {std::string(text != nullptr ? text : "")}};
    const std::optional<RelayMessage> reply = request(message);
    if (!reply || reply->number(0) == 0) {
        hosts_.erase(instance);
    }
    // The factory's exception is thrown again here, only after hosts_ was cleaned up.
    if (reply && reply->number(1) != 0) {
        rethrow(*reply, 1, 0);
    }
    if (!reply || reply->number(0) == 0) {
        return nullptr;
    }
    return new RemoteComponent(*this, instance);
}

void* RelayClient::call(std::int64_t instance, void* data, int kind) {
    // A give-back of a copy made in case 1 becomes the component's pointer it stands for, and the
    // copy is freed; any other pointer goes as unknownPointer.
    std::int64_t givenBack = unknownPointer;
    if (kind == zarn_kind_give_back && data != nullptr) {
        const auto copy = copies_.find(data);
        if (copy != copies_.end()) {
            givenBack = copy->second.second;
            copies_.erase(copy);
        }
    }
    RelayMessage message{RelayType::Call, {instance, kind}, {}};
    putCallData(message, kind, data, givenBack);
    const std::optional<RelayMessage> reply = request(message);
    if (!reply) {
        return nullptr;
    }
    // Number 2 flags an exception, with its type there, an int at number 3 and its text at text 1.
    if (reply->number(2) != 0) {
        rethrow(*reply, 2, 1);
    }
    switch (reply->number(0)) {
    // The copy keeps the terminator and stays alive until the test's code gives it back, keyed by
    // its own address.
    case 1: { // a reply: a copy here, standing for the component's buffer
        const std::string& text = reply->text(0).value_or("");
        auto copy = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        void* pointer = copy.get();
        copies_[pointer] = {std::move(copy), reply->number(1)};
        return pointer;
    }
    case 2:
        // Any other non-null result is one fixed address, which the test's code can only tell
        // apart from null.
        return &opaqueResult;
    default:
        return nullptr;
    }
}

void RelayClient::destroy(std::int64_t instance) {
    // The host entry is dropped only after the request, so host calls the component makes while
    // being destroyed still find its host.
    request({RelayType::Destroy, {instance}, {}});
    hosts_.erase(instance);
}

// Type 1 is a std::exception with its text, 2 an int from the next number, 3 a text kept in
// thrownText_ so the thrown pointer outlives this call until the next such throw; anything else is
// OtherException.
void RelayClient::rethrow(const RelayMessage& reply, std::size_t number, std::size_t text) {
    switch (reply.number(number)) {
    case 1:
        throw RelayedException(reply.text(text).value_or(""));
    case 2:
        throw static_cast<int>(reply.number(number + 1));
    case 3:
        thrownText_ = reply.text(text).value_or("");
        throw thrownText_.c_str();
    default:
        throw OtherException{};
    }
}

std::optional<RelayMessage> RelayClient::request(const RelayMessage& message) {
    // One call limit covers the whole request, the host calls answered during it included: with
    // 500 ms, a call whose host calls take 400 ms has 100 ms left.
    const Clock::time_point limit =
        Clock::now() + std::chrono::milliseconds(setup_.callLimitMilliseconds);
    if (!send(message, limit)) {
        return std::nullopt;
    }
    while (std::optional<RelayMessage> next = receive(limit)) {
        if (next->type == RelayType::Reply) {
            return next;
        }
        if (next->type != RelayType::HostCall) {
            breakWith(Broken::Wrong, "the test's process sent a message out of its turn (type " +
                                         std::to_string(static_cast<int>(next->type)) + ")");
            return std::nullopt;
        }
        // A HostCall is the component calling its host mid-call; it is answered and the Reply
        // still awaited.
        answerHostCall(*next);
    }
    return std::nullopt;
}

void RelayClient::answerHostCall(const RelayMessage& call) {
    const auto found = hosts_.find(call.number(0));
    // An unknown instance or one made without a host breaks the relay, and no HostReply is sent.
    if (found == hosts_.end() || found->second == nullptr) {
        breakWith(Broken::Wrong, "the test's process called the host of an instance that has none");
        return;
    }
    const int kind = static_cast<int>(call.number(1));
    // Copied, so a Text call's data points into a buffer that lives through the callback.
    std::string text = call.text(0).value_or("");
    void* data = nullptr;
    switch (static_cast<CallShape>(call.number(2))) {
    case CallShape::Text:
        data = text.data();
        break;
    case CallShape::GiveBack:
        // Only a pointer still in handedOut_ goes back to the host as itself; any other becomes
        // &unknownReply, an address no host handed out.
        data = handedOut_.count(call.number(3)) != 0
                   ? reinterpret_cast<void*>(static_cast<std::intptr_t>(call.number(3)))
                   : &unknownReply;
        break;
    default:
        break;
    }
    void* result = nullptr;
    try {
        result = found->second->callback(data, kind);
    } catch (...) {
        result = nullptr; // a host's object lets nothing out; if it did, it answered nothing
    }
    // The default reply, numbers 0 and 0 and one null text, says the host answered nothing.
    RelayMessage reply{RelayType::HostReply, {0, 0}, {std::nullopt}};
    // Only a host command's non-null result is a reply: its text crosses and its address crosses
    // as a number, to come back in a give-back.
    if (result != nullptr && kind == zarn_kind_host_command) {
        const auto pointer = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(result));
        reply.numbers = {1, pointer};
        reply.texts = {std::string(static_cast<const char*>(result))};
        // Each pointer is remembered once; past 1000000 the oldest is forgotten, and a later
        // give-back of it becomes &unknownReply.
        if (handedOut_.insert(pointer).second) {
            handedOrder_.push_back(pointer);
            if (handedOrder_.size() > maxHandedOut) {
                handedOut_.erase(handedOrder_.front());
                handedOrder_.pop_front();
            }
        }
    }
    // The result is not needed: a failed send already broke the relay.
    send(reply, Clock::now() + std::chrono::milliseconds(setup_.callLimitMilliseconds));
}

bool RelayClient::send(const RelayMessage& message, Clock::time_point callDeadline) {
    if (broken_ != Broken::No || channel_ < 0) {
        return false;
    }
    const std::string frame = encodeRelay(message);
    std::size_t sent = 0;
    while (broken_ == Broken::No) {
        const ssize_t n =
            ::send(channel_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            if (sent == frame.size()) {
                return true;
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            breakWith(Broken::Ended, "the test's process ended");
            return false;
        }
        // The time left is the earlier of the call's limit and the test's deadline; until then a
        // full buffer waits for POLLOUT.
        if (Clock::now() >= std::min(callDeadline, setup_.deadline)) {
            breakWith(Broken::Timeout, "");
            return false;
        }
        wait(callDeadline, true);
    }
    return false;
}

std::optional<RelayMessage> RelayClient::receive(Clock::time_point callDeadline) {
    while (broken_ == Broken::No) {
        // Messages already buffered in reader_ are taken before any wait, so several that came in
        // one read are each returned.
        if (std::optional<RelayMessage> message = reader_.next()) {
            return message;
        }
        if (!reader_.error().empty()) {
            breakWith(Broken::Wrong, "the test's process sent " + reader_.error());
            break;
        }
        // channel_ is -1 only after wait() read the channel's end or an error.
        if (channel_ < 0) {
            breakWith(Broken::Ended, "the test's process ended");
            break;
        }
        if (Clock::now() >= std::min(callDeadline, setup_.deadline)) {
            breakWith(Broken::Timeout, "");
            break;
        }
        wait(callDeadline, false);
    }
    return std::nullopt;
}

void RelayClient::wait(Clock::time_point until, bool writing) {
    // The wait is rounded up a millisecond and capped at 20 ms, so the signal check runs often:
    // 0.4 ms left polls 1 ms, 300 ms left polls 20.
    until = std::min(until, setup_.deadline);
    const double left = millisecondsOf(until - Clock::now());
    const bool control = controlOpen_ && !controlReady_;
    // Each descriptor keeps its slot with no events asked when not wanted; before the channel
    // exists only the first two are polled.
    pollfd fds[3] = {{setup_.control, static_cast<short>(control ? POLLIN : 0), 0},
                     {setup_.output, static_cast<short>(outputOpen_ ? POLLIN : 0), 0},
                     {channel_, static_cast<short>(writing ? POLLOUT : POLLIN), 0}};
    const int ready =
        poll(fds, channel_ >= 0 ? 3 : 2, std::max(0, std::min(static_cast<int>(left) + 1, 20)));
    // The output is always read, so the module never blocks writing it, but only up to maxCaptured
    // bytes are kept and the rest counted in dropped_.
    if (ready > 0 && outputOpen_ && fds[1].revents != 0) {
        char buffer[4096];
        const ssize_t n = read(setup_.output, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room =
                maxCaptured > output_.size() ? maxCaptured - output_.size() : 0;
            const std::size_t kept = std::min(room, static_cast<std::size_t>(n));
            output_.append(buffer, kept);
            dropped_ += static_cast<std::size_t>(n) - kept;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            outputOpen_ = false;
        }
    }
    if (ready > 0 && control && fds[0].revents != 0) {
        // Before the channel and the hello, a readable control only marks "ready" for start() to
        // read; after, any packet breaks the relay, and no packet means the control closed.
        if (channel_ < 0 && !hello_) {
            controlReady_ = true; // "ready", read by start()
        } else if (const std::optional<std::string> packet = receivePacket(setup_.control)) {
            // Once "ready" was said, whatever comes on the control is the module's.
            breakWith(Broken::Wrong, "after the module was loaded, something else than the host "
                                     "wrote to the channel of the test's process: \"" +
                                         shownBytes(*packet) + "\"");
        } else {
            controlOpen_ = false;
        }
    }
    if (ready > 0 && channel_ >= 0 && !writing && fds[2].revents != 0) {
        char buffer[65536];
        // The channel is read only on a reading wait, in pieces of up to 64 KiB fed to reader_.
        const ssize_t n = read(channel_, buffer, sizeof buffer);
        if (n > 0) {
            reader_.feed(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            ::close(channel_);
            channel_ = -1;
        }
    }
    // The signal is checked after every wait, so one comes to light within about 20 ms.
    if (setup_.signalled && setup_.signalled() != 0) {
        breakWith(Broken::Signalled, "the module signalled its host");
    }
}

void RelayClient::breakWith(Broken kind, const std::string& why) {
    // The first break wins; a later one keeps the first reason.
    if (broken_ != Broken::No) {
        return;
    }
    broken_ = kind;
    std::string where;
    if (setup_.inFlight != nullptr) {
        char text[400];
        setup_.inFlight->describe(text, sizeof text);
        where = text;
    }
    if (kind == Broken::Timeout) {
        // A timeout tells whether the test's deadline or the call limit ran out, with the call
        // under way: "a call did not return within 500 ms, the most one call may take: ...". A
        // Wrong break gives its reason without the call.
        why_ = Clock::now() >= setup_.deadline ? "no end within the test's time, " + where
                                               : "a call did not return within " +
                                                     std::to_string(setup_.callLimitMilliseconds) +
                                                     " ms, the most one call may take: " + where;
    } else if (kind == Broken::Ended) {
        why_ = why + " " + where;
    } else {
        why_ = why;
    }
}

} // namespace zarn::host
