#include "state/state_keeper.h"

#include <map>

namespace zarn::host {

namespace {

// Counts what is dropped, by what and router, to say each once.
class Dropped {
public:
    void add(const std::string& what, int device) { ++counts_[{what, device}]; }
    void say(const std::function<void(const std::string&)>& note) const {
        for (const auto& [key, count] : counts_) {
            note("the state file's " + std::to_string(count) + " " + key.first + " of router " +
                 std::to_string(key.second) + " are dropped: they no longer fit the studio");
        }
    }

private:
    std::map<std::pair<std::string, int>, int> counts_;
};

} // namespace

StateKeeper::StateKeeper(Studio& studio, StateFile& file) : studio_(studio), file_(file) {
    studio_.observe(this);
}

StateKeeper::~StateKeeper() {
    studio_.forget(this);
}

bool StateKeeper::owned(int device) {
    const RouterLinks* links = studio_.links();
    return links == nullptr || !links->linked(device);
}

Error StateKeeper::restore(const std::function<void(const std::string&)>& note) {
    restoring_ = true;
    Dropped dropped;
    Error error;
    {
        StateFile::Statement names =
            file_.prepare("SELECT device, kind, number, name FROM names", error);
        while (!error && names.step(error)) {
            const int device = static_cast<int>(names.integer(0));
            const bool source = names.text(1) == "source";
            const int number = static_cast<int>(names.integer(2));
            const Error refused = source ? studio_.nameSource(device, number, names.text(3))
                                         : studio_.nameDestination(device, number, names.text(3));
            if (refused) {
                dropped.add(source ? "source names" : "destination names", device);
            }
        }
    }
    {
        StateFile::Statement routes =
            file_.prepare("SELECT device, destination, source FROM routes", error);
        while (!error && routes.step(error)) {
            const int device = static_cast<int>(routes.integer(0));
            if (!owned(device) ||
                studio_.route(device, static_cast<int>(routes.integer(1)),
                              static_cast<int>(routes.integer(2)), Routers::here)) {
                dropped.add("routes", device);
            }
        }
    }
    {
        StateFile::Statement locks =
            file_.prepare("SELECT device, destination, holder FROM locks", error);
        while (!error && locks.step(error)) {
            const int device = static_cast<int>(locks.integer(0));
            if (!owned(device) || studio_.lock(device, static_cast<int>(locks.integer(1)),
                                               LockChange::Lock, locks.text(2))) {
                dropped.add("locks", device);
            }
        }
    }
    restoring_ = false;
    dropped.say(note);
    if (error) {
        return Error("the state file " + file_.path() + " cannot be read: " + error.what());
    }
    return Error();
}

void StateKeeper::routed(int device, int destination, int) {
    if (!restoring_ && owned(device)) {
        routes_.emplace(device, destination);
    }
}

void StateKeeper::sourceNamed(int device, int source, const std::string&) {
    if (!restoring_) {
        names_.emplace(device, true, source);
    }
}

void StateKeeper::destinationNamed(int device, int destination, const std::string&) {
    if (!restoring_) {
        names_.emplace(device, false, destination);
    }
}

void StateKeeper::lockChanged(int device, int destination) {
    if (!restoring_ && owned(device)) {
        locks_.emplace(device, destination);
    }
}

Error StateKeeper::flush() {
    if (!pending()) {
        return Error();
    }
    if (const Error error = file_.begin()) {
        return Error("the state file " + file_.path() + " cannot be written: " + error.what());
    }
    Error error = writeRoutes();
    if (!error) {
        error = writeNames();
    }
    if (!error) {
        error = writeLocks();
    }
    if (!error) {
        error = file_.commit();
    }
    if (error) {
        file_.rollback();
        return Error("the state file " + file_.path() + " cannot be written: " + error.what());
    }
    routes_.clear();
    names_.clear();
    locks_.clear();
    return Error();
}

Error StateKeeper::writeRoutes() {
    Error error;
    StateFile::Statement keep =
        file_.prepare("INSERT OR REPLACE INTO routes VALUES (?1, ?2, ?3)", error);
    StateFile::Statement drop =
        file_.prepare("DELETE FROM routes WHERE device = ?1 AND destination = ?2", error);
    for (const auto& [device, destination] : routes_) {
        if (error) {
            break;
        }
        const std::optional<int> source = studio_.routers().routed(device, destination);
        error = source && *source > 0
                    ? keep.bind(1, device).bind(2, destination).bind(3, *source).run()
                    : drop.bind(1, device).bind(2, destination).run();
    }
    return error;
}

Error StateKeeper::writeNames() {
    Error error;
    StateFile::Statement keep =
        file_.prepare("INSERT OR REPLACE INTO names VALUES (?1, ?2, ?3, ?4)", error);
    StateFile::Statement drop =
        file_.prepare("DELETE FROM names WHERE device = ?1 AND kind = ?2 AND number = ?3", error);
    const Routers& routers = studio_.routers();
    for (const auto& [device, source, number] : names_) {
        if (error) {
            break;
        }
        const std::string_view kind = source ? "source" : "destination";
        const std::string* name =
            source ? routers.sourceName(device, number) : routers.destinationName(device, number);
        error = name != nullptr
                    ? keep.bind(1, device).bind(2, kind).bind(3, number).bind(4, *name).run()
                    : drop.bind(1, device).bind(2, kind).bind(3, number).run();
    }
    return error;
}

Error StateKeeper::writeLocks() {
    Error error;
    StateFile::Statement keep =
        file_.prepare("INSERT OR REPLACE INTO locks VALUES (?1, ?2, ?3)", error);
    StateFile::Statement drop =
        file_.prepare("DELETE FROM locks WHERE device = ?1 AND destination = ?2", error);
    for (const auto& [device, destination] : locks_) {
        if (error) {
            break;
        }
        const std::string* holder = studio_.routers().lockHolder(device, destination);
        error = holder != nullptr ? keep.bind(1, device).bind(2, destination).bind(3, *holder).run()
                                  : drop.bind(1, device).bind(2, destination).run();
    }
    return error;
}

} // namespace zarn::host
