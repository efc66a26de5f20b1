// What operators change in the studio, kept in the state file (state_file.h) and laid over
// the studio again when it starts: source and destination names, locks with their holder,
// the routes of the routers the studio owns (a linked router's own report always wins,
// so neither its routes nor its locks are kept), the salvos, the destinations marked
// always arm and each position's take mode.
//
// Salvos are kept whole: from the first change to any salvo on, the file holds every
// salvo in its order, and that list takes the place of the scenario's at the next start
// (a salvo deleted stays deleted, one the scenario added since is not there).
//
// The record of who did what (action_record.h) is written at the same flush.
//
// The keeper hears every change as the studio makes it and writes what changed at
// flush(), one transaction for all of it, each thing's value as the studio has it then:
// the caller flushes before it tells anyone of the changes (the pages), so that nothing
// told is lost when the process is killed.
//
// Everything runs on the studio's thread.
#pragma once

#include "state/action_record.h"
#include "state/state_file.h"
#include "studio/studio.h"

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace zarn::host {

class StateKeeper : public StudioObserver {
public:
    // Watches `studio` from now on; `file` is open and outlives the keeper.
    StateKeeper(Studio& studio, StateFile& file);
    ~StateKeeper() override;
    StateKeeper(const StateKeeper&) = delete;
    StateKeeper& operator=(const StateKeeper&) = delete;

    // Lays what the file keeps over the studio: names, then routes, then locks. What no
    // longer fits the studio the scenario made (a router gone or smaller, a lock the
    // studio refuses) is dropped, with one line through `note` for each kind and router.
    Error restore(const std::function<void(const std::string&)>& note);
    // Writes what changed since the last flush, in one transaction; returns once it is on
    // the disk. Nothing is written when nothing changed.
    Error flush();
    // Whether anything waits for flush().
    bool pending() const {
        return !routes_.empty() || !names_.empty() || !locks_.empty() || salvosChanged_ ||
               !alwaysArm_.empty() || !takeModes_.empty() || record_.pending();
    }
    // The record of who did what: entries that match, newest first; and the oldest
    // dropped (action_record.h has the limits).
    Error search(const RecordQuery& query, std::vector<RecordEntry>& entries) {
        return record_.search(file_, query, entries);
    }
    Error pruneRecord() { return record_.prune(file_, ActionRecord::now()); }

    void routed(int device, int destination, int source) override;
    void sourceNamed(int device, int source, const std::string& name) override;
    void destinationNamed(int device, int destination, const std::string& name) override;
    void lockChanged(int device, int destination) override;
    void salvoDefined(const std::string& name) override;
    void salvoDeleted(const std::string& name) override;
    void salvosReordered() override;
    void alwaysArmChanged(int device, int destination) override;
    void takeModeChanged(const std::string& position) override;
    void acted(const Act& act) override;

private:
    bool owned(int device);
    Error writeRoutes();
    Error writeNames();
    Error writeLocks();
    Error writeSalvos();
    Error writePreferences();
    void restoreSalvos(Error& error, const std::function<void(const std::string&)>& note);
    void restorePreferences(Error& error, const std::function<void(const std::string&)>& note);

    Studio& studio_;
    StateFile& file_;
    bool restoring_ = false;
    std::set<std::pair<int, int>> routes_;       // device, destination
    std::set<std::tuple<int, bool, int>> names_; // device, a source's, number
    std::set<std::pair<int, int>> locks_;        // device, destination
    std::set<std::string> salvos_;               // the salvos defined or changed
    bool salvosChanged_ = false;                 // any salvo, or their order
    bool salvosKeptWhole_ = false;               // the file holds every salvo
    std::set<std::pair<int, int>> alwaysArm_;    // device, destination
    std::set<std::string> takeModes_;            // positions
    ActionRecord record_;
};

} // namespace zarn::host
