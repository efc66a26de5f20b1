/*
 * Keeps a client connection to a real Videohub router and passes what it reads on to RouterLink.
 * connected clears all state, and received then runs each block through the BlockReader and
 * interpret into handle. The router counts as up, through maybeUp, once a present device block,
 * the input labels and the routing have all arrived. Takes wait in requests_ and go out one at a
 * time, each waiting for its ACK or NAK under answerTimer_, while idleTimer_ queues a ping after a
 * quiet keep-alive period. Input labels and routes gather in names_ and routes_, keyed from 1 and
 * held to the device block's counts once it has come.
 */
#include "videohub_link.h"

#include "utf8.h"

#include <iterator>

namespace {

// What a line of text looks like in a report: quoted, its first 64 bytes.
std::string shown(const std::string& text) {
    // A line of 100 bytes shows its first 64 followed by `..."`; a line of 64 bytes or fewer is
    // quoted whole.
    return "\"" + text.substr(0, 64) + (text.size() > 64 ? "...\"" : "\"");
}

// How many lines of a block had one fault, and the number of the first: a block of many
// such lines is one report, not one a line.
struct Tally {
    std::size_t count = 0;
    int first = 0;
    // first keeps the number given on the first add only: adds of 4, 9 and 2 leave count 3 and
    // first 4. These numbers are the ones the callers pass, which are the wire's, from 0.
    void add(int number) { first = count++ == 0 ? number : first; }
    // "the label of input 3 is" for one; "7 labels (input 3 the first) are" for more.
    std::string text(const std::string& many, const std::string& one) const {
        // With count 3 and first 4, text("labels", "the label of input") gives "3 labels (4 the
        // first) are". Callers ask for it only when count is not 0.
        return count == 1 ? one + " " + std::to_string(first) + " is"
                          : std::to_string(count) + " " + many + " (" + std::to_string(first) +
                                " the first) are";
    }
};

} // namespace

VideohubLink::VideohubLink(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
                           RouterLinkEvents& events, const LinkTimings& timings)
    : RouterLink(io, device, spec, events, timings), answerTimer_(io), idleTimer_(io) {}

std::string VideohubLink::take(int destination, int source) {
    // Each check returns its reason as text. An empty string means the take was queued, not that
    // the router has confirmed it.
    if (!isUp()) {
        return "the link to " + spec_.describe() + " is " + status().text();
    }
    // destination and source are from 1 and are bounded by the counts of the last device block.
    if (destination < 1 || destination > outputs_ || source < 1 || source > inputs_) {
        return "the router has " + std::to_string(outputs_) + " outputs and " +
               std::to_string(inputs_) + " inputs";
    }
    // requests_ holds the request that is out and those behind it; at maxWaiting the take is
    // refused rather than queued.
    if (requests_.size() >= maxWaiting) {
        return "the link to " + spec_.describe() + " has " + std::to_string(maxWaiting) +
               " requests waiting for the router already";
    }
    // The wire counts from 0, so the take 3 <- 5 is sent as the pair (2, 4).
    request(videohub::routes({{destination - 1, source - 1}}),
            "the take of destination " + std::to_string(destination) + " <- source " +
                std::to_string(source));
    return "";
}

void VideohubLink::connected() {
    // Everything learned on an earlier connection is forgotten, so only the new connection's dump
    // can bring the router up again.
    reader_.reset();
    haveDevice_ = haveLabels_ = haveRouting_ = present_ = false;
    names_.clear(); // the dump tells them all again
    routes_.clear();
    inputs_ = outputs_ = -1;
    requests_.clear();
    waiting_ = false;
    awaitState("device, input labels and routing");
    restartIdle();
}

void VideohubLink::lost(const std::string& why) {
    // Both timers are cancelled so neither handler acts on the next connection; each handler sees
    // the cancel as an error code and returns.
    answerTimer_.cancel();
    idleTimer_.cancel();
    requests_.clear();
    waiting_ = false;
    reader_.reset(); // a block cut off by the end of the connection is dropped
    wentAway(why);
}

void VideohubLink::received(const char* bytes, std::size_t size) {
    restartIdle();
    for (videohub::BlockReader::Item& item : reader_.feed(std::string_view(bytes, size))) {
        // An item is either a whole block or a report of malformed bytes; the malformed ones are
        // reported and passed over.
        if (!item.isBlock) {
            problem("a malformed block: " + item.error + ", starting " + shown(item.seen));
            continue;
        }
        const videohub::Message message = videohub::interpret(item.block);
        // The lines interpret could not read are reported one by one, and the rest of the message
        // is still handled.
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
    switch (message.kind) {
    case Kind::Ack:
    case Kind::Nak:
        answered(message.kind == Kind::Ack);
        return;
    case Kind::Preamble:
        // rfind at position 0 tests for the prefix "2.": "2.8" passes and "3.0" is reported. The
        // block is read the same way in either case.
        if (message.version.rfind("2.", 0) != 0) {
            problem("protocol version " + shown(message.version) +
                    ", where 2.x is known; read as 2.x");
        }
        return;
    case Kind::Device:
        readDevice(message);
        return;
    case Kind::InputLabels: {
        const std::map<int, std::string> names = readLabels(message);
        haveLabels_ = true;
        // maybeUp runs before reportNames. This block's labels are already in names_, which cameUp
        // receives.
        maybeUp();
        reportNames(names);
        return;
    }
    case Kind::Routing: {
        const std::map<int, int> routes = readRoutes(message);
        haveRouting_ = true;
        maybeUp();
        reportRoutes(routes);
        return;
    }
    case Kind::Ping:
        // A ping from the router is answered with an ACK at once, outside the request queue.
        connection_.send(videohub::ack());
        return;
    case Kind::OutputLabels:
    case Kind::Locks:
    case Kind::Other:
        return; // not what a studio router holds
    }
}

void VideohubLink::readDevice(const videohub::Message& message) {
    // present_ is recorded whatever else the block says, and maybeUp requires it.
    present_ = message.present;
    if (!present_) {
        // Nothing more comes until the router has its device again.
        haveDevice_ = haveLabels_ = haveRouting_ = false;
        wentAway("the router reports no device it can serve (\"Device present\" not true)");
        return;
    }
    // Every number the router reports is bounded by its counts, so they must be there.
    if (message.inputs < 0 || message.outputs < 0) {
        drop("the router's device block gives no number of video inputs and outputs");
        return;
    }
    if (message.inputs > RouterSize::largest || message.outputs > RouterSize::largest) {
        drop("the router reports " + std::to_string(message.inputs) + " inputs and " +
             std::to_string(message.outputs) + " outputs, beyond the " +
             std::to_string(RouterSize::largest) + " zarn-host follows");
        return;
    }
    // A size change while the link is up is not patched in place. drop is called with word that
    // the state is read again.
    if (isUp() && (message.inputs != inputs_ || message.outputs != outputs_)) {
        drop("the router changed its size to " + std::to_string(message.inputs) + " inputs and " +
             std::to_string(message.outputs) + " outputs; its state is read again");
        return;
    }
    haveDevice_ = true;
    // An empty model keeps the one from before; maybeUp falls back to "a router" when none has
    // come.
    if (!message.model.empty()) {
        model_ = message.model;
    }
    inputs_ = message.inputs;
    outputs_ = message.outputs;
    // What came before the device block is held to its counts now.
    names_.erase(names_.upper_bound(inputs_), names_.end());
    for (auto it = routes_.begin(); it != routes_.end();) {
        // A route is kept only when both its output and its input are within the counts.
        it = it->first > outputs_ || it->second > inputs_ ? routes_.erase(it) : std::next(it);
    }
    maybeUp();
}

std::map<int, std::string> VideohubLink::readLabels(const videohub::Message& message) {
    // Until the device block says how many inputs there are, as many as zarn-host follows.
    const int inputs = haveDevice_ ? inputs_ : RouterSize::largest;
    std::map<int, std::string> names;
    Tally beyond;
    Tally broken;
    Tally cut;
    for (const auto& [input, label] : message.labels) {
        // input is from 0, so 0 to inputs - 1 are kept. With 12 inputs, the label numbered 12 on
        // the wire, input 13, is passed over.
        if (input >= inputs) {
            beyond.add(input);
            continue;
        }
        std::string name = label;
        // A label that is not UTF-8 is repaired and kept rather than refused. The length check
        // that follows is made on the repaired text.
        if (!isUtf8(name)) {
            broken.add(input);
            name = repairedUtf8(name);
        }
        if (name.size() > maxSourceName) {
            cut.add(input);
            name = shortenedUtf8(name, maxSourceName);
        }
        // names is what this block says, for the report; names_ gathers every label since
        // connecting, for cameUp.
        names[input + 1] = name;
        names_[input + 1] = name;
    }
    if (beyond.count != 0) {
        problem(beyond.text("labels of inputs", "the label of input") + " beyond the router's " +
                std::to_string(inputs) + " inputs: passed over");
    }
    if (broken.count != 0) {
        problem(broken.text("labels", "the label of input") +
                " not UTF-8; the bad bytes are shown as U+FFFD");
    }
    if (cut.count != 0) {
        problem(cut.text("labels", "the label of input") + " longer than " +
                std::to_string(maxSourceName) + " bytes: cut short");
    }
    return names;
}

std::map<int, int> VideohubLink::readRoutes(const videohub::Message& message) {
    const int inputs = haveDevice_ ? inputs_ : RouterSize::largest;
    const int outputs = haveDevice_ ? outputs_ : RouterSize::largest;
    std::map<int, int> routes;
    Tally beyond;
    for (const auto& [output, input] : message.routes) {
        // A route with either end beyond the counts is passed over, and it is tallied by its
        // output.
        if (output >= outputs || input >= inputs) {
            beyond.add(output);
            continue;
        }
        routes[output + 1] = input + 1;
        routes_[output + 1] = input + 1;
    }
    if (beyond.count != 0) {
        problem(beyond.text("routes of outputs", "a route of output") + " beyond the router's " +
                std::to_string(outputs) + " outputs and " + std::to_string(inputs) +
                " inputs: passed over");
    }
    return routes;
}

void VideohubLink::maybeUp() {
    // Once isUp holds, later blocks only report. Before that, all four conditions must hold
    // together.
    if (isUp() || !haveDevice_ || !present_ || !haveLabels_ || !haveRouting_) {
        return;
    }
    // The size passes the outputs first, then the inputs.
    cameUp((model_.empty() ? std::string("a router") : model_) + ", " + std::to_string(inputs_) +
               " inputs, " + std::to_string(outputs_) + " outputs",
           RouterSize{outputs_, inputs_}, names_, routes_);
}

void VideohubLink::answered(bool ack) {
    // An ACK or NAK with nothing out is reported and otherwise ignored; the queue is left as it
    // is.
    if (!waiting_) {
        problem(std::string("an ") + (ack ? "ACK" : "NAK") + " when no request was out");
        return;
    }
    answerTimer_.cancel();
    // A NAK removes the request just as an ACK does: it is reported, not retried.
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
    // At most one request is out at a time; waiting_ is cleared by answered, lost and connected.
    if (waiting_ || requests_.empty() || !connection_.isConnected()) {
        return;
    }
    waiting_ = true;
    connection_.send(requests_.front().first);
    answerTimer_.expires_after(timings_.answer);
    answerTimer_.async_wait([this](boost::system::error_code cancelled) {
        // The handler acts only when the wait ran out and an answer is still awaited. A cancel
        // from answered or lost reaches it as an error code.
        if (!cancelled && waiting_) {
            drop("no ACK within " + std::to_string(timings_.answer.count()) + " ms for " +
                 requests_.front().second);
        }
    });
}

void VideohubLink::restartIdle() {
    // Setting the expiry again cancels the wait before it, so each read pushes the next ping
    // later.
    idleTimer_.expires_after(timings_.keepAlive);
    idleTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (cancelled || !connection_.isConnected()) {
            return;
        }
        // A ping is queued only when nothing else is queued, and the timer is started again either
        // way.
        if (requests_.empty()) {
            request(videohub::ping(), "a ping");
        }
        restartIdle();
    });
}
