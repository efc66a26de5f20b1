/*
 * Turns what router links report into changes to the studio's state. On link up the router is
 * resized and its monitoring count set; on link away every waiting salvo take on that device is
 * failed. Reported names, routes and locks are applied only where they differ from what Routers
 * holds, and each change goes through Studio's own methods, which tell observers. Entries the
 * studio refuses are counted and reported once through linkProblem, which writes only to the
 * transcript.
 */
#include "studio/link_reports.h"

#include "studio/studio.h"

namespace zarn::host {

// Resizing comes before setMonitoring because resize lowers monitoring to the new destination
// count. setMonitoring then clamps the reported count again, so a monitoring value above the size
// cannot survive. Observers hear routerChanged last, after both have taken effect.
void LinkReports::linkUp(int device, const std::string& what, RouterSize size, int monitoring) {
    Routers& routers = studio_.state_.routers;
    std::string sized;
    // An unchanged size leaves `sized` empty, so the transcript line ends with `what`.
    if (routers.size(device) != size) {
        sized = "; the router is " + size.text();
        // resize gives the total erased across crosspoints, source names, destination names and
        // lock holders. For example, 2 routes and 1 name beyond the new size read as "3 routes and
        // names".
        if (const std::size_t forgotten = routers.resize(device, size); forgotten != 0) {
            sized += ", and " + std::to_string(forgotten) + " routes and names beyond it are gone";
        }
    }
    routers.setMonitoring(device, monitoring);
    studio_.state_.transcript.note(where(device) + ": up, " + what + sized);
    studio_.state_.notify([&](StudioObserver& observer) { observer.routerChanged(device); });
}

// Routes, names and locks are left as they were. Only the transcript and waiting salvos change
// here.
void LinkReports::linkAway(int device, const std::string& why) {
    studio_.state_.transcript.warning("", where(device) + ": away, " + why +
                                              " (the tallies keep what they showed, marked stale)");
    // A salvo's takes that wait for this router wait in vain.
    Salvos& salvos = studio_.state_.salvos;
    for (int id : salvos.firingIds()) {
        // fail gives the firings that end because their take on this device can no longer arrive,
        // and each is handed to salvoOver.
        for (const SalvoFiring& over : salvos.fail(id, device, "the link went away: " + why)) {
            studio_.salvoOver(over);
        }
    }
    studio_.state_.notify([&](StudioObserver& observer) { observer.routerChanged(device); });
}

void LinkReports::reportedNames(int device, const std::map<int, std::string>& names) {
    takeNames(device, names, true);
}

// A name equal to the one already held is skipped, so a repeated report changes nothing. Any other
// name goes through the studio, which gives an Error when it refuses.
void LinkReports::takeNames(int device, const std::map<int, std::string>& names, bool sources) {
    const Routers& routers = studio_.state_.routers;
    std::size_t refused = 0;
    std::string first;
    for (const auto& [number, name] : names) {
        const std::string* held =
            sources ? routers.sourceName(device, number) : routers.destinationName(device, number);
        if (held != nullptr && *held == name) {
            continue;
        }
        if (const Error why = sources ? studio_.nameSource(device, number, name)
                                      : studio_.nameDestination(device, number, name)) {
            // The post-increment keeps only the first refusal's text. With three refusals,
            // `refused` ends at 3 and `first` holds the text of the first.
            first = refused++ == 0 ? why.what() : first;
        }
    }
    if (refused != 0) {
        linkProblem(device, "the router reported " + std::to_string(refused) +
                                (sources ? " source" : " destination") +
                                " names the studio cannot take, passed over (the first: " + first +
                                ")");
    }
}

// refusesRoute rejects an undefined device and any destination or source outside the router's
// size.
void LinkReports::reportedRoutes(int device, const std::map<int, int>& routes) {
    const Routers& routers = studio_.state_.routers;
    std::size_t refused = 0;
    std::string first;
    for (const auto& [destination, source] : routes) {
        if (const Error why = routers.refusesRoute(device, destination, source)) {
            first = refused++ == 0 ? why.what() : first;
        } else if (routers.routed(device, destination) != source) {
            studio_.routed(device, destination, source);
        }
    }
    if (refused != 0) {
        linkProblem(device, "the router reported " + std::to_string(refused) +
                                " routes beyond its size, passed over (the first: " + first + ")");
    }
}

// crosspoints returns a sorted copy, so unrouting while iterating it leaves the loop's map
// untouched. Unrouting first means the routes that follow are compared against the reduced state.
void LinkReports::reportedAllRoutes(int device, const std::map<int, int>& routes) {
    // What the studio held that the router no longer reports is not shown as live.
    for (const auto& [destination, source] : studio_.state_.routers.crosspoints(device)) {
        if (routes.count(destination) == 0) {
            studio_.unrouted(device, destination);
        }
    }
    reportedRoutes(device, routes);
}

void LinkReports::reportedDestinationNames(int device, const std::map<int, std::string>& names) {
    takeNames(device, names, false);
}

// Destinations outside the router's current size are skipped. linkedLockHolders_ maps (device,
// destination) to the position that asked for a lock.
void LinkReports::reportedLocks(int device, const std::map<int, std::string>& holders) {
    const Routers& routers = studio_.state_.routers;
    const RouterSize size = routers.size(device);
    auto& asked = studio_.linkedLockHolders_;
    for (const auto& [destination, reported] : holders) {
        if (!size.hasDestination(destination)) {
            continue;
        }
        // The router holds this studio's locks as one; each belongs to the position that
        // asked for it, or stays with whoever of this studio held it already.
        const std::string* held = routers.lockHolder(device, destination);
        const auto request = asked.find({device, destination});
        std::string holder = reported;
        // When the router reports this studio and a position asked, the lock goes to that
        // position. Its request is kept, not erased.
        if (reported == Routers::here && request != asked.end()) {
            holder = request->second;
        } else if (reported == Routers::here && held != nullptr && Routers::ours(*held)) {
            holder = *held;
        } else if (request != asked.end()) {
            asked.erase(request);
        }
        // No held lock counts as the same as an empty holder. For example, reported "" with
        // nothing held calls no setLock. If the router reports Routers::here, no position asked,
        // and nothing of ours was held, the holder is Routers::here itself.
        const bool same = held != nullptr ? *held == holder : holder.empty();
        if (!same) {
            studio_.setLock(device, destination, holder);
        }
    }
}

void LinkReports::linkProblem(int device, const std::string& what) {
    // A problem changes nothing the page shows: only the transcript hears of it.
    studio_.state_.transcript.warning("", where(device) + ": " + what);
}

// Without links the text is just "router N", with no description in parentheses.
std::string LinkReports::where(int device) const {
    const RouterLinks* links = studio_.state_.links;
    return "router " + std::to_string(device) +
           (links != nullptr ? " (" + links->describe(device) + ")" : "");
}

} // namespace zarn::host
