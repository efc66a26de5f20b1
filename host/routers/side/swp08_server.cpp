#include "routers/side/swp08_server.h"

#include <algorithm>
#include <atomic>

namespace zarn::host {

namespace {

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
    : RouterServer(io, studio, device, "swp08", at) {}

RouterServer::SessionPtr Swp08Server::makeSession(boost::asio::ip::tcp::socket socket) {
    auto client = std::make_shared<Client>(std::move(socket), io_);
    client->connection = client->peer + ", connection " + std::to_string(++connections);
    // Until it protects as a panel, the client is known by its address.
    client->holder = "swp08 client " + client->peer;
    return client;
}

void Swp08Server::closed(const SessionPtr& session) {
    if (static_cast<Client&>(*session).panel) {
        studio_.routers().setPanel(session->holder, std::nullopt);
    }
}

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

void Swp08Server::lockChangedHere(int destination) {
    const bool held = studio_.routers().lockHolder(device_, destination) != nullptr;
    const swp08::Message broadcast = protectOf(
        destination, held ? swp08::Command::ProtectConnected : swp08::Command::ProtectDisconnected);
    const std::list<SessionPtr> all = sessions();
    for (const SessionPtr& session : all) {
        post(session, broadcast);
    }
}

void Swp08Server::received(const SessionPtr& session, const char* bytes, std::size_t size) {
    Client& client = static_cast<Client&>(*session);
    const auto requests =
        client.reader.feed(reinterpret_cast<const std::uint8_t*>(bytes), size, bounds());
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
        if (!session->open) {
            return;
        }
    }
}

void Swp08Server::answer(const SessionPtr& session, const swp08::Request& request) {
    using Kind = swp08::Request::Kind;
    switch (request.kind) {
    case Kind::Interrogate: {
        const std::optional<int> source = studio_.routers().routed(device_, request.destination);
        if (source) {
            swp08::Message tally;
            tally.command = request.extended ? swp08::Command::ExtTally : swp08::Command::Tally;
            tally.destination = request.destination - 1;
            tally.source = *source - 1;
            post(session, tally);
        }
        break;
    }
    case Kind::Take:
        // Refused on a destination another holds: no CONNECTED follows.
        (void)studio_.route(device_, request.destination, request.source, session->holder);
        break;
    case Kind::TallyDump:
        dump(session, request.extended);
        break;
    case Kind::SourceNames:
    case Kind::DestinationNames:
        names(session, request, request.kind == Kind::SourceNames);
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
        if (client.panel != request.panel) {
            Routers& routers = studio_.routers();
            if (client.panel) {
                studio_.releaseLocks(device_, session->holder);
                routers.setPanel(session->holder, std::nullopt);
            }
            client.panel = request.panel;
            session->holder =
                "SW-P-08 panel " + std::to_string(request.panel) + " (" + client.connection + ")";
            routers.setPanel(session->holder, request.panel);
        }
        const Error refused = studio_.lock(
            device_, request.destination,
            request.kind == Kind::Protect ? LockChange::Lock : LockChange::Unlock, session->holder);
        if (refused) {
            post(session, protectOf(request.destination, swp08::Command::ProtectTally));
        }
        break;
    }
    default:
        break; // ACKed, and passed over
    }
}

void Swp08Server::dump(const SessionPtr& session, bool extended) {
    // Runs of consecutive routed destinations, each message with its first one.
    swp08::Message part;
    part.command = extended ? swp08::Command::ExtTallyDump : swp08::Command::TallyDumpWord;
    int next = -1;
    const auto flush = [&] {
        if (!part.sources.empty()) {
            post(session, part);
            part.sources.clear();
        }
    };
    for (const auto& [destination, source] : studio_.routers().crosspoints(device_)) {
        if (destination - 1 != next || part.sources.size() == dumpSources) {
            flush();
            part.destination = destination - 1;
        }
        part.sources.push_back(source - 1);
        next = destination;
    }
    flush();
}

void Swp08Server::names(const SessionPtr& session, const swp08::Request& request, bool sources) {
    const Routers& routers = studio_.routers();
    const std::map<int, std::string> named =
        sources ? routers.sourceNames(device_) : routers.destinationNames(device_);
    // Up to the highest named or routed, which the router's size bounds.
    int count = 0;
    for (const auto& [number, name] : named) {
        count = std::max(count, number);
    }
    for (const auto& [destination, source] : routers.crosspoints(device_)) {
        count = std::max(count, sources ? source : destination);
    }
    const RouterSize size = routers.size(device_);
    count = std::min(count, sources ? size.sources : size.destinations);
    swp08::Message part;
    using swp08::Command;
    part.command =
        sources ? (request.extended ? Command::ExtSourceNames : Command::SourceNames)
                : (request.extended ? Command::ExtDestinationNames : Command::DestinationNames);
    part.nameLength = request.nameLength;
    const int each = swp08::namesPerMessage(request.nameLength);
    for (int first = 0; first < count; first += each) {
        (sources ? part.firstSource : part.destination) = first;
        part.names.clear();
        for (int number = first; number < std::min(count, first + each); ++number) {
            const auto name = named.find(number + 1);
            part.names.push_back(name != named.end() ? name->second : std::to_string(number + 1));
        }
        post(session, part);
    }
}

void Swp08Server::routeChanged(int destination, int source) {
    swp08::Message connected;
    connected.command = swp08::Command::Connected; // extended when the numbers need it
    connected.destination = destination - 1;
    connected.source = source - 1;
    const std::list<SessionPtr> all = sessions();
    for (const SessionPtr& session : all) {
        post(session, connected);
    }
}

void Swp08Server::post(const SessionPtr& session, const swp08::Message& message) {
    Client& client = static_cast<Client&>(*session);
    const std::optional<swp08::Bytes> data = swp08::encode(message);
    if (!data || !client.open) {
        return; // what the protocol cannot carry is not sent in another shape
    }
    if (client.outbox.size() >= maxOutbox) {
        close(session, std::to_string(client.outbox.size()) + " frames wait for its ACK");
        return;
    }
    client.outbox.push_back(swp08::frame(*data));
    sendNext(session);
}

void Swp08Server::sendNext(const SessionPtr& session) {
    Client& client = static_cast<Client&>(*session);
    if (client.waiting || client.outbox.empty() || !client.open) {
        return;
    }
    if (client.tries == frameTries) {
        client.outbox.pop_front(); // the client does not ACK it: passed over
        client.tries = 0;
        sendNext(session);
        return;
    }
    ++client.tries;
    client.waiting = true;
    send(session, bytesOf(client.outbox.front()));
    client.resend.expires_after(resendAfter);
    // Weakly: a session that is closed goes, and its timer with it.
    client.resend.async_wait(
        [this, weak = std::weak_ptr<Session>(session)](boost::system::error_code cancelled) {
            const SessionPtr session = weak.lock();
            if (cancelled || session == nullptr) {
                return;
            }
            Client& waiting = static_cast<Client&>(*session);
            if (waiting.open && waiting.waiting) {
                waiting.waiting = false;
                sendNext(session);
            }
        });
}

void Swp08Server::acknowledged(const SessionPtr& session, bool ack) {
    Client& client = static_cast<Client&>(*session);
    if (!client.waiting) {
        return;
    }
    client.resend.cancel();
    client.waiting = false;
    if (ack) {
        client.outbox.pop_front();
        client.tries = 0;
    }
    sendNext(session);
}

} // namespace zarn::host
