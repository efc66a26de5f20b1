#include "routers/side/videohub_server.h"

namespace zarn::host {

VideohubServer::VideohubServer(boost::asio::io_context& io, Studio& studio, int device,
                               const boost::asio::ip::tcp::endpoint& at)
    : RouterServer(io, studio, device, "videohub", at), size_(studio.routers().size(device)) {}

RouterServer::SessionPtr VideohubServer::makeSession(boost::asio::ip::tcp::socket socket) {
    auto client = std::make_shared<Client>(std::move(socket));
    client->holder = "videohub client " + client->peer;
    return client;
}

void VideohubServer::opened(const SessionPtr& session) {
    // As large as the router: not counted against the client's backlog.
    send(session, dump(*session), false);
}

void VideohubServer::received(const SessionPtr& session, const char* bytes, std::size_t size) {
    Client& client = static_cast<Client&>(*session);
    const RouterBounds told{size_.destinations, size_.sources};
    for (const videohub::Request& request : client.reader.feed({bytes, size}, told)) {
        answer(session, request);
        if (!session->open) {
            return;
        }
    }
}

void VideohubServer::answer(const SessionPtr& session, const videohub::Request& request) {
    using Kind = videohub::Request::Kind;
    if (request.kind == Kind::Refused || !allowed(*session, request)) {
        send(session, videohub::nak());
        return;
    }
    send(session, videohub::ack());
    switch (request.kind) {
    case Kind::AskRouting: {
        const std::map<int, int> routes = routing();
        send(session, videohub::routes({routes.begin(), routes.end()}));
        return;
    }
    case Kind::AskInputs:
        send(session, videohub::labels("INPUT LABELS", inputLabels()));
        return;
    case Kind::AskOutputs:
        send(session, videohub::labels("OUTPUT LABELS", outputLabels()));
        return;
    case Kind::AskLocks:
        send(session, videohub::locks(locksAs(*session)));
        return;
    case Kind::AskDevice:
        send(session, dump(*session), false); // one dump waits uncounted at the most
        return;
    case Kind::Takes:
        // Each change reaches every client, this one too, through the studio.
        for (const auto& [destination, source] : request.takes) {
            (void)studio_.route(device_, destination, source, session->holder);
        }
        return;
    case Kind::Names:
        for (const auto& [source, name] : request.names) {
            (void)studio_.nameSource(device_, source, name);
        }
        return;
    case Kind::DestinationNames:
        for (const auto& [destination, name] : request.names) {
            (void)studio_.nameDestination(device_, destination, name);
        }
        return;
    case Kind::Locks:
        for (const auto& [destination, lock] : request.locks) {
            const LockChange change = lock == 'O'   ? LockChange::Lock
                                      : lock == 'U' ? LockChange::Unlock
                                                    : LockChange::Force;
            (void)studio_.lock(device_, destination, change, session->holder);
        }
        return;
    case Kind::Ping:
    case Kind::Refused:
        return;
    }
}

void VideohubServer::routerChanged(int device) {
    const RouterSize size = studio_.routers().size(device_);
    if (device != device_ || size == size_) {
        return;
    }
    // The router is another size now (its link came up): every client hears it all again.
    size_ = size;
    const std::list<SessionPtr> all = sessions();
    for (const SessionPtr& session : all) {
        send(session, dump(*session), false);
    }
}

bool VideohubServer::allowed(const Session& session, const videohub::Request& request) const {
    const Routers& routers = studio_.routers();
    using Kind = videohub::Request::Kind;
    if (request.kind == Kind::Takes) {
        for (const auto& [destination, source] : request.takes) {
            if (routers.refusesTake(device_, destination, source, session.holder)) {
                return false;
            }
        }
    }
    if (request.kind == Kind::Locks) {
        for (const auto& [destination, lock] : request.locks) {
            if (lock != 'F' &&
                routers.lockAs(device_, destination, session.holder) == LockView::Other) {
                return false; // another's lock is broken ('F'), not taken or let go of
            }
        }
    }
    return true;
}

char VideohubServer::lockAs(const Session& session, int output) const {
    switch (studio_.routers().lockAs(device_, output + 1, session.holder)) {
    case LockView::Here:
        return 'O';
    case LockView::Other:
        return 'L';
    case LockView::None:
        break;
    }
    return 'U';
}

std::vector<std::pair<int, char>> VideohubServer::locksAs(const Session& session) const {
    std::vector<std::pair<int, char>> locks;
    for (int output = 0; output < size_.destinations; ++output) {
        locks.emplace_back(output, lockAs(session, output));
    }
    return locks;
}

void VideohubServer::lockChangedHere(int destination) {
    if (!size_.hasDestination(destination)) {
        return;
    }
    const std::list<SessionPtr> all = sessions();
    for (const SessionPtr& session : all) {
        send(session, videohub::locks({{destination - 1, lockAs(*session, destination - 1)}}));
    }
}

void VideohubServer::destinationNameChanged(int destination, const std::string& name) {
    if (size_.hasDestination(destination)) {
        sendAll(videohub::labels("OUTPUT LABELS", {{destination - 1, name}}));
    }
}

void VideohubServer::routeChanged(int destination, int source) {
    if (size_.hasDestination(destination) && size_.hasSource(source)) {
        sendAll(videohub::routes({{destination - 1, source - 1}}));
    }
}

void VideohubServer::nameChanged(int source, const std::string& name) {
    if (size_.hasSource(source)) {
        sendAll(videohub::labels("INPUT LABELS", {{source - 1, name}}));
    }
}

std::map<int, std::string> VideohubServer::inputLabels() const {
    const Routers& routers = studio_.routers();
    std::map<int, std::string> labels;
    for (int source = 1; source <= size_.sources; ++source) {
        const std::string* name = routers.sourceName(device_, source);
        labels[source - 1] = name != nullptr ? *name : "Input " + std::to_string(source);
    }
    return labels;
}

std::map<int, std::string> VideohubServer::outputLabels() const {
    const Routers& routers = studio_.routers();
    std::map<int, std::string> labels;
    for (int output = 0; output < size_.destinations; ++output) {
        const std::string* name = routers.destinationName(device_, output + 1);
        labels[output] = name != nullptr ? *name : "Output " + std::to_string(output + 1);
    }
    return labels;
}

std::map<int, int> VideohubServer::routing() const {
    std::map<int, int> routes;
    for (const auto& [destination, source] : studio_.routers().crosspoints(device_)) {
        if (size_.hasDestination(destination) && size_.hasSource(source)) {
            routes[destination - 1] = source - 1;
        }
    }
    return routes;
}

std::string VideohubServer::dump(const Session& session) const {
    videohub::Dump state;
    state.model = "zarn-host router " + studio_.routers().name(device_);
    state.inputs = size_.sources;
    state.outputs = size_.destinations;
    state.inputLabels = inputLabels();
    state.outputLabels = outputLabels();
    state.routing = routing();
    for (const auto& [output, lock] : locksAs(session)) {
        if (lock != 'U') {
            state.locks[output] = lock;
        }
    }
    return videohub::dump(state);
}

} // namespace zarn::host
