/*
 * Runs a router link over the Videohub text protocol. Incoming text goes through reader_ into
 * blocks, interpret turns each into a Message, and handle applies it to state_ and the studio's
 * reports. The link comes up in maybeUp only once a present device, input labels and video routing
 * have all been read. The device block's counts bound every later number, and readDevice trims
 * what came before it. Route and lock requests queue in requests_ with one out at a time; a
 * missing ACK within timings_.answer drops the connection, and idleTimer_ pings a quiet link.
 */
#include "routers/links/videohub_link.h"

#include "text/names.h"
#include "text/utf8.h"

#include <iterator>

namespace zarn::host {

namespace {

// What a line of text looks like in a report: quoted, its first 64 bytes.
std::string shown(const std::string& text) {
    // A 100-byte line shows as its first 64 bytes between quotes, with "..." before the closing
    // quote.
    return "\"" + text.substr(0, 64) + (text.size() > 64 ? "...\"" : "\"");
}

// How many lines of a block had one fault, and the number of the first: a block of many
// such lines is one report, not one a line.
struct Tally {
    std::size_t count = 0;
    int first = 0;
    // Only the first number added is kept: add(3) then add(5) leave count 2 and first 3.
    void add(int number) { first = count++ == 0 ? number : first; }
    // "the label of input 3 is" for one; "7 labels (input 3 the first) are" for more.
    std::string text(const std::string& many, const std::string& one) const {
        // With count 1 the singular phrase and the number; otherwise the count, the plural and the
        // first number.
        return count == 1 ? one + " " + std::to_string(first) + " is"
                          : std::to_string(count) + " " + many + " (" + std::to_string(first) +
                                " the first) are";
    }
};

} // namespace

VideohubLink::VideohubLink(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
                           RouterLinkEvents& events, const LinkTimings& timings)
    : RouterLink(io, device, spec, events, timings), answerTimer_(io), idleTimer_(io) {}

Error VideohubLink::refusesDestination(int destination) const {
    // Video outputs come first and monitoring outputs after them: 10 outputs and 2 monitoring
    // outputs accept destinations 1 to 12.
    if (destination < 1 || destination > outputs_ + monitoring_) {
        return Error("the router has " + std::to_string(outputs_) + " outputs" +
                     (monitoring_ != 0
                          ? " and " + std::to_string(monitoring_) + " monitoring outputs"
                          : std::string()) +
                     ", not " + std::to_string(destination));
    }
    return {};
}

Error VideohubLink::take(int destination, int source) {
    return takeAll({{destination, source}});
}

Error VideohubLink::takeAll(const std::vector<std::pair<int, int>>& takes) {
    if (const Error why = notUp()) {
        return why;
    }
    // The video outputs' takes in one block, the monitoring outputs' in another.
    std::vector<std::pair<int, int>> outputs;
    std::vector<std::pair<int, int>> monitors;
    for (const auto& [destination, source] : takes) {
        // Every pair is checked before any request is made, so one bad pair refuses them all.
        if (const Error why = refusesDestination(destination)) {
            return why;
        }
        if (source < 1 || source > inputs_) {
            return Error("the router has " + std::to_string(inputs_) + " inputs, not " +
                         std::to_string(source));
        }
        (destination > outputs_ ? monitors : outputs)
            .emplace_back(destination > outputs_ ? destination - outputs_ - 1 : destination - 1,
                          source - 1);
    }
    // A batch can make two requests, one for video outputs and one for monitoring outputs, so room
    // for two is required.
    if (requests_.size() + 2 > maxWaiting) {
        return Error("the link to " + spec_.describe() + " has " +
                     std::to_string(requests_.size()) + " requests waiting for the router already");
    }
    const std::string what = takes.size() == 1
                                 ? "the take of destination " + std::to_string(takes[0].first) +
                                       " <- source " + std::to_string(takes[0].second)
                                 : std::to_string(takes.size()) + " takes";
    if (!outputs.empty()) {
        request(videohub::routes(outputs), what);
    }
    if (!monitors.empty()) {
        request(videohub::routes(monitors, true), what + " (monitoring outputs)");
    }
    return {};
}

Error VideohubLink::lock(int destination, LockChange change) {
    if (const Error why = notUp()) {
        return why;
    }
    if (const Error why = refusesDestination(destination)) {
        return why;
    }
    if (requests_.size() >= maxWaiting) {
        return Error("the link to " + spec_.describe() + " has " + std::to_string(maxWaiting) +
                     " requests waiting for the router already");
    }
    // 'O' locks, 'U' unlocks and 'F' breaks a lock; readLocks reads 'O' back as held here.
    const char state = change == LockChange::Lock ? 'O' : change == LockChange::Unlock ? 'U' : 'F';
    const bool monitor = destination > outputs_;
    request(
        videohub::locks({{monitor ? destination - outputs_ - 1 : destination - 1, state}}, monitor),
        std::string(change == LockChange::Lock     ? "the lock"
                    : change == LockChange::Unlock ? "the unlock"
                                                   : "the forced unlock") +
            " of destination " + std::to_string(destination));
    return {};
}

void VideohubLink::connected() {
    // The state must be read again in full, so the old counts, flags, requests and a half-read
    // block are discarded.
    reader_.reset();
    haveDevice_ = haveLabels_ = haveRouting_ = present_ = false;
    state_.clear(); // the dump tells it all again
    // -1 marks counts not yet known; haveDevice_ guards every use of them.
    inputs_ = outputs_ = -1;
    monitoring_ = 0;
    requests_.clear();
    waiting_ = false;
    // Nothing is asked: the link waits for the device, label and routing blocks to arrive unasked.
    awaitState("device, input labels and routing");
    restartIdle();
}

void VideohubLink::lost(const std::string& why) {
    // Queued requests are dropped with the connection and not sent again on the next one.
    answerTimer_.cancel();
    idleTimer_.cancel();
    requests_.clear();
    waiting_ = false;
    reader_.reset(); // a block cut off by the end of the connection is dropped
    wentAway(why);
}

void VideohubLink::received(const char* bytes, std::size_t size) {
    // Any received text counts as activity, so a ping only follows real silence.
    restartIdle();
    // Only whole blocks come out; a block split across reads stays in reader_.
    for (videohub::BlockReader::Item& item : reader_.feed(std::string_view(bytes, size))) {
        if (!item.isBlock) {
            // A malformed block is reported and skipped; the blocks after it are still handled.
            problem("a malformed block: " + item.error + ", starting " + shown(item.seen));
            continue;
        }
        const videohub::Message message = videohub::interpret(item.block);
        for (const std::string& line : message.badLines) {
            problem("a line of \"" + message.header + "\" that is not understood: " + shown(line));
        }
        handle(message);
        if (!connection_.isConnected()) {
            return; // dropped on the way; what follows is of the old connection
        }
    }
}

void VideohubLink::handle(const videohub::Message& message) {
    using Kind = videohub::Message::Kind;
    // readAs is set when a header is spelled otherwise than the protocol has it; each spelling is
    // reported once.
    if (!message.readAs.empty() && message.kind != videohub::Message::Kind::Other) {
        tolerated("spelling " + message.header, "the router spells \"" + message.header +
                                                    "\" where the protocol has \"" +
                                                    message.readAs + "\": read as that");
    }
    // Until the device block says how many there are, as many as zarn-host follows.
    const int inputs = haveDevice_ ? inputs_ : RouterSize::largest;
    const int outputs = haveDevice_ ? outputs_ : RouterSize::largest;
    const int monitors = haveDevice_ ? monitoring_ : RouterSize::largest;
    switch (message.kind) {
    case Kind::Ack:
    case Kind::Nak:
        answered(message.kind == Kind::Ack);
        return;
    case Kind::Preamble:
        // rfind from position 0 tests for the prefix "2.", so "2.3" passes and "3.0" is reported
        // once.
        if (message.version.rfind("2.", 0) != 0) {
            tolerated("version", "protocol version " + shown(message.version) +
                                     ", where 2.x is known; read as 2.x");
        }
        return;
    case Kind::Device:
        readDevice(message);
        return;
    case Kind::InputLabels: {
        const std::map<int, std::string> names = readLabels(message, 1, inputs, "input");
        for (const auto& [source, name] : names) {
            state_.sourceNames[source] = name;
        }
        // Set even for an empty block, since the router has still sent its labels.
        haveLabels_ = true;
        maybeUp();
        reportNames(names);
        return;
    }
    case Kind::OutputLabels:
    case Kind::MonitoringLabels: {
        const bool monitor = message.kind == Kind::MonitoringLabels;
        const std::map<int, std::string> names =
            monitor ? readLabels(message, outputs + 1, monitors, "monitoring output")
                    : readLabels(message, 1, outputs, "output");
        for (const auto& [destination, name] : names) {
            state_.destinationNames[destination] = name;
        }
        reportDestinationNames(names);
        return;
    }
    case Kind::Routing:
    case Kind::MonitoringRouting: {
        const bool monitor = message.kind == Kind::MonitoringRouting;
        const std::map<int, int> routes =
            monitor ? readRoutes(message, outputs + 1, monitors) : readRoutes(message, 1, outputs);
        for (const auto& [destination, source] : routes) {
            state_.routes[destination] = source;
        }
        // Only the video routing block counts towards coming up; a monitoring routing block alone
        // does not.
        haveRouting_ = haveRouting_ || !monitor;
        // maybeUp runs before the report, so a block that completes the state reaches the studio
        // inside cameUp's state.
        maybeUp();
        reportRoutes(routes);
        return;
    }
    case Kind::Locks:
    case Kind::MonitoringLocks: {
        const bool monitor = message.kind == Kind::MonitoringLocks;
        const std::map<int, std::string> locks =
            monitor ? readLocks(message, outputs + 1, monitors) : readLocks(message, 1, outputs);
        for (const auto& [destination, holder] : locks) {
            if (holder.empty()) {
                state_.locks.erase(destination);
            } else {
                state_.locks[destination] = holder;
            }
        }
        reportLocks(locks);
        return;
    }
    case Kind::Ping:
        // A ping from the router is answered with an ACK at once, outside the request queue.
        connection_.send(videohub::ack());
        return;
    case Kind::Other:
        return; // not what a studio router holds
    }
}

void VideohubLink::readDevice(const videohub::Message& message) {
    present_ = message.present;
    if (!present_) {
        // Nothing more comes until the router has its device again.
        haveDevice_ = haveLabels_ = haveRouting_ = false;
        wentAway("the router reports no device it can serve (\"Device present\" not true)");
        return;
    }
    // Every number the router reports is bounded by its counts, so they must be there.
    if (message.inputs < 0 || message.outputs < 0) {
        // Without counts nothing could be bounded, so the connection is made again.
        drop("the router's device block gives no number of video inputs and outputs");
        return;
    }
    if (message.inputs > RouterSize::largest ||
        static_cast<long long>(message.outputs) + message.monitoring > RouterSize::largest) {
        drop("the router reports " + std::to_string(message.inputs) + " inputs and " +
             std::to_string(message.outputs) + " outputs (and " +
             std::to_string(message.monitoring) + " monitoring outputs), beyond the " +
             std::to_string(RouterSize::largest) + " zarn-host follows");
        return;
    }
    // A size change while up drops the connection, and the next one reads the whole state again.
    if (isUp() && (message.inputs != inputs_ || message.outputs != outputs_ ||
                   message.monitoring != monitoring_)) {
        drop("the router changed its size to " + std::to_string(message.inputs) + " inputs and " +
             std::to_string(message.outputs) + " outputs; its state is read again");
        return;
    }
    haveDevice_ = true;
    // A device block without a model keeps the model already known.
    if (!message.model.empty()) {
        model_ = message.model;
    }
    inputs_ = message.inputs;
    outputs_ = message.outputs;
    monitoring_ = message.monitoring;
    // What came before the device block is held to its counts now.
    const RouterSize size{outputs_ + monitoring_, inputs_};
    const auto beyondSource = [&](int source) { return !size.hasSource(source); };
    for (auto it = state_.sourceNames.begin(); it != state_.sourceNames.end();) {
        // erase returns the next element, so the loop never steps past a removed one.
        it = beyondSource(it->first) ? state_.sourceNames.erase(it) : std::next(it);
    }
    for (auto it = state_.routes.begin(); it != state_.routes.end();) {
        it = !size.hasDestination(it->first) || beyondSource(it->second) ? state_.routes.erase(it)
                                                                         : std::next(it);
    }
    // upper_bound removes every number above the destination count: with 12 destinations, 13 and
    // beyond go.
    state_.destinationNames.erase(state_.destinationNames.upper_bound(size.destinations),
                                  state_.destinationNames.end());
    state_.locks.erase(state_.locks.upper_bound(size.destinations), state_.locks.end());
    maybeUp();
}

std::map<int, std::string> VideohubLink::readLabels(const videohub::Message& message, int first,
                                                    int count, const char* what) {
    std::map<int, std::string> names;
    Tally beyond;
    Tally broken;
    Tally cut;
    for (const auto& [at, label] : message.labels) {
        // at counts from 0 within this block, and first shifts it: monitoring label 0 with first
        // 11 becomes destination 11.
        if (at >= count) {
            beyond.add(at);
            continue;
        }
        std::string name = label;
        if (!isUtf8(name)) {
            broken.add(at);
            name = repairedUtf8(name);
        }
        // The cut comes after the UTF-8 repair, so shortenedUtf8 works on valid text.
        if (name.size() > maxSourceName) {
            cut.add(at);
            name = shortenedUtf8(name, maxSourceName);
        }
        names[first + at] = name;
    }
    const std::string one = std::string("the label of ") + what;
    const std::string many = std::string("labels of ") + what + "s";
    // One report per kind of fault for the whole block, not one per line.
    if (beyond.count != 0) {
        problem(beyond.text(many, one) + " beyond the router's " + std::to_string(count) + " " +
                what + "s: passed over");
    }
    if (broken.count != 0) {
        problem(broken.text(many, one) + " not UTF-8; the bad bytes are shown as U+FFFD");
    }
    if (cut.count != 0) {
        problem(cut.text(many, one) + " longer than " + std::to_string(maxSourceName) +
                " bytes: cut short");
    }
    return names;
}

std::map<int, int> VideohubLink::readRoutes(const videohub::Message& message, int first,
                                            int count) {
    // Sources are bounded by the device's inputs once known, else by RouterSize::largest.
    const int inputs = haveDevice_ ? inputs_ : RouterSize::largest;
    std::map<int, int> routes;
    Tally beyond;
    for (const auto& [output, input] : message.routes) {
        if (output >= count || input >= inputs) {
            beyond.add(output);
            continue;
        }
        // Inputs come from 0, so input 0 is source 1.
        routes[first + output] = input + 1;
    }
    if (beyond.count != 0) {
        problem(beyond.text("routes of outputs", "a route of output") + " beyond the router's " +
                std::to_string(count) + " outputs and " + std::to_string(inputs) +
                " inputs: passed over");
    }
    return routes;
}

std::map<int, std::string> VideohubLink::readLocks(const videohub::Message& message, int first,
                                                   int count) {
    std::map<int, std::string> locks;
    Tally beyond;
    for (const auto& [output, state] : message.locks) {
        if (output >= count) {
            beyond.add(output);
            continue;
        }
        if (state == 'F') {
            // What a client sends to break a lock: from the router it leaves none.
            tolerated("lock F", "the router reports a lock as 'F', which a client sends to "
                                "break one: read as unlocked ('U')");
        }
        // 'O' is held here and 'L' by another client; any other state, 'F' included, leaves no
        // holder and clears the lock in handle.
        locks[first + output] = state == 'O'   ? Routers::here
                                : state == 'L' ? std::string("another client of the router")
                                               : std::string();
    }
    if (beyond.count != 0) {
        problem(beyond.text("locks of outputs", "the lock of output") + " beyond the router's " +
                std::to_string(count) + " outputs: passed over");
    }
    return locks;
}

void VideohubLink::maybeUp() {
    // Each of the four must be in; once up, later blocks never call cameUp again.
    if (isUp() || !haveDevice_ || !present_ || !haveLabels_ || !haveRouting_) {
        return;
    }
    cameUp((model_.empty() ? std::string("a router") : model_) + ", " + std::to_string(inputs_) +
               " inputs, " + std::to_string(outputs_) + " outputs" +
               (monitoring_ != 0 ? ", " + std::to_string(monitoring_) + " monitoring outputs"
                                 : std::string()),
           RouterSize{outputs_ + monitoring_, inputs_}, monitoring_, state_);
}

void VideohubLink::answered(bool ack) {
    if (!waiting_) {
        // A stray ACK or NAK is reported and leaves the queue alone.
        problem(std::string("an ") + (ack ? "ACK" : "NAK") + " when no request was out");
        return;
    }
    answerTimer_.cancel();
    // A NAK is reported, and the request is dropped like an ACKed one, not sent again.
    if (!ack) {
        problem("the router refused " + requests_.front().second + " (NAK)");
    }
    requests_.pop_front();
    waiting_ = false;
    sendNext();
}

void VideohubLink::request(std::string text, std::string what) {
    requests_.emplace_back(std::move(text), std::move(what));
    sendNext();
}

void VideohubLink::sendNext() {
    // Only the front request is ever out; the next goes when answered pops the front.
    if (waiting_ || requests_.empty() || !connection_.isConnected()) {
        return;
    }
    waiting_ = true;
    connection_.send(requests_.front().first);
    answerTimer_.expires_after(timings_.answer);
    answerTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (!cancelled && waiting_) {
            // A missing ACK is not retried here; the connection is dropped and made again.
            drop("no ACK within " + std::to_string(timings_.answer.count()) + " ms for " +
                 requests_.front().second);
        }
    });
}

void VideohubLink::restartIdle() {
    idleTimer_.expires_after(timings_.keepAlive);
    idleTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (cancelled || !connection_.isConnected()) {
            return;
        }
        // A ping goes only when the queue is empty, since any waiting request already tests the
        // router.
        if (requests_.empty()) {
            request(videohub::ping(), "a ping");
        }
        restartIdle();
    });
}

} // namespace zarn::host
