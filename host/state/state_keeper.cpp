/*
 * Mirrors the studio's operator-set state into a StateFile and reads it back. The keeper registers
 * as the studio's observer for its lifetime. Outside restore(), each callback records only the key
 * of what changed; flush() later looks up the studio's current value for each key and writes all
 * of them in one transaction. The records are cleared only after that transaction commits.
 * restore() reads names, routes, locks, salvos and take preferences into the studio with
 * restoring_ set, so the callbacks its own changes trigger are not recorded. Rows the studio
 * refuses, and routes or locks of linked routers, are dropped and reported through Dropped.
 */
#include "state/state_keeper.h"

#include <map>
#include <tuple>

namespace zarn::host {

namespace {

// Counts what is dropped, by what and router, to say each once.
class Dropped {
public:
    // `linked`: dropped because the router is linked now, and its own report wins.
    void add(const std::string& what, int device, bool linked = false) {
        // Counts are keyed by kind, router and reason, so three refused route rows of router 2
        // give one note: "the state file's 3 routes of router 2 are dropped". The map sorts the
        // notes by kind, then router.
        ++counts_[{what, device, linked}];
    }
    void say(const std::function<void(const std::string&)>& note) const {
        for (const auto& [key, count] : counts_) {
            const auto& [what, device, linked] = key;
            note("the state file's " + std::to_string(count) + " " + what + " of router " +
                 std::to_string(device) + " are dropped: " +
                 (linked ? "the router is linked, and its own report wins"
                         : "they no longer fit the studio"));
        }
    }

private:
    std::map<std::tuple<std::string, int, bool>, int> counts_;
};

} // namespace

StateKeeper::StateKeeper(Studio& studio, StateFile& file) : studio_(studio), file_(file) {
    // Registration here and removal in the destructor keep the studio from calling a keeper that
    // is gone.
    studio_.observe(this);
}

StateKeeper::~StateKeeper() {
    studio_.forget(this);
}

bool StateKeeper::owned(int device) {
    // With no links object, every router counts as owned.
    const RouterLinks* links = studio_.links();
    return links == nullptr || !links->linked(device);
}

Error StateKeeper::restore(const std::function<void(const std::string&)>& note) {
    // Without this flag, every name, route and lock restored below would come back through the
    // callbacks and be rewritten on the next flush.
    restoring_ = true;
    Dropped dropped;
    Error error;
    {
        StateFile::Statement names =
            file_.prepare("SELECT device, kind, number, name FROM names", error);
        // Testing `!error` first means a failed prepare, which leaves an empty statement and sets
        // `error`, is never stepped.
        while (!error && names.step(error)) {
            const int device = static_cast<int>(names.integer(0));
            // The kind is stored as text, and any value other than "source" is taken as a
            // destination.
            const bool source = names.text(1) == "source";
            const int number = static_cast<int>(names.integer(2));
            // Names are restored on linked routers too; only routes and locks check ownership. A
            // non-empty Error from the studio means the row was refused.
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
            if (!owned(device)) {
                dropped.add("routes", device, true);
            } else if (studio_.route(device, static_cast<int>(routes.integer(1)),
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
            if (!owned(device)) {
                dropped.add("locks", device, true);
            } else if (studio_.lock(device, static_cast<int>(locks.integer(1)), LockChange::Lock,
                                    locks.text(2))) {
                dropped.add("locks", device);
            }
        }
    }
    // Salvos and preferences are read only when the tables before them read without error.
    if (!error) {
        restoreSalvos(error, note);
    }
    if (!error) {
        restorePreferences(error, note);
    }
    // The flag is cleared and the drop notes are given even after a read error, so a partial
    // restore is still reported.
    restoring_ = false;
    dropped.say(note);
    if (error) {
        return Error("the state file " + file_.path() + " cannot be read: " + error.what());
    }
    return Error();
}

void StateKeeper::restoreSalvos(Error& error, const std::function<void(const std::string&)>& note) {
    StateFile::Statement whole =
        file_.prepare("SELECT 1 FROM kept_whole WHERE list = 'salvos'", error);
    // A "salvos" row in kept_whole means the file holds the complete salvo list. Without one, the
    // scenario's salvos stay, and the first flush that changes salvos writes all of them.
    salvosKeptWhole_ = !error && whole.step(error);
    if (!salvosKeptWhole_) {
        return; // the scenario's salvos, as it made them
    }
    // The names are copied out first, so the deletions do not change the list being walked.
    std::vector<std::string> scenarios;
    for (const Salvo& salvo : studio_.state().salvos.all()) {
        scenarios.push_back(salvo.name);
    }
    for (const std::string& name : scenarios) {
        (void)studio_.deleteSalvo(name);
    }
    StateFile::Statement salvos = file_.prepare("SELECT name FROM salvos ORDER BY place", error);
    // `takes` is prepared once and, for each salvo, bound, stepped and reset.
    StateFile::Statement takes = file_.prepare(
        "SELECT device, destination, source FROM salvo_takes WHERE salvo = ?1 ORDER BY place",
        error);
    std::size_t droppedTakes = 0;
    std::vector<std::string> droppedSalvos;
    while (!error && salvos.step(error)) {
        const std::string name = salvos.text(0);
        std::vector<SalvoTake> kept;
        takes.bind(1, name);
        while (!error && takes.step(error)) {
            const SalvoTake take{static_cast<int>(takes.integer(0)),
                                 static_cast<int>(takes.integer(1)),
                                 static_cast<int>(takes.integer(2))};
            // Only the refused takes are dropped; the salvo keeps its other takes.
            if (studio_.routers().refusesRoute(take.device, take.destination, take.source)) {
                ++droppedTakes;
            } else {
                kept.push_back(take);
            }
        }
        takes.reset();
        // The salvo is replaced even when every take was dropped. A refusal drops the whole salvo
        // by name.
        if (!error && studio_.replaceSalvo(name, kept)) {
            droppedSalvos.push_back(name);
        }
    }
    if (droppedTakes != 0) {
        note("the state file's salvos lose " + std::to_string(droppedTakes) +
             " takes that no longer fit the studio's routers");
    }
    for (const std::string& name : droppedSalvos) {
        note("the state file's salvo \"" + name + "\" is dropped: the studio refuses it");
    }
}

void StateKeeper::restorePreferences(Error& error,
                                     const std::function<void(const std::string&)>& note) {
    Dropped dropped;
    StateFile::Statement marks = file_.prepare("SELECT device, destination FROM always_arm", error);
    // Refused always-arm marks are counted per router and reported before take modes are read.
    while (!error && marks.step(error)) {
        const int device = static_cast<int>(marks.integer(0));
        if (studio_.alwaysArm(device, static_cast<int>(marks.integer(1)), true)) {
            dropped.add("always arm marks", device);
        }
    }
    dropped.say(note);
    std::size_t droppedModes = 0;
    StateFile::Statement modes = file_.prepare("SELECT position, mode FROM take_modes", error);
    while (!error && modes.step(error)) {
        // Refused take modes are counted only as a single total.
        if (studio_.takeMode(modes.text(0), modes.text(1))) {
            ++droppedModes;
        }
    }
    if (droppedModes != 0) {
        note("the state file's take modes of " + std::to_string(droppedModes) +
             " positions are dropped: the studio refuses them");
    }
}

// The source is ignored because flush() reads the current source from the routers. Routes of
// linked routers are not recorded.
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

void StateKeeper::salvoDefined(const std::string& name) {
    if (!restoring_) {
        salvos_.insert(name);
        salvosChanged_ = true;
    }
}

// A deletion is recorded like a definition: writeSalvos deletes the rows of each recorded name and
// re-inserts them only if the studio still has that salvo.
void StateKeeper::salvoDeleted(const std::string& name) {
    salvoDefined(name);
}

void StateKeeper::salvosReordered() {
    if (!restoring_) {
        // Only the flag is set, because writeSalvos rewrites every salvo's place whenever the flag
        // is on.
        salvosChanged_ = true;
    }
}

void StateKeeper::alwaysArmChanged(int device, int destination) {
    if (!restoring_) {
        alwaysArm_.emplace(device, destination);
    }
}

void StateKeeper::takeModeChanged(const std::string& position) {
    if (!restoring_) {
        takeModes_.insert(position);
    }
}

void StateKeeper::acted(const Act& act) {
    if (!restoring_) {
        record_.add(act, ActionRecord::now());
    }
}

Error StateKeeper::flush() {
    // With nothing pending, no transaction is opened at all.
    if (!pending()) {
        return Error();
    }
    if (const Error error = file_.begin()) {
        return Error("the state file " + file_.path() + " cannot be written: " + error.what());
    }
    // All writes share one transaction. The first failure skips the rest and rolls everything
    // back, and the pending records survive so the next flush retries them.
    Error error = writeRoutes();
    if (!error) {
        error = writeNames();
    }
    if (!error) {
        error = writeLocks();
    }
    if (!error) {
        error = writeSalvos();
    }
    if (!error) {
        error = writePreferences();
    }
    if (!error) {
        error = record_.write(file_);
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
    salvos_.clear();
    // Once a flush with salvo changes commits, the file holds the salvos whole, and later flushes
    // write only the salvos that changed.
    salvosKeptWhole_ = salvosKeptWhole_ || salvosChanged_;
    salvosChanged_ = false;
    alwaysArm_.clear();
    takeModes_.clear();
    record_.written();
    return Error();
}

Error StateKeeper::writeSalvos() {
    if (!salvosChanged_) {
        return Error();
    }
    const Salvos& salvos = studio_.state().salvos;
    // The first time, every salvo: the file holds them whole from now on. After that, the
    // salvos that changed, and every salvo's place (one row each, at most maxSalvos).
    std::set<std::string> write = salvos_;
    // The first time, every current salvo is added to the recorded names, deleted ones included.
    if (!salvosKeptWhole_) {
        for (const Salvo& salvo : salvos.all()) {
            write.insert(salvo.name);
        }
    }
    // The first time, both tables are emptied and kept_whole is marked, inside the flush's
    // transaction.
    Error error = salvosKeptWhole_
                      ? Error()
                      : file_.execute("DELETE FROM salvo_takes; DELETE FROM salvos;"
                                      "INSERT OR IGNORE INTO kept_whole VALUES ('salvos');");
    // Every prepare shares `error`, so a failed wipe or prepare skips every run below.
    StateFile::Statement forgetTakes =
        file_.prepare("DELETE FROM salvo_takes WHERE salvo = ?1", error);
    StateFile::Statement forget = file_.prepare("DELETE FROM salvos WHERE name = ?1", error);
    StateFile::Statement keep = file_.prepare("INSERT INTO salvos VALUES (?1, ?2)", error);
    StateFile::Statement keepTake =
        file_.prepare("INSERT INTO salvo_takes VALUES (?1, ?2, ?3, ?4, ?5)", error);
    StateFile::Statement place =
        file_.prepare("UPDATE salvos SET place = ?2 WHERE name = ?1", error);
    // The rows of each name are deleted and then inserted again, so a salvo's takes are replaced
    // wholesale. Its place is 0 until the loop below.
    for (const std::string& name : write) {
        if (!error) {
            error = forgetTakes.bind(1, name).run();
        }
        if (!error) {
            error = forget.bind(1, name).run();
        }
        const Salvo* salvo = salvos.find(name);
        // A salvo the studio no longer has keeps its rows deleted and gets nothing inserted.
        if (salvo == nullptr || error) {
            continue;
        }
        error = keep.bind(1, name).bind(2, std::int64_t{0}).run();
        for (std::size_t i = 0; i < salvo->takes.size() && !error; ++i) {
            const SalvoTake& take = salvo->takes[i];
            // The take's index is stored as its place, so restore's ORDER BY place gives back the
            // same order.
            error = keepTake.bind(1, name)
                        .bind(2, static_cast<std::int64_t>(i))
                        .bind(3, take.device)
                        .bind(4, take.destination)
                        .bind(5, take.source)
                        .run();
        }
    }
    // Every salvo's place is its index in all(). Salvos A, B, C get 0, 1, 2; after C moves first,
    // they get C 0, A 1, B 2.
    for (std::size_t i = 0; i < salvos.all().size() && !error; ++i) {
        error = place.bind(1, salvos.all()[i].name).bind(2, static_cast<std::int64_t>(i)).run();
    }
    return error;
}

Error StateKeeper::writePreferences() {
    Error error;
    StateFile::Statement mark =
        file_.prepare("INSERT OR IGNORE INTO always_arm VALUES (?1, ?2)", error);
    StateFile::Statement unmark =
        file_.prepare("DELETE FROM always_arm WHERE device = ?1 AND destination = ?2", error);
    const TakePreferences& preferences = studio_.state().preferences;
    for (const auto& [device, destination] : alwaysArm_) {
        if (error) {
            break;
        }
        // A pair that is still armed is inserted (OR IGNORE keeps an existing row); a pair no
        // longer armed is deleted.
        StateFile::Statement& statement =
            preferences.alwaysArmed(device, destination) ? mark : unmark;
        error = statement.bind(1, device).bind(2, destination).run();
    }
    StateFile::Statement mode =
        file_.prepare("INSERT OR REPLACE INTO take_modes VALUES (?1, ?2)", error);
    for (const std::string& position : takeModes_) {
        if (error) {
            break;
        }
        // OR REPLACE overwrites the stored mode of each recorded position.
        error = mode.bind(1, position).bind(2, preferences.takeMode(position)).run();
    }
    return error;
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
        // A source above 0 replaces the row; no source, or a source of 0, deletes it. Router 1,
        // destination 4 routed to 7 writes (1, 4, 7).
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
        // These are the same texts that restore() compares with "source".
        const std::string_view kind = source ? "source" : "destination";
        const std::string* name =
            source ? routers.sourceName(device, number) : routers.destinationName(device, number);
        // A name that no longer exists deletes its row.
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
        // A destination with no holder has its lock row deleted.
        error = holder != nullptr ? keep.bind(1, device).bind(2, destination).bind(3, *holder).run()
                                  : drop.bind(1, device).bind(2, destination).run();
    }
    return error;
}

} // namespace zarn::host
