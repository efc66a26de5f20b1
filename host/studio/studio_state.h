// What a studio holds: the loaded modules, the placed instances, the routers, databases,
// timers and destination groups, the reply ledger, and the deliveries that wait for the
// call in flight to return. The studio's actions (studio.h), the host command interpreter
// (host_command_interpreter.h) and the read-only view (studio_view.h) all work on it.
#pragma once

#include "module/component_module.h"
#include "output/transcript.h"
#include "studio/databases.h"
#include "studio/destination_groups.h"
#include "studio/instances.h"
#include "studio/router_link_interface.h"
#include "studio/routers.h"
#include "studio/salvos.h"
#include "studio/take_preferences.h"
#include "studio/timers.h"
#include "text/layout.h"

#include <zarn_script_helper/reply_ledger.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarn::host {

// A message the host sends because of another: the revertives of a poll or of a route
// change, the parent commands a destination group relays; and a component's take ("RT"),
// which the studio carries out in the same turn.
struct Delivery {
    enum class Kind { Revertive, ParentCommand, Take, Notification };
    int instance;
    Kind kind;
    int device; // revertives, takes
    int index;  // revertives, takes: the destination
    std::string text;
    int source = 0; // takes; for a notification, whether a destination group answered it
};

// One thing someone did to the studio, as its record of who did what keeps it: an
// operator's action on a page, a router-side client's take, name or lock.
struct Act {
    std::string who;    // the holder acting: "position GALLERY 1", "videohub client 10.0.0.5:50123"
    std::string action; // as a scenario line: "route 1 17 2"
    int device = -1;    // the router it touched; -1 for none
    int destination = 0; // the destination it touched; 0 for none
    std::string outcome; // "done", or "refused: <why>"
};

// Who wants to hear what changes in a studio as it happens (the browser panel, the
// router side): the calls come on the studio's thread, from inside the action that made
// the change.
class StudioObserver {
public:
    virtual ~StudioObserver() = default;
    // Each does nothing unless overridden: an observer takes what it needs.
    // An instance came, showed a panel, or went.
    virtual void instanceChanged(int /*instance*/) {}
    virtual void instanceGone(int /*instance*/) {}
    // A control's property was set ("TP").
    virtual void propertySet(int /*instance*/, const std::string& /*panel*/,
                             const std::string& /*control*/, const std::string& /*property*/,
                             const std::string& /*value*/) {}
    // Which buttons of a group show selected may have changed.
    virtual void selectionChanged(const std::string& /*group*/) {}
    // A router was defined (or its link came or went), a crosspoint changed, or a source
    // got a name. A route to source 0 is one no longer known: a linked router that came
    // back did not report the destination.
    virtual void routerChanged(int /*device*/) {}
    virtual void routed(int /*device*/, int /*destination*/, int /*source*/) {}
    virtual void sourceNamed(int /*device*/, int /*source*/, const std::string& /*name*/) {}
    virtual void destinationNamed(int /*device*/, int /*destination*/,
                                  const std::string& /*name*/) {}
    // A destination's lock was taken, let go of or broken (Routers::lockHolder has it).
    virtual void lockChanged(int /*device*/, int /*destination*/) {}
    // An instance registered for revertives, or dropped registrations ("RR", "RU", "AS").
    virtual void registrationsChanged(int /*instance*/) {}
    // A salvo was defined or its takes changed, was deleted, or the salvos' order changed;
    // or a firing of one began or is over.
    virtual void salvoDefined(const std::string& /*name*/) {}
    virtual void salvoDeleted(const std::string& /*name*/) {}
    virtual void salvosReordered() {}
    virtual void salvoFired(const SalvoFiring& /*firing*/) {}
    // A destination was marked always arm or no longer (TakePreferences has it), or a
    // position's take mode changed.
    virtual void alwaysArmChanged(int /*device*/, int /*destination*/) {}
    virtual void takeModeChanged(const std::string& /*position*/) {}
    // Someone did something to the studio (Studio::acted), done or refused.
    virtual void acted(const Act& /*act*/) {}
};

struct StudioState {
    explicit StudioState(Transcript& out) : transcript(out), shownReply(ledger.keep("shown")) {}

    Transcript& transcript;
    std::unordered_map<std::string, std::unique_ptr<ComponentModule>> modules;
    Instances instances;
    Routers routers;
    Salvos salvos;
    TakePreferences preferences;
    Databases databases;
    Timers timers;
    DestinationGroups groups;
    zarn_reply_ledger ledger;
    // The reply to "PS": the host's own, never to come back.
    void* shownReply;
    std::deque<Delivery> deliveries;
    // Where a relative layout path starts (the scenario's folder).
    std::string folder = ".";
    // Every layout read, by its path: read once, and shared by every panel that shows it.
    std::unordered_map<std::string, std::shared_ptr<const Layout>> layouts;
    // What went wrong inside a call that the action calling it must fail with, such as a
    // layout that cannot be read; no Error when nothing did.
    Error error;
    // Told of every change; not owned.
    std::vector<StudioObserver*> observers;
    // The links of routers that are real routers; not owned, null for none.
    RouterLinks* links = nullptr;

    // Tells every observer: notify([&](StudioObserver& o) { o.routerChanged(1); }).
    template <typename Call> void notify(const Call& call) {
        for (StudioObserver* observer : observers) {
            call(*observer);
        }
    }
};

// Queues a revertive of (device, index) with `text` for the instance.
void postRevertive(StudioState& studio, int instance, int device, int index,
                   const std::string& text);
// Queues the instance's take of `source` to `destination` of the device.
void postTake(StudioState& studio, int instance, int device, int destination, int source);
// Queues the instance's notification ("HN") for the parent's rules, after what its group
// did with it (`answered`: the group passed it on or knew it).
void postNotification(StudioState& studio, int instance, const std::string& message, bool answered);
// Queues a parent command for every member of the group, in placement order.
void postToGroup(StudioState& studio, const std::string& group, const std::string& text);

} // namespace zarn::host
