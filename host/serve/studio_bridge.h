// The studio as the browser panel sees it: its whole state as JSON, the changes each
// action makes (and nothing else), and the actions of the browser, run on the studio for
// the operator position of the page that sent them and kept as the lines of a scenario
// (docs/page-protocol.md has every message). Everything here runs on the studio's thread.
#pragma once

#include "output/transcript.h"
#include "serve/change_batch.h"
#include "serve/protocol.h"
#include "studio/studio.h"
#include "text/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zarn::host {

class StudioBridge : public StudioObserver {
public:
    // Watches `studio` and `transcript` from now on; `scenario` is the text the studio ran
    // first, which a downloaded scenario starts with.
    StudioBridge(Studio& studio, Transcript& transcript, std::string scenario);
    ~StudioBridge() override;
    StudioBridge(const StudioBridge&) = delete;
    StudioBridge& operator=(const StudioBridge&) = delete;

    // {"type":"state","instances":[...],"routers":[...],"transcript":[...]}: everything
    // the page draws, with the last transcript lines.
    nlohmann::ordered_json state() const;
    // Runs an action of a page at `position` on the studio, acting for that position;
    // gives why it cannot be done. Done or refused, it is in the transcript and the
    // scenario with its position.
    Error apply(const ClientAction& action, const std::string& position);
    // {"type":"changes","changes":[...]} of what changed since the last call, coalesced
    // (change_batch.h: what a later change supersedes goes, and at most 500 transcript
    // lines, the rest counted); an empty object when nothing changed.
    nlohmann::ordered_json takeChanges();
    // How many changes there have been: a state made at the same count is the same.
    std::uint64_t changeCount() const { return changeCount_; }
    // The scenario the studio ran, then the browser's actions (the last 10000; a note
    // says how many earlier ones are not kept), each as its position ("as"), a refused one
    // as a refusal ("refused"), then what every control shows now as expectations: a
    // session in the browser as a test that passes when run again.
    std::string scenario() const;

    void instanceChanged(int instance) override;
    void instanceGone(int instance) override;
    void propertySet(int instance, const std::string& panel, const std::string& control,
                     const std::string& property, const std::string& value) override;
    void selectionChanged(const std::string& group) override;
    void routerChanged(int device) override;
    void routed(int device, int destination, int source) override;
    void sourceNamed(int device, int source, const std::string& name) override;
    void destinationNamed(int device, int destination, const std::string& name) override;
    void lockChanged(int device, int destination) override;
    void registrationsChanged(int instance) override;
    void salvoDefined(const std::string& name) override;
    void salvoDeleted(const std::string& name) override;
    void salvosReordered() override;
    void salvoFired(const SalvoFiring& firing) override;
    void alwaysArmChanged(int device, int destination) override;
    void takeModeChanged(const std::string& position) override;

private:
    nlohmann::ordered_json instanceJson(const Instance& instance) const;
    nlohmann::ordered_json routerJson(int device) const;
    nlohmann::ordered_json salvoJson(const Salvo& salvo) const;
    // [[device, first, last], ...]: the destinations the instance is registered for.
    nlohmann::ordered_json registeredJson(const Instance& instance) const;
    bool selected(const Instance& instance) const;
    // Why what an instance's tallies show may be stale: a router it is registered on whose
    // link is not up ("away"), or that is smaller than what it registered for ("beyond",
    // a linked router that came back smaller).
    struct Stale {
        int device;
        const char* why;
        bool operator==(const Stale& other) const {
            return device == other.device && std::string(why) == other.why;
        }
    };
    std::vector<Stale> staleRouters(const Instance& instance) const;
    static nlohmann::ordered_json staleJson(const std::vector<Stale>& stale);
    // The action as a scenario line, run; gives why it could not be done.
    Error run(const ClientAction& action, std::string& line);
    // Tells the studio what the page did, for its record of who did what.
    void actedOnPage(const std::string& holder, const std::string& line, const ClientAction& action,
                     const Error& error);
    // The action's line in the transcript, with the position it acts for.
    void step(const std::string& line);
    int firingId_ = 0; // a firing the action under way left waiting for a linked router
    // Tells the pages of each instance whose stale routers are other than they were shown.
    void restale(const std::vector<int>& instances);
    void heard(const TranscriptLine& line);
    void change(nlohmann::ordered_json change) {
        changes_.add(std::move(change));
        ++changeCount_;
    }
    void changeLine(const TranscriptLine& line) {
        changes_.addLine(line);
        ++changeCount_;
    }

    Studio& studio_;
    Transcript& transcript_;
    std::string ran_;
    ChangeBatch changes_;
    std::uint64_t changeCount_ = 0;
    // A salvo change waits with the salvo's name only, to be filled when taken.
    bool salvosToFill_ = false;
    // The browser's actions as scenario lines, the last keptActions of them; gives the
    // line's number (counting those no longer kept).
    std::size_t record(std::string action);
    std::deque<std::string> actions_;
    std::size_t droppedActions_ = 0;
    // The firings of salvos that were under way when their line was kept, by id, with the
    // line's number: one that fails is kept as refused.
    std::map<int, std::pair<std::size_t, std::string>> firingLines_;
    std::deque<TranscriptLine> recentLines_;
    std::map<int, bool> shownSelected_;            // instance to whether the page shows it selected
    std::map<int, std::vector<Stale>> shownStale_; // instance to the stale routers shown
};

} // namespace zarn::host
