// The studio's routers as its actions change them: routes and takes, names, locks and
// salvos. (What a router link reports comes in through link_reports.cpp.)
#include "studio/studio.h"

namespace zarn::host {

namespace {

// "this studio", "position GALLERY 1", "videohub client 127.0.0.1:50123"
std::string holderText(const std::string& holder) {
    return holder == Routers::here ? std::string("this studio") : holder;
}

std::string lockText(const std::string& holder) {
    return holder.empty() ? "unlocked" : "locked by " + holderText(holder);
}

} // namespace

// Makes `holder` the studio's acting holder until this object is destroyed, keeping the one before
// it; `fire` checks its takes against that acting holder. Nested scopes restore in reverse order,
// so the outer holder comes back when the inner scope ends.
Studio::Acting::Acting(Studio& studio, std::string holder)
    : studio_(studio), before_(std::move(studio.acting_)) {
    studio_.acting_ = std::move(holder);
}

// Puts back the holder that was acting before this scope, which may be empty when none was.
Studio::Acting::~Acting() {
    studio_.acting_ = std::move(before_);
}

// Checks the name before changing anything, so a refused name leaves the router, observers and
// queue untouched. Each instance registered for a destination now routed to the source is queued a
// revertive carrying the new name, then the queue is drained.
Error Studio::nameSource(int device, int source, const std::string& name) {
    Routers& routers = state_.routers;
    if (const Error refused = routers.refusesName(device, source, name)) {
        return refused;
    }
    routers.nameSource(device, source, name);
    // Observers hear of the name before any revertive is queued.
    state_.notify([&](StudioObserver& observer) { observer.sourceNamed(device, source, name); });
    // Every destination routed to the source shows its new name.
    for (int destination : routers.destinationsOf(device, source)) {
        for (int id : routers.registeredFor(device, destination)) {
            postRevertive(state_, id, device, destination, name);
        }
    }
    drain();
    return {};
}

// Unlike a source name, a destination name queues no revertives and drains nothing: only observers
// are told.
Error Studio::nameDestination(int device, int destination, const std::string& name) {
    Routers& routers = state_.routers;
    if (Error refused = routers.refusesDestinationName(device, destination, name); refused) {
        return refused;
    }
    routers.nameDestination(device, destination, name);
    state_.notify(
        [&](StudioObserver& observer) { observer.destinationNamed(device, destination, name); });
    return {};
}

// `take` drains nothing itself, so this wrapper drains after it, whether the take was refused or
// not.
Error Studio::route(int device, int destination, int source, const std::string& who) {
    Error error = take(device, destination, source, who);
    drain();
    return error;
}

// The take is checked against the studio's own view of the router, with `who`, before anything is
// sent. For a linked router only the request goes out: the crosspoint is not set here and changes
// only when the router reports it back. An unlinked router is set at once.
Error Studio::take(int device, int destination, int source, const std::string& who) {
    if (Error refused = state_.routers.refusesTake(device, destination, source, who); refused) {
        return refused;
    }
    RouterLinks* links = state_.links;
    if (links != nullptr && links->linked(device)) {
        const Error error = links->take(device, destination, source);
        if (!error) {
            // Only a take the link accepted is written down; a failed send is just returned.
            state_.transcript.note("take: " + state_.routers.name(device) + " (device " +
                                   std::to_string(device) + ") destination " +
                                   std::to_string(destination) + " <- source " +
                                   std::to_string(source) + ", sent to " + links->describe(device));
        }
        return error;
    }
    setRoute(device, destination, source);
    return {};
}

// Records a reported route the same way a local take does, then drains the deliveries that queued.
void Studio::routed(int device, int destination, int source) {
    setRoute(device, destination, source);
    drain();
}

// Observers get source 0, which StudioObserver defines as a route no longer known, and registered
// instances get a revertive with empty text.
void Studio::unrouted(int device, int destination) {
    Routers& routers = state_.routers;
    routers.unroute(device, destination);
    state_.notify([&](StudioObserver& observer) { observer.routed(device, destination, 0); });
    state_.transcript.note("route: " + routers.name(device) + " (device " + std::to_string(device) +
                           ") destination " + std::to_string(destination) +
                           " is not reported: nothing known");
    for (int id : routers.registeredFor(device, destination)) {
        postRevertive(state_, id, device, destination, "");
    }
    drain();
}

// Sets the crosspoint, tells observers, and queues a revertive with the router's revertive text
// for every registered instance. It then reports each salvo firing this route completes. It drains
// nothing; its callers do.
void Studio::setRoute(int device, int destination, int source) {
    Routers& routers = state_.routers;
    routers.route(device, destination, source);
    state_.notify([&](StudioObserver& observer) { observer.routed(device, destination, source); });
    const std::string text = routers.revertiveText(device, destination);
    // The transcript line is built only when the transcript shows.
    if (state_.transcript.shows()) {
        state_.transcript.note("route: " + routers.name(device) + " (device " +
                               std::to_string(device) + ") destination " +
                               std::to_string(destination) + " <- source " +
                               std::to_string(source) + " " + text);
    }
    for (int id : routers.registeredFor(device, destination)) {
        postRevertive(state_, id, device, destination, text);
    }
    // A route can be the confirmation a waiting salvo take needed; each firing it finishes is
    // reported here.
    for (const SalvoFiring& over : state_.salvos.confirmed(device, destination, source)) {
        salvoOver(over);
    }
}

// Checks the router and destination, then the holder rule. For a linked router it only sends the
// change. Locally, Lock sets `who` only on an unlocked destination (relocking your own is a
// no-op), and every other change clears a held lock. For example, Force by "position B" on a lock
// "position A" holds leaves the destination unlocked rather than locked by B.
Error Studio::lock(int device, int destination, LockChange change, const std::string& who) {
    Routers& routers = state_.routers;
    if (!routers.defined(device)) {
        return Error("no router " + std::to_string(device) + " is defined");
    }
    if (!routers.size(device).hasDestination(destination)) {
        return Error("destination " + std::to_string(destination) + " is beyond router " +
                     std::to_string(device) + ", whose destinations count from 1 to " +
                     std::to_string(routers.size(device).destinations));
    }
    // A null holder means no lock; the empty string then stands for "unlocked", as `lockText`
    // expects.
    const std::string* held = routers.lockHolder(device, destination);
    const std::string holder = held != nullptr ? *held : std::string();
    const std::string where =
        "destination " + std::to_string(destination) + " of router " + std::to_string(device);
    // Whoever holds a lock keeps it: another takes it only by breaking it first, and lets
    // go of it only by breaking it.
    if (!holder.empty() && holder != who && change != LockChange::Force) {
        return Error(where + " is " + lockText(holder) +
                     (change == LockChange::Lock
                          ? " already"
                          : ": only its holder lets go of it (or break it)"));
    }
    // Only breaking someone else's lock is written down; forcing an unlocked or own lock is not.
    if (change == LockChange::Force && !holder.empty() && holder != who) {
        state_.transcript.note("lock: " + routers.name(device) + " (device " +
                               std::to_string(device) + ") destination " +
                               std::to_string(destination) + ": " + holderText(who) +
                               " breaks the lock " + holderText(holder) + " holds");
    }
    RouterLinks* links = state_.links;
    if (links != nullptr && links->linked(device)) {
        // The router keeps its own locks, and says what becomes of them; those it holds
        // for this studio belong to the position that asked.
        const Error unsent = links->lock(device, destination, change);
        if (!unsent && change == LockChange::Lock) {
            // Only a lock the link accepted is remembered, keyed by device and destination, with
            // the position that asked.
            linkedLockHolders_[{device, destination}] = who;
        }
        return unsent;
    }
    if (change == LockChange::Lock) {
        if (holder.empty()) {
            setLock(device, destination, who);
        }
        return {};
    }
    if (!holder.empty()) {
        setLock(device, destination, "");
    }
    return {};
}

// Clears each lock `who` holds on the device in the studio's own lock table, each one noted and
// announced through `setLock`; nothing is sent over a link.
void Studio::releaseLocks(int device, const std::string& who) {
    for (int destination : state_.routers.heldBy(device, who)) {
        setLock(device, destination, "");
    }
}

// An empty holder unlocks. Unlike a route, a lock change is always noted, whether or not the
// transcript shows.
void Studio::setLock(int device, int destination, const std::string& holder) {
    state_.routers.setLock(device, destination, holder);
    state_.transcript.note("lock: " + state_.routers.name(device) + " (device " +
                           std::to_string(device) + ") destination " + std::to_string(destination) +
                           " " + lockText(holder));
    state_.notify([&](StudioObserver& observer) { observer.lockChanged(device, destination); });
}

// Every take is checked before anything is stored, so a refused salvo is not stored at all and the
// first refusal is returned. Locks are checked again at fire time with `refusesTake`.
Error Studio::defineSalvo(const std::string& name, const std::vector<SalvoTake>& takes) {
    for (const SalvoTake& take : takes) {
        if (Error refused =
                state_.routers.refusesRoute(take.device, take.destination, take.source)) {
            return refused;
        }
    }
    if (const Error refused = state_.salvos.define(name, takes)) {
        return refused;
    }
    state_.notify([&](StudioObserver& observer) { observer.salvoDefined(name); });
    return {};
}

// Same checks as `defineSalvo`; observers hear `salvoDefined` for a replacement too.
Error Studio::replaceSalvo(const std::string& name, const std::vector<SalvoTake>& takes) {
    for (const SalvoTake& take : takes) {
        if (Error refused =
                state_.routers.refusesRoute(take.device, take.destination, take.source)) {
            return refused;
        }
    }
    if (const Error refused = state_.salvos.replace(name, takes)) {
        return refused;
    }
    state_.notify([&](StudioObserver& observer) { observer.salvoDefined(name); });
    return {};
}

Error Studio::deleteSalvo(const std::string& name) {
    if (const Error refused = state_.salvos.remove(name)) {
        return refused;
    }
    state_.notify([&](StudioObserver& observer) { observer.salvoDeleted(name); });
    return {};
}

// Whether `place` is in range is for `Salvos::move` to refuse.
Error Studio::moveSalvo(const std::string& name, std::size_t place) {
    if (const Error refused = state_.salvos.move(name, place)) {
        return refused;
    }
    state_.notify([](StudioObserver& observer) { observer.salvosReordered(); });
    return {};
}

// Observers hear only of a real change: marking a marked destination, or clearing an unmarked one,
// is silent.
Error Studio::alwaysArm(int device, int destination, bool always) {
    if (!state_.routers.defined(device)) {
        return Error("no router " + std::to_string(device) + " is defined");
    }
    if (!state_.routers.size(device).hasDestination(destination)) {
        return Error("destination " + std::to_string(destination) + " is beyond router " +
                     std::to_string(device));
    }
    if (state_.preferences.alwaysArm(device, destination, always)) {
        state_.notify(
            [&](StudioObserver& observer) { observer.alwaysArmChanged(device, destination); });
    }
    return {};
}

// `changed` stays false on refusal and when the position already had that mode.
Error Studio::takeMode(const std::string& position, const std::string& mode) {
    bool changed = false;
    if (Error refused = state_.preferences.takeMode(position, mode, changed)) {
        return refused;
    }
    if (changed) {
        state_.notify([&](StudioObserver& observer) { observer.takeModeChanged(position); });
    }
    return {};
}

// Starts a firing, unless `Salvos::maxFirings` already wait, and gives its id in `id`. Refused
// takes fail at once, unlinked ones are routed at once, and each linked router gets its takes in
// one `takeAll`. E.g. one take on unlinked router 1 and two on linked router 2: the first is
// routed, and the two go out together and wait unless router 2 already has them.
Error Studio::fire(const std::string& name, int& id) {
    const Salvo* salvo = state_.salvos.find(name);
    if (salvo == nullptr) {
        return Error("no salvo \"" + name + "\"");
    }
    // Works on a copy of the takes, not through the salvo pointer.
    const std::vector<SalvoTake> takes = salvo->takes;
    SalvoFiring* firing = state_.salvos.begin(name, takes.size());
    if (firing == nullptr) {
        return Error(std::to_string(Salvos::maxFirings) +
                     " salvos are waiting for their routers already");
    }
    id = firing->id;
    state_.transcript.note("salvo " + name + ": " + std::to_string(takes.size()) +
                           (takes.size() == 1 ? " take" : " takes"));
    // The takes of each linked router go together; the others are made at once.
    std::map<int, std::vector<SalvoTake>> linked;
    RouterLinks* links = state_.links;
    for (const SalvoTake& take : takes) {
        // Takes are checked with the holder of the enclosing `Acting` scope, so a lock held by
        // another position fails the take.
        const Error refused =
            state_.routers.refusesTake(take.device, take.destination, take.source, acting_);
        if (refused) {
            firing->failed.emplace_back(take, refused.what());
        } else if (links != nullptr && links->linked(take.device)) {
            linked[take.device].push_back(take);
        } else {
            setRoute(take.device, take.destination, take.source);
        }
    }
    for (const auto& [device, sent] : linked) {
        std::vector<std::pair<int, int>> routes;
        for (const SalvoTake& take : sent) {
            routes.emplace_back(take.destination, take.source);
        }
        // Linked devices go in ascending order. A failed send fails every take of that device with
        // the same reason.
        const Error unsent = links->takeAll(device, routes);
        for (const SalvoTake& take : sent) {
            if (unsent) {
                firing->failed.emplace_back(take, unsent.what());
            } else if (state_.routers.routed(take.device, take.destination) != take.source) {
                firing->waiting.push_back(take);
            }
        }
    }
    // Observers get a copy of the firing as it stands once every take is sent or failed.
    const SalvoFiring begun = *firing;
    state_.notify([&](StudioObserver& observer) { observer.salvoFired(begun); });
    if (!begun.over()) {
        // The callback captures only the id and fails by id whatever still waits after
        // `salvoWait`. A firing that has already ended by then gives nothing to report.
        links->after(salvoWait, [this, id] {
            for (const SalvoFiring& over : state_.salvos.fail(
                     id, -1, "not confirmed within " + std::to_string(salvoWait.count()) + " ms")) {
                salvoOver(over);
            }
        });
    }
    // Reports the firing at once if `settle` gives it as over, so a salvo that needed no
    // confirmation ends in this call.
    for (const SalvoFiring& over : state_.salvos.settle(id)) {
        salvoOver(over);
    }
    drain();
    return {};
}

// A firing with any failed take is a warning, otherwise a note. Observers get `salvoFired` a
// second time, now with the finished firing.
void Studio::salvoOver(const SalvoFiring& firing) {
    const std::string line = "salvo " + firing.name + ": " + firing.outcome();
    if (firing.failed.empty()) {
        state_.transcript.note(line);
    } else {
        state_.transcript.warning("", line);
    }
    state_.notify([&](StudioObserver& observer) { observer.salvoFired(firing); });
}

} // namespace zarn::host
