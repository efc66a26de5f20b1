/*
 * Serves one studio router to SW-P-08 clients through the RouterServer base. Bytes from a client
 * go through its RequestReader, and each request is ACKed or NAKed at once and then handled by
 * answer(), whose replies post() queues in the client's outbox. sendNext() keeps one frame out at
 * a time and retries it after a NAK or a second's silence. When the outbox is empty, sendNext
 * refills it from draw(), which takes the client's dump and name listings before its pending route
 * and lock changes. Numbers count from 1 in the studio and from 0 on the wire.
 */
#include "routers/side/swp08_server.h"

#include <algorithm>
#include <atomic>

namespace zarn::host {

namespace {

// The sendNext call that follows the last of these tries drops the frame.
constexpr int frameTries = 5;
constexpr std::chrono::milliseconds resendAfter{1000};
// The most sources of one dump message.
constexpr std::size_t dumpSources = 64;

std::string bytesOf(const swp08::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Numbers the connections of every SW-P-08 side of the process: two sides of one router
// may each have a client at the same address and port.
std::atomic<unsigned long> connections{0};

} // namespace

Swp08Server::Swp08Server(boost::asio::io_context& io, Studio& studio, int device,
                         const boost::asio::ip::tcp::endpoint& at)
    : RouterServer(io, studio, device, "swp08", at, Pace::Acks) {}

RouterServer::SessionPtr Swp08Server::makeSession(boost::asio::ip::tcp::socket socket) {
    auto client = std::make_shared<Client>(std::move(socket), io_);
    // The pre-increment numbers the first connection of the process 1; the number keeps two
    // clients at the same address and port apart.
    client->connection = client->peer + ", connection " + std::to_string(++connections);
    // Until it protects as a panel, the client is known by its address.
    client->holder = "swp08 client " + client->peer;
    return client;
}

// Only a client that has protected registered a panel with setPanel, so only then is the label
// cleared.
void Swp08Server::closed(const SessionPtr& session) {
    if (static_cast<Client&>(*session).panel) {
        studio_.routers().setPanel(session->holder, std::nullopt);
    }
}

// Example: destination 5, held by a holder with panel 7, goes out as wire destination 4,
// Protected, panel 7. A holder with no panel is shown as otherPanel, and an unheld destination
// keeps the message's default protect.
swp08::Message Swp08Server::protectOf(int destination, swp08::Command command) const {
    swp08::Message message;
    message.command = command;
    message.destination = destination - 1;
    const Routers& routers = studio_.routers();
    const std::string* holder = routers.lockHolder(device_, destination);
    if (holder != nullptr) {
        message.protect = swp08::Protect::Protected;
        message.panel = routers.panelOf(*holder).value_or(otherPanel);
    }
    return message;
}

bool Swp08Server::tells(PendingChanges::Kind kind) const {
    return kind == PendingChanges::Kind::Route || kind == PendingChanges::Kind::Lock;
}

bool Swp08Server::waitsOn(const Session& session) const {
    return static_cast<const Client&>(session).waiting;
}

void Swp08Server::received(const SessionPtr& session, const char* bytes, std::size_t size) {
    Client& client = static_cast<Client&>(*session);
    const auto requests =
        client.reader.feed(reinterpret_cast<const std::uint8_t*>(bytes), size, bounds());
    // ACK and NAK settle the frame the client is waiting on; they are not answered.
    for (const swp08::Request& request : requests) {
        using Kind = swp08::Request::Kind;
        switch (request.kind) {
        case Kind::Ack:
        case Kind::Nak:
            acknowledged(session, request.kind == Kind::Ack);
            break;
        case Kind::Malformed:
            send(session, bytesOf(swp08::nak()));
            break;
        default:
            send(session, bytesOf(swp08::ack()));
            answer(session, request);
            break;
        }
        // An answer can close the session, as post does on a full outbox; the rest of this read is
        // then dropped.
        if (!session->open) {
            return;
        }
    }
}

void Swp08Server::answer(const SessionPtr& session, const swp08::Request& request) {
    using Kind = swp08::Request::Kind;
    switch (request.kind) {
    case Kind::Interrogate: {
        // An unrouted destination gets only the ACK and no tally.
        const std::optional<int> source = studio_.routers().routed(device_, request.destination);
        if (source) {
            swp08::Message tally;
            tally.command = request.extended ? swp08::Command::ExtTally : swp08::Command::Tally;
            // Destination 5 routed from source 3 goes out as 4 and 2.
            tally.destination = request.destination - 1;
            tally.source = *source - 1;
            post(session, tally);
        }
        break;
    }
    case Kind::Take:
        // Refused on a destination another holds: no CONNECTED follows.
        act(session->holder, line("route", request.destination, std::to_string(request.source)),
            request.destination,
            studio_.route(device_, request.destination, request.source, session->holder));
        break;
    case Kind::TallyDump:
    case Kind::SourceNames:
    case Kind::DestinationNames:
        list(session, request);
        break;
    case Kind::ProtectInterrogate:
        post(session,
             protectOf(request.destination, request.extended ? swp08::Command::ExtProtectTally
                                                             : swp08::Command::ProtectTally));
        break;
    case Kind::Protect:
    case Kind::Unprotect: {
        // The client protects as the panel it names, from now on, and lets go of what it
        // protected as another. The holder is this connection's: another that names the
        // same panel holds nothing of it.
        Client& client = static_cast<Client&>(*session);
        // A client with no panel yet always differs here. On a change, say from panel 3 to 7, the
        // locks held as panel 3 are released and that label is cleared before the new holder is
        // named.
        if (client.panel != request.panel) {
            Routers& routers = studio_.routers();
            if (client.panel) {
                studio_.releaseLocks(device_, session->holder);
                routers.setPanel(session->holder, std::nullopt);
            }
            client.panel = request.panel;
            // The holder includes the connection, so two clients naming panel 7 hold their locks
            // apart.
            session->holder =
                "SW-P-08 panel " + std::to_string(request.panel) + " (" + client.connection + ")";
            routers.setPanel(session->holder, request.panel);
        }
        const Error refused = studio_.lock(
            device_, request.destination,
            request.kind == Kind::Protect ? LockChange::Lock : LockChange::Unlock, session->holder);
        act(session->holder,
            line(request.kind == Kind::Protect ? "lock" : "unlock", request.destination),
            request.destination, refused);
        // A refused protect or unprotect changes nothing, so the client is sent the destination's
        // current protect tally.
        if (refused) {
            post(session, protectOf(request.destination, swp08::Command::ProtectTally));
        }
        break;
    }
    default:
        break; // ACKed, and passed over
    }
}

void Swp08Server::list(const SessionPtr& session, const swp08::Request& request) {
    const Routers& routers = studio_.routers();
    const RouterSize size = routers.size(device_);
    using swp08::Command;
    using Kind = swp08::Request::Kind;
    Listing listing;
    if (request.kind == Kind::TallyDump) {
        listing.command = request.extended ? Command::ExtTallyDump : Command::TallyDumpWord;
        listing.end = size.destinations;
    } else {
        const bool sources = request.kind == Kind::SourceNames;
        listing.command =
            sources ? (request.extended ? Command::ExtSourceNames : Command::SourceNames)
                    : (request.extended ? Command::ExtDestinationNames : Command::DestinationNames);
        listing.nameLength = request.nameLength;
        // Up to the highest named or routed, which the router's size bounds.
        for (const auto& [number, name] :
             sources ? routers.sourceNames(device_) : routers.destinationNames(device_)) {
            listing.end = std::max(listing.end, number);
        }
        for (const auto& [destination, source] : routers.crosspoints(device_)) {
            listing.end = std::max(listing.end, sources ? source : destination);
        }
        // Example: with sources named up to 3, a crosspoint from source 10 and 8 sources on the
        // router, end is 8. With nothing named or routed, end stays 0 and the listing yields no
        // message.
        listing.end = std::min(listing.end, sources ? size.sources : size.destinations);
    }
    // One that has not begun answers this request too: it is drawn from the router when it
    // goes.
    Client& client = static_cast<Client&>(*session);
    // Only a queued listing with the same command and name length that has not started (next still
    // 1) takes the new end. One already under way finishes, and this one is queued after it.
    const auto waiting =
        std::find_if(client.listings.begin(), client.listings.end(),
                     [&](const Listing& other) { return other == listing && other.next == 1; });
    if (waiting != client.listings.end()) {
        waiting->end = listing.end;
    } else {
        client.listings.push_back(listing);
    }
    sendNext(session);
}

// Moves listing.next past whatever it puts in the message; once nothing is left it returns nothing
// and draw drops the listing.
std::optional<swp08::Message> Swp08Server::drawListing(Listing& listing) const {
    const Routers& routers = studio_.routers();
    swp08::Message part;
    part.command = listing.command;
    using swp08::Command;
    if (listing.command == Command::TallyDumpWord || listing.command == Command::ExtTallyDump) {
        // A run of consecutive routed destinations, the message with its first one.
        std::optional<int> source;
        // Unrouted destinations are skipped and never appear in the dump.
        while (listing.next <= listing.end &&
               !(source = routers.routed(device_, listing.next)).has_value()) {
            ++listing.next;
        }
        part.destination = listing.next - 1;
        // A gap or 64 sources ends the message. Example: with destinations 1, 2 and 4 routed, the
        // first message goes at wire destination 0 with two sources and the next at 3 with one.
        while (source && part.sources.size() < dumpSources) {
            part.sources.push_back(*source - 1);
            ++listing.next;
            source =
                listing.next <= listing.end ? routers.routed(device_, listing.next) : std::nullopt;
        }
        if (part.sources.empty()) {
            return std::nullopt;
        }
        return part;
    }
    if (listing.next > listing.end) {
        return std::nullopt;
    }
    const bool sources =
        listing.command == Command::SourceNames || listing.command == Command::ExtSourceNames;
    part.nameLength = listing.nameLength;
    (sources ? part.firstSource : part.destination) = listing.next - 1;
    // The message is cut at end: with n names per message, next 1 and end 40, it tells 1 to n.
    const int last =
        std::min(listing.end, listing.next + swp08::namesPerMessage(part.nameLength) - 1);
    for (; listing.next <= last; ++listing.next) {
        const std::string* name = sources ? routers.sourceName(device_, listing.next)
                                          : routers.destinationName(device_, listing.next);
        // An unnamed one is told by its number, as text.
        part.names.push_back(name != nullptr ? *name : std::to_string(listing.next));
    }
    return part;
}

std::optional<swp08::Message> Swp08Server::drawChange(Client& client) const {
    const PendingChanges::Change change = client.pending.take();
    if (change.kind == PendingChanges::Kind::Lock) {
        // The protect is read as it is now, not as it was when the change was queued.
        const bool held = studio_.routers().lockHolder(device_, change.number) != nullptr;
        return protectOf(change.number, held ? swp08::Command::ProtectConnected
                                             : swp08::Command::ProtectDisconnected);
    }
    const std::optional<int> source = studio_.routers().routed(device_, change.number);
    // No message comes from this change, and draw goes on to the next one.
    if (!source || *source < 1) {
        return std::nullopt; // a route no longer known: the client keeps what it was told
    }
    swp08::Message connected;
    connected.command = swp08::Command::Connected; // extended when the numbers need it
    connected.destination = change.number - 1;
    connected.source = *source - 1;
    return connected;
}

std::optional<swp08::Message> Swp08Server::draw(Client& client) const {
    while (!client.listings.empty()) {
        // A listing that yields nothing is removed and the next one is tried; listings always
        // drain before changes.
        if (std::optional<swp08::Message> part = drawListing(client.listings.front())) {
            return part;
        }
        client.listings.pop_front();
    }
    // Each pass takes one change, so changes that give no message are used up.
    while (!client.pending.empty()) {
        if (std::optional<swp08::Message> change = drawChange(client)) {
            return change;
        }
    }
    return std::nullopt;
}

void Swp08Server::post(const SessionPtr& session, const swp08::Message& message) {
    Client& client = static_cast<Client&>(*session);
    const std::optional<swp08::Bytes> data = swp08::encode(message);
    if (!data || !client.open) {
        return; // what the protocol cannot carry is not sent in another shape
    }
    // A client that lets maxOutbox frames pile up is closed rather than left to grow the queue.
    if (client.outbox.size() >= maxOutbox) {
        close(session, std::to_string(client.outbox.size()) + " frames wait for its ACK");
        return;
    }
    // Because draw runs only on an empty outbox, answers go ahead of later listing and change
    // messages.
    client.outbox.push_back(swp08::frame(*data));
    sendNext(session);
}

void Swp08Server::sendNext(const SessionPtr& session) {
    Client& client = static_cast<Client&>(*session);
    // While a frame waits for its ACK nothing else goes out; acknowledged or the timer calls back
    // here.
    if (client.waiting || !client.open) {
        return;
    }
    // Reached after the fifth try has timed out or been NAKed: the frame is dropped, and the next
    // gets fresh tries.
    if (!client.outbox.empty() && client.tries == frameTries) {
        client.outbox.pop_front(); // the client does not ACK it: passed over
        client.tries = 0;
    }
    while (client.outbox.empty()) {
        const std::optional<swp08::Message> next = draw(client);
        if (!next) {
            return;
        }
        if (const std::optional<swp08::Bytes> data = swp08::encode(*next)) {
            client.outbox.push_back(swp08::frame(*data));
        } // what the protocol cannot carry is not sent in another shape
    }
    // Each call until the ACK resends the front frame and counts one try.
    ++client.tries;
    client.waiting = true;
    waited(client);
    send(session, bytesOf(client.outbox.front()));
    // Resetting the expiry cancels any earlier wait, whose handler sees the error and returns.
    client.resend.expires_after(resendAfter);
    // Weakly: a session that is closed goes, and its timer with it.
    client.resend.async_wait(
        [this, weak = std::weak_ptr<Session>(session)](boost::system::error_code cancelled) {
            const SessionPtr session = weak.lock();
            if (cancelled || session == nullptr) {
                return;
            }
            Client& waiting = static_cast<Client&>(*session);
            // Clearing waiting lets sendNext send the same front frame again.
            if (waiting.open && waiting.waiting) {
                waiting.waiting = false;
                sendNext(session);
            }
        });
}

void Swp08Server::acknowledged(const SessionPtr& session, bool ack) {
    Client& client = static_cast<Client&>(*session);
    // An ACK or NAK with no frame out is ignored.
    if (!client.waiting) {
        return;
    }
    client.resend.cancel();
    client.waiting = false;
    // A NAK keeps the frame at the front, so sendNext resends it at once and counts the try.
    if (ack) {
        client.outbox.pop_front();
        client.tries = 0;
        took(client);
    }
    sendNext(session);
}

} // namespace zarn::host
