/*
 * Runs a router link over SW-P-08 frames. Outgoing messages are encoded, framed and queued in
 * outbox_, and only the front frame is out, awaiting its ACK, with resendTimer_ resending it.
 * Incoming bytes go through reader_ into ACKs, NAKs, malformed frames and data frames; data frames
 * are ACKed, decoded and handled into state_ and reports. After connecting, the three state
 * requests must all be ACKed (asked_) before stateArrived lets quietTimer_ bring the link up. Then
 * unasked_ feeds sweepProtects one protect interrogate at a time whenever outbox_ is empty, and
 * idleTimer_ sends an interrogate on a quiet link.
 */
#include "routers/links/swp08_link.h"

#include "text/utf8.h"

namespace zarn::host {

namespace {

// The link's line counts matrix and level from 1 and the wire from 0, so matrix 1 goes out as 0.
swp08::Message addressed(swp08::Command command, const RouterLinkSpec& spec) {
    swp08::Message message;
    message.command = command;
    message.matrix = spec.matrix - 1;
    message.level = spec.level - 1;
    return message;
}

std::string hexOf(const swp08::Bytes& bytes) {
    return hexBytes(bytes.data(), bytes.size());
}

} // namespace

Swp08Link::Swp08Link(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
                     RouterLinkEvents& events, const LinkTimings& timings)
    : RouterLink(io, device, spec, events, timings),
      size_(spec.size.value_or(RouterSize{RouterSize::largest, RouterSize::largest})),
      resendTimer_(io), quietTimer_(io), idleTimer_(io) {}

Error Swp08Link::take(int destination, int source) {
    return takeAll({{destination, source}});
}

Error Swp08Link::takeAll(const std::vector<std::pair<int, int>>& takes) {
    if (const Error why = notUp()) {
        return why;
    }
    // Every pair is checked before any is queued, so one bad pair refuses the whole list.
    for (const auto& [destination, source] : takes) {
        if (!size_.hasDestination(destination) || !size_.hasSource(source)) {
            return Error("the router is " + size_.text());
        }
    }
    // The whole batch must fit; with 1020 frames waiting, five more takes are refused, while four
    // are accepted.
    if (outbox_.size() + takes.size() > maxWaiting) {
        return Error("the link to " + spec_.describe() + " has " + std::to_string(outbox_.size()) +
                     " frames waiting for the router already");
    }
    // One after another, ahead of the protect states still to be asked.
    for (const auto& [destination, source] : takes) {
        // Destination and source go out from 0: destination 1 <- source 2 is sent as 0 and 1.
        swp08::Message connect = addressed(swp08::Command::Connect, spec_);
        connect.destination = destination - 1;
        connect.source = source - 1;
        send(connect, "the take of destination " + std::to_string(destination) + " <- source " +
                          std::to_string(source));
    }
    // The route itself changes only when the router's CONNECTED or tally comes back through
    // handle.
    return {};
}

Error Swp08Link::lock(int destination, LockChange change) {
    if (const Error why = notUp()) {
        return why;
    }
    if (!size_.hasDestination(destination)) {
        return Error("the router is " + size_.text());
    }
    // Refused before the queue check, so nothing is queued for a forced unlock.
    if (change == LockChange::Force) {
        return Error("SW-P-08 lets only the panel that holds a protect clear it");
    }
    // A lock is a single frame, so the queue may be at most one short of full.
    if (outbox_.size() >= maxWaiting) {
        return Error("the link to " + spec_.describe() + " has " + std::to_string(maxWaiting) +
                     " frames waiting for the router already");
    }
    const bool locking = change == LockChange::Lock;
    swp08::Message protect = addressed(
        locking ? swp08::Command::ProtectConnect : swp08::Command::ProtectDisconnect, spec_);
    protect.destination = destination - 1;
    // The link's own panel number, so a protect tally naming this panel is read back as
    // Routers::here.
    protect.panel = spec_.panel;
    send(protect, std::string(locking ? "the protect" : "the unprotect") + " of destination " +
                      std::to_string(destination) + " as panel " + std::to_string(spec_.panel));
    return {};
}

void Swp08Link::connected() {
    // Everything from the old connection is reset: a half-read frame, the old state, queued frames
    // and the ACK flags.
    reader_.reset();
    state_.clear();
    unasked_.clear();
    outbox_.clear();
    waiting_ = asked_ = false;
    // Started before the requests go out, so the wait covers the whole read.
    awaitState("tally dump and source names");
    send(addressed(swp08::Command::TallyDumpRequest, spec_), "the tally dump request");
    swp08::Message names = addressed(swp08::Command::SourceNamesRequest, spec_);
    names.nameLength = spec_.nameLength;
    send(names, "the source names request");
    // The same message is reused so the name length requested carries over to the destination
    // names request.
    names.command = swp08::Command::DestinationNamesRequest;
    names.level = 0; // destination names are the matrix's
    send(names, "the destination names request");
    restartIdle();
}

void Swp08Link::lost(const std::string& why) {
    // With the timers cancelled, nothing resends, comes up or keeps alive on a dead connection;
    // queued takes are lost, not replayed.
    resendTimer_.cancel();
    quietTimer_.cancel();
    idleTimer_.cancel();
    outbox_.clear();
    unasked_.clear();
    waiting_ = false;
    reader_.reset(); // a frame cut off by the end of the connection is dropped
    wentAway(why);
}

void Swp08Link::received(const char* bytes, std::size_t size) {
    // Any byte from the router counts as activity, so the keep-alive only follows real silence.
    restartIdle();
    // Only whole frames come out as items; a frame split across reads stays in reader_ until the
    // rest arrives.
    const auto items = reader_.feed(reinterpret_cast<const std::uint8_t*>(bytes), size);
    for (const swp08::FrameReader::Item& item : items) {
        using Kind = swp08::FrameReader::Item::Kind;
        if (item.kind == Kind::Ack || item.kind == Kind::Nak) {
            answered(item.kind == Kind::Ack);
        } else if (item.kind == Kind::Error) {
            const swp08::Bytes nak = swp08::nak();
            // A malformed frame is answered with NAK and reported with the bytes seen, then
            // reading goes on.
            connection_.send(std::string(nak.begin(), nak.end()));
            problem("a malformed frame (" + item.error +
                    "), answered with NAK: " + hexOf(item.seen));
        } else {
            // ACK first, within the few milliseconds the router waits; then the meaning.
            const swp08::Bytes ack = swp08::ack();
            connection_.send(std::string(ack.begin(), ack.end()));
            if (item.data.empty()) {
                continue; // an empty frame: a keep-alive
            }
            std::string error;
            const std::optional<swp08::Message> message = swp08::decode(item.data, error);
            if (!message) {
                problem(error + ", passed over: " + hexOf(item.data));
            } else {
                handle(*message);
            }
        }
        // Handling an ACK or NAK can drop the connection (sendNext after the last try), so later
        // items are not read.
        if (!connection_.isConnected()) {
            return; // dropped on the way; what follows is of the old connection
        }
    }
}

bool Swp08Link::ours(const swp08::Message& message) const {
    // Both must match after the shift to 0: matrix 2, level 1 on the line match wire matrix 1,
    // level 0.
    return message.matrix == spec_.matrix - 1 && message.level == spec_.level - 1;
}

void Swp08Link::handle(const swp08::Message& message) {
    using swp08::Command;
    std::map<int, int> routes;
    // A names message whose carried length differs from its length code is reported once, and the
    // names are read by the carried length.
    if (swp08::carriesNames(message.command) && message.nameLength != message.codedNameLength) {
        tolerated("name length",
                  "the router's names are " + std::to_string(message.nameLength) +
                      " characters long in messages whose length code says " +
                      (message.codedNameLength < 0 ? std::string("nothing it knows")
                                                   : std::to_string(message.codedNameLength)) +
                      ": read by the length they carry");
    }
    switch (message.command) {
    case Command::Tally:
    case Command::Connected:
    case Command::ExtTally:
    case Command::ExtConnected:
        if (ours(message)) {
            // Single route messages pass wire numbers from 0; routed shifts them.
            routed(message.destination, message.source, routes);
        }
        break;
    case Command::TallyDumpByte:
    case Command::TallyDumpWord:
    case Command::ExtTallyDump:
        if (ours(message)) {
            // A dump gives sources for consecutive destinations from message.destination: wire
            // destination 10 with three sources sets destinations 11, 12 and 13.
            for (std::size_t i = 0; i < message.sources.size(); ++i) {
                routed(message.destination + static_cast<int>(i), message.sources[i], routes);
            }
            // Each part of the dump restarts the quiet wait.
            stateArrived();
        }
        break;
    case Command::SourceNames:
    case Command::ExtSourceNames:
        // Names belong to the matrix; some routers give them with any level.
        if (message.matrix == spec_.matrix - 1) {
            if (message.level != spec_.level - 1) {
                tolerated("names level", "the router gives source names as level " +
                                             std::to_string(message.level + 1) +
                                             "'s, where level " + std::to_string(spec_.level) +
                                             " asked: read as the matrix's");
            }
            // Source names are numbered from firstSource, destination names from the message's
            // destination.
            reportNames(named(message, message.firstSource, true));
            stateArrived();
        }
        break;
    case Command::DestinationNames:
    case Command::ExtDestinationNames:
        if (message.matrix == spec_.matrix - 1) {
            reportDestinationNames(named(message, message.destination, false));
            stateArrived();
        }
        break;
    case Command::ProtectTally:
    case Command::ProtectConnected:
    case Command::ProtectDisconnected:
    case Command::ExtProtectTally:
    case Command::ExtProtectConnected:
    case Command::ExtProtectDisconnected:
        if (ours(message)) {
            protected_(message);
        }
        break;
    default:
        break; // requests are a router's to answer, not ours
    }
    // beyond_ gathers what routed, named and protected_ passed over in this one message; it is
    // reported once here and reset for the next message.
    if (beyond_.count != 0) {
        problem(std::to_string(beyond_.count) + " routes, names or protects beyond the router's " +
                "size " + size_.text() + " (the first of destination or source " +
                std::to_string(beyond_.first) + "): passed over");
        beyond_ = {};
    }
    // Empty or not-up reports go nowhere, but the routes are already in state_ for cameUp.
    reportRoutes(routes);
}

std::map<int, std::string> Swp08Link::named(const swp08::Message& message, int first,
                                            bool sources) {
    std::map<int, std::string> names;
    for (std::size_t i = 0; i < message.names.size(); ++i) {
        // Wire numbers from first, from 0, become numbers from 1: first 0 makes names 1, 2, ….
        const int number = first + static_cast<int>(i) + 1;
        if (sources ? !size_.hasSource(number) : !size_.hasDestination(number)) {
            beyond_.add(number);
            continue;
        }
        std::string name = swp08::trimmed(message.names[i]);
        if (!isUtf8(name)) {
            problem("the name of " + std::string(sources ? "source " : "destination ") +
                    std::to_string(number) + " is not UTF-8; its bad bytes are shown as U+FFFD");
            name = repairedUtf8(name);
        }
        names[number] = name;
        (sources ? state_.sourceNames : state_.destinationNames)[number] = name;
    }
    return names;
}

void Swp08Link::protected_(const swp08::Message& message) {
    const int destination = message.destination + 1;
    if (!size_.hasDestination(destination)) {
        beyond_.add(destination);
        return;
    }
    // A protect of None, or either disconnected command, means no lock is held.
    const bool cleared = message.protect == swp08::Protect::None ||
                         message.command == swp08::Command::ProtectDisconnected ||
                         message.command == swp08::Command::ExtProtectDisconnected;
    // The link's own panel is reported as Routers::here, any other panel by its number.
    const std::string holder = cleared ? std::string()
                               : message.panel == spec_.panel
                                   ? std::string(Routers::here)
                                   : "SW-P-08 panel " + std::to_string(message.panel);
    if (holder.empty()) {
        state_.locks.erase(destination);
    } else {
        state_.locks[destination] = holder;
    }
    // Sent on only while up; state_.locks holds it either way.
    reportLocks({{destination, holder}});
}

void Swp08Link::sweepProtects() {
    // Only while up, with nothing queued and destinations still to ask, so takes and locks always
    // go first and only one interrogate is out at a time.
    if (!isUp() || !outbox_.empty() || unasked_.empty()) {
        return;
    }
    swp08::Message interrogate = addressed(swp08::Command::ProtectInterrogate, spec_);
    // unasked_ is filled from the highest number down, so its back is the lowest destination still
    // to ask.
    interrogate.destination = unasked_.back() - 1;
    unasked_.pop_back();
    send(interrogate,
         "the protect interrogate of destination " + std::to_string(interrogate.destination + 1));
}

void Swp08Link::routed(int destination, int source, std::map<int, int>& routes) {
    // Both numbers come in from 0; a route outside the size is counted once by its destination and
    // dropped.
    if (!size_.hasDestination(destination + 1) || !size_.hasSource(source + 1)) {
        beyond_.add(destination + 1);
        return;
    }
    // Recorded in both the report of this message and the whole state.
    routes[destination + 1] = state_.routes[destination + 1] = source + 1;
}

void Swp08Link::stateArrived() {
    // Only during the state read, and only once the three requests are ACKed, so replies alone
    // cannot bring the link up early.
    if (isUp() || !asked_) {
        return;
    }
    // More may come: up once the router has been quiet for a moment.
    quietTimer_.expires_after(timings_.quiet);
    quietTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (!cancelled && !isUp() && connection_.isConnected()) {
            // SW-P-08 has no monitoring outputs, hence 0.
            cameUp(std::to_string(state_.routes.size()) + " routes, " +
                       std::to_string(state_.sourceNames.size()) + " source names and " +
                       std::to_string(state_.destinationNames.size()) + " destination names read",
                   size_, 0, state_);
            // Then every destination's protect, the first first.
            if (spec_.size) {
                // With a size on the line, destinations run from size_.destinations down to 1;
                // e.g. size 3 pushes 3, 2, 1 and destination 1 is asked first.
                for (int destination = size_.destinations; destination >= 1; --destination) {
                    unasked_.push_back(destination);
                }
            } else {
                // Without one, only the destinations the dump routed are asked, pushed highest
                // first so the lowest is asked first.
                for (auto it = state_.routes.rbegin(); it != state_.routes.rend(); ++it) {
                    unasked_.push_back(it->first);
                }
            }
            sweepProtects();
        }
    });
}

void Swp08Link::answered(bool ack) {
    // A stray ACK or NAK is reported and changes nothing.
    if (!waiting_) {
        problem(std::string(ack ? "an ACK" : "a NAK") + " when no frame was out");
        return;
    }
    resendTimer_.cancel();
    waiting_ = false;
    if (!ack) {
        problem("the router answered " + outbox_.front().what + " with NAK");
        // The front frame stays in outbox_, so sendNext resends it and its tries count up towards
        // the drop.
        sendNext(); // the same frame again
        return;
    }
    outbox_.pop_front();
    // Takes and locks are refused before up, so the first time outbox_ empties is after the three
    // state requests.
    if (!asked_ && outbox_.empty()) {
        asked_ = true;
        stateArrived(); // even a router that sends no dump is up after a quiet moment
    }
    sendNext();
    // Called after sendNext: when another frame went out, outbox_ is not empty and the sweep
    // waits.
    sweepProtects();
}

void Swp08Link::send(const swp08::Message& message, std::string what) {
    const std::optional<swp08::Bytes> data = swp08::encode(message);
    // A message that cannot be encoded is reported and never queued, so it never blocks the queue.
    if (!data) {
        problem(what + " cannot be carried by SW-P-08: not sent");
        return;
    }
    outbox_.push_back({swp08::frame(*data), std::move(what), 0});
    sendNext();
}

void Swp08Link::sendNext() {
    if (waiting_ || outbox_.empty() || !connection_.isConnected()) {
        return;
    }
    Outgoing& next = outbox_.front();
    // Once tries reaches timings_.tries, the connection is dropped instead of sending the frame
    // once more.
    if (next.tries == timings_.tries) {
        drop("no ACK after " + std::to_string(next.tries) + " sendings of " + next.what);
        return;
    }
    ++next.tries;
    waiting_ = true;
    connection_.send(std::string(next.frame.begin(), next.frame.end()));
    resendTimer_.expires_after(timings_.resend);
    resendTimer_.async_wait([this](boost::system::error_code cancelled) {
        // Without an ACK in time, the same front frame is sent again.
        if (!cancelled && waiting_) {
            waiting_ = false;
            sendNext();
        }
    });
}

void Swp08Link::restartIdle() {
    // Each call re-arms the timer, cancelling the earlier wait, so the interrogate goes out only
    // after a full keepAlive of silence.
    idleTimer_.expires_after(timings_.keepAlive);
    idleTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (cancelled || !connection_.isConnected()) {
            return;
        }
        // Only when nothing is queued; any queued frame already shows whether the router answers.
        if (outbox_.empty()) {
            swp08::Message interrogate = addressed(swp08::Command::Interrogate, spec_);
            send(interrogate, "a keep-alive interrogate");
        }
        restartIdle();
    });
}

} // namespace zarn::host
