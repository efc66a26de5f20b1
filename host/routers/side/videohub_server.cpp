/*
 * Serves one studio router to Videohub clients over TCP, on top of RouterServer's sessions. Each
 * client's bytes go through its own RequestReader into requests, and answer sends one ACK or NAK
 * per request before it acts: an ask queues pending changes, a change goes through the studio, and
 * a device ask sends the dump. Pending changes drain through tell and nextBlock one block at a
 * time, and only while the session's write queue is empty. size_ is the size last told to clients;
 * routerChanged replaces it and resends every dump. Numbers are from 1 in the studio and from 0 on
 * the wire.
 */
#include "routers/side/videohub_server.h"

#include "text/tokens.h"

namespace zarn::host {

// size_ starts as the router's size at construction, and the clients' view stays at that size
// until routerChanged sees another.
VideohubServer::VideohubServer(boost::asio::io_context& io, Studio& studio, int device,
                               const boost::asio::ip::tcp::endpoint& at)
    : RouterServer(io, studio, device, "videohub", at, Pace::Reads),
      size_(studio.routers().size(device)) {}

RouterServer::SessionPtr VideohubServer::makeSession(boost::asio::ip::tcp::socket socket) {
    // The Client carries a RequestReader per connection, so a partial block from one socket never
    // mixes with another's.
    auto client = std::make_shared<Client>(std::move(socket));
    // holder names this client to the studio: its takes and locks are made under it, and lockAs
    // compares against it to tell 'O' from 'L'.
    client->holder = "videohub client " + client->peer;
    return client;
}

void VideohubServer::opened(const SessionPtr& session) {
    // As large as the router: not counted against the client's backlog.
    send(session, dump(*session), false);
}

void VideohubServer::received(const SessionPtr& session, const char* bytes, std::size_t size) {
    Client& client = static_cast<Client&>(*session);
    // The reader is bounded by the size the clients were told, not by the studio's current one, so
    // a request beyond what the dump said is refused.
    const RouterBounds told{size_.destinations, size_.sources};
    for (const videohub::Request& request : client.reader.feed({bytes, size}, told)) {
        answer(session, request);
        // Answering may close the session; the remaining requests from these bytes are then passed
        // over.
        if (!session->open) {
            return;
        }
    }
}

void VideohubServer::answer(const SessionPtr& session, const videohub::Request& request) {
    using Kind = videohub::Request::Kind;
    // A refused request and one that allowed rejects both get only a NAK. Nothing of a Takes or
    // Locks block is done in that case, because allowed checks every line before any of them acts.
    if (request.kind == Kind::Refused || !allowed(*session, request)) {
        send(session, videohub::nak());
        return;
    }
    // The ACK is sent before the request's effects, so the client hears the ACK first and then the
    // updates it caused.
    send(session, videohub::ack());
    using Change = PendingChanges::Kind;
    switch (request.kind) {
    case Kind::AskRouting:
        // An ask queues every destination, 1 to destinations, as a pending change rather than
        // writing a block at once. tell then draws the first block, but only if nothing is waiting
        // to be written.
        session->pending.addAll(Change::Route, size_.destinations);
        tell(session);
        return;
    case Kind::AskInputs:
        session->pending.addAll(Change::SourceName, size_.sources);
        tell(session);
        return;
    case Kind::AskOutputs:
        session->pending.addAll(Change::DestinationName, size_.destinations);
        tell(session);
        return;
    case Kind::AskLocks:
        session->pending.addAll(Change::Lock, size_.destinations);
        tell(session);
        return;
    // A device ask is answered with the whole dump, not with the device block alone.
    case Kind::AskDevice:
        send(session, dump(*session), false); // one dump waits uncounted at the most
        return;
    case Kind::Takes:
        // Each change reaches every client, this one too, through the studio.
        for (const auto& [destination, source] : request.takes) {
            // The numbers are already from 1 here, because the reader added one to the wire's.
            act(session->holder, line("route", destination, std::to_string(source)), destination,
                studio_.route(device_, destination, source, session->holder));
        }
        return;
    case Kind::Names:
        for (const auto& [source, name] : request.names) {
            // Source names pass 0 where the other changes pass their destination.
            act(session->holder, line("source", source, quoteWord(name)), 0,
                studio_.nameSource(device_, source, name));
        }
        return;
    case Kind::DestinationNames:
        for (const auto& [destination, name] : request.names) {
            act(session->holder, line("destination", destination, quoteWord(name)), destination,
                studio_.nameDestination(device_, destination, name));
        }
        return;
    case Kind::Locks:
        for (const auto& [destination, lock] : request.locks) {
            // 'O' locks, 'U' unlocks, and any other letter breaks the lock. A break is described
            // as "unlock <destination> force".
            const LockChange change = lock == 'O'   ? LockChange::Lock
                                      : lock == 'U' ? LockChange::Unlock
                                                    : LockChange::Force;
            act(session->holder,
                line(change == LockChange::Lock ? "lock" : "unlock", destination,
                     change == LockChange::Force ? "force" : ""),
                destination, studio_.lock(device_, destination, change, session->holder));
        }
        return;
    case Kind::Ping:
    case Kind::Refused:
        return;
    }
}

void VideohubServer::routerChanged(int device) {
    // The size is read before the device is checked. A change to another device, or one that
    // leaves the size as it was, sends nothing.
    const RouterSize size = studio_.routers().size(device_);
    if (device != device_ || size == size_) {
        return;
    }
    // The router is another size now (its link came up): every client hears it all again.
    size_ = size;
    // The loop walks a copy of the session list, not the server's own list, while it sends.
    const std::list<SessionPtr> all = sessions();
    for (const SessionPtr& session : all) {
        session->pending.clear(); // the dump tells it all
        send(session, dump(*session), false);
    }
}

bool VideohubServer::allowed(const Session& session, const videohub::Request& request) const {
    const Routers& routers = studio_.routers();
    using Kind = videohub::Request::Kind;
    if (request.kind == Kind::Takes) {
        // One take onto a destination the studio refuses for this holder refuses the whole block.
        for (const auto& [destination, source] : request.takes) {
            if (routers.refusesTake(device_, destination, source, session.holder)) {
                return false;
            }
        }
    }
    if (request.kind == Kind::Locks) {
        for (const auto& [destination, lock] : request.locks) {
            // Only 'F' may touch a lock another holds. 'O' or 'U' on another's lock refuses the
            // block, while on the client's own lock or a free destination they pass.
            if (lock != 'F' &&
                routers.lockAs(device_, destination, session.holder) == LockView::Other) {
                return false; // another's lock is broken ('F'), not taken or let go of
            }
        }
    }
    return true;
}

char VideohubServer::lockAs(const Session& session, int output) const {
    // output is from 0 on the wire, so one is added for the studio: output 0 asks about
    // destination 1.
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
    // There is one entry for every output, 'U' included; dump leaves out the 'U' ones.
    for (int output = 0; output < size_.destinations; ++output) {
        locks.emplace_back(output, lockAs(session, output));
    }
    return locks;
}

void VideohubServer::tell(const SessionPtr& session) {
    // One block at a time, drawn when the one before it is written: what waits for a client
    // that reads slowly stays one block and its pending changes.
    while (session->open && session->queue.empty() && !session->pending.empty()) {
        send(session, nextBlock(*session)); // empty when none of them is told
    }
}

std::string VideohubServer::nextBlock(Session& session) const {
    using Change = PendingChanges::Kind;
    PendingChanges& pending = session.pending;
    // A block holds only changes of the front change's kind. The first change of another kind ends
    // it, so the kinds go out in the order they were queued.
    const Change kind = pending.front().kind;
    std::vector<std::pair<int, int>> routes;
    std::map<int, std::string> labels;
    std::vector<std::pair<int, char>> locks;
    // lines counts the changes taken, skipped ones included, so one block draws at most
    // maxLinesPerBlock changes even when fewer of them are told.
    for (std::size_t lines = 0;
         lines < videohub::maxLinesPerBlock && !pending.empty() && pending.front().kind == kind;
         ++lines) {
        const int number = pending.take().number;
        // Source names are checked against the sources; routes, destination names and locks are
        // checked against the destinations.
        if (kind == Change::SourceName ? !size_.hasSource(number) : !size_.hasDestination(number)) {
            continue; // beyond what the client was told of the router
        }
        switch (kind) {
        case Change::Route: {
            const std::optional<int> source = studio_.routers().routed(device_, number);
            // A destination routed to nothing, or to a source beyond size_, gets no line. For
            // example, with 16 sources told, destination 3 routed to source 20 is left out.
            if (source && size_.hasSource(*source)) {
                // The pair is stored from 0: destination 3 from source 5 becomes (2, 4).
                routes.emplace_back(number - 1, *source - 1);
            }
            break;
        }
        case Change::SourceName:
            labels.emplace(number - 1, inputLabel(number));
            break;
        case Change::DestinationName:
            labels.emplace(number - 1, outputLabel(number));
            break;
        case Change::Lock:
            locks.emplace_back(number - 1, lockAs(session, number - 1));
            break;
        }
    }
    switch (kind) {
    case Change::Route:
        // A kind whose changes gave no lines yields an empty string, not a block.
        return routes.empty() ? std::string() : videohub::routes(routes);
    case Change::SourceName:
        return labels.empty() ? std::string() : videohub::labels("INPUT LABELS", labels);
    case Change::DestinationName:
        return labels.empty() ? std::string() : videohub::labels("OUTPUT LABELS", labels);
    case Change::Lock:
        return locks.empty() ? std::string() : videohub::locks(locks);
    }
    return {};
}

std::string VideohubServer::inputLabel(int source) const {
    const std::string* name = studio_.routers().sourceName(device_, source);
    // Without a studio name, source 7 is labelled "Input 7", counting from 1 as the studio does.
    return name != nullptr ? *name : "Input " + std::to_string(source);
}

std::string VideohubServer::outputLabel(int destination) const {
    const std::string* name = studio_.routers().destinationName(device_, destination);
    return name != nullptr ? *name : "Output " + std::to_string(destination);
}

std::map<int, std::string> VideohubServer::inputLabels() const {
    std::map<int, std::string> labels;
    for (int source = 1; source <= size_.sources; ++source) {
        // The keys are from 0, so source 1's label is stored under 0.
        labels[source - 1] = inputLabel(source);
    }
    return labels;
}

std::map<int, std::string> VideohubServer::outputLabels() const {
    std::map<int, std::string> labels;
    for (int output = 0; output < size_.destinations; ++output) {
        labels[output] = outputLabel(output + 1);
    }
    return labels;
}

std::map<int, int> VideohubServer::routing() const {
    std::map<int, int> routes;
    for (const auto& [destination, source] : studio_.routers().crosspoints(device_)) {
        // Crosspoints outside size_ are passed over, so a studio router larger than what was told
        // shows only the part the clients know.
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
        // Only held locks go into the dump; an output missing from state.locks reads as unlocked.
        if (lock != 'U') {
            state.locks[output] = lock;
        }
    }
    return videohub::dump(state);
}

} // namespace zarn::host
