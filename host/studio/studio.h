// The stand-in studio: the panel host that components run in, with its panels, routers,
// databases, timers and the parent that places and configures the components. This file
// holds the studio's actions and the lives of its instances; what a component's command
// does is the host command interpreter's (host_command_interpreter.h), what the parent
// says to destination buttons the destination groups' (destination_groups.h), and what
// scenarios read the view's (studio_view.h).
//
// Everything reaches a component only through its module's factory and its callback,
// with the records and command texts of the host link, so any component module runs here.
//
// Deliveries. What the host sends because of a command (the revertives of a poll, the
// "index" a group relays after "select=N") goes out in one of two orders:
//   - queued (the default): it waits until the component's call has returned, and goes
//     out before the action that caused it ends; no call into a component overlaps
//     another;
//   - nested: it goes out at once, inside the component's call that caused it (the
//     revertive inside "RP", the "index" inside "HN"), as a host may do.
// A component must behave the same either way.
#pragma once

#include "output/transcript.h"
#include "studio/router_link_interface.h"
#include "studio/studio_state.h"
#include "studio/studio_view.h"
#include "text/error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace zarn::host {

enum class DeliveryOrder { Queued, Nested };

// The parent's own rules for what its instances notify it of ("HN"), beside what the
// destination groups do: a scenario's "on ... notify" lines.
class NotificationRules {
public:
    virtual ~NotificationRules() = default;
    // The instance notified the parent of `message`: runs the rules that match it, in
    // the order they were written; gives where the first of them was written ("" when
    // none matched). Called from the studio's deliveries: what a rule's action sets off
    // goes out in the same loop, under the same bound as every delivery.
    virtual std::string answer(const std::string& instance, const std::string& message) = 0;
};

class LinkReports;

class Studio {
public:
    explicit Studio(Transcript& transcript, DeliveryOrder order = DeliveryOrder::Queued);
    // Destroys every instance still placed (see finish), then unloads the modules.
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // Each gives what went wrong, or no Error. A module name is loaded
    // once: no module is ever unloaded while an instance of it may live.
    Error loadModule(const std::string& name, const std::string& path);
    // The same for a module at hand (such as a component linked into the program).
    Error addModule(const std::string& name, std::unique_ptr<ComponentModule> module);
    // Places an instance of a loaded module with its own host object and instance path,
    // in a group or none (""). Its name is one line, not empty. A path holding "' '" is
    // refused: the "PS" command the component sends with it could not be read back.
    Error place(const std::string& instance, const std::string& module, const std::string& path,
                const std::string& group);

    // The parent sends a command; gives the reply (nothing for none).
    std::optional<std::string> send(const std::string& instance, const std::string& text);
    // The parent sends a command to every member of a group.
    void broadcast(const std::string& group, const std::string& text);
    // An operator event on a control of the instance's panel, such as "button=released".
    void controlEvent(const std::string& instance, const std::string& control,
                      const std::string& eventText);
    // A router device of the studio, with its name and size (see routers.h); a router
    // defined again takes the new name and size.
    void defineRouter(int device, const std::string& name, RouterSize size = {});
    // A source's name; every instance registered for a destination routed to it hears of
    // it, as a revertive with the new name. Gives why it cannot be (no such router, a
    // source beyond its size, a name too long).
    Error nameSource(int device, int source, const std::string& name);
    // A destination's name (no revertive: a destination's name is no tally). Gives why it
    // cannot be (no such router, a destination beyond its size, a name too long).
    Error nameDestination(int device, int destination, const std::string& name);
    // Whom the studio's actions act for while it lives: a lock holder's text, such as an
    // operator position's (positionHolder). Outside one, and after it, the studio acts for
    // itself (Routers::here). A component's take ("RT") acts for whomever the action that
    // set it off acts for, so an operator's source button takes as the operator's
    // position. Scopes nest; each gives back what was before it.
    class Acting {
    public:
        Acting(Studio& studio, std::string holder);
        ~Acting();
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;

    private:
        Studio& studio_;
        std::string before_;
    };
    // Whom the studio acts for now.
    const std::string& acting() const { return acting_; }

    // A route change by `who` (acting() when not given); every instance registered for
    // the destination hears of it. On a linked router it is a take, and the route changes
    // when the router reports it. Gives why it cannot be (no such router, a number beyond
    // its size, a destination someone else holds locked) or why the take could not be
    // sent.
    Error route(int device, int destination, int source, const std::string& who);
    Error route(int device, int destination, int source) {
        return route(device, destination, source, acting_);
    }
    // `who` (acting() when not given) takes a destination's lock, lets go of it or breaks
    // anyone's. Taking a lock someone else holds or letting go of someone else's is
    // refused; breaking one is said in the transcript with both holders. On a simulated
    // router it changes at once; on a linked router it is a request, and the lock changes
    // when the router reports it (a lock the router holds for this studio is held by the
    // position that asked for it). Gives why it cannot be.
    Error lock(int device, int destination, LockChange change, const std::string& who);
    Error lock(int device, int destination, LockChange change) {
        return lock(device, destination, change, acting_);
    }
    // Tells observers what someone did (for the record of who did what): the caller that
    // acted for them (a page's bridge, a router's server) says so once the action is done
    // or refused.
    void acted(const Act& act) {
        state_.notify([&](StudioObserver& observer) { observer.acted(act); });
    }
    // Lets go of every lock `who` holds on the simulated router (a client that went).
    void releaseLocks(int device, const std::string& who);
    // Adds takes to a salvo (see salvos.h); each must lie within its router. Gives why it
    // cannot be.
    Error defineSalvo(const std::string& name, const std::vector<SalvoTake>& takes);
    // Makes a salvo's takes these and no others (made if new); deletes one; moves one to
    // `place` (from 0) among the salvos. Gives why it cannot be; then nothing changed.
    Error replaceSalvo(const std::string& name, const std::vector<SalvoTake>& takes);
    Error deleteSalvo(const std::string& name);
    Error moveSalvo(const std::string& name, std::size_t place);
    // Marks a destination always arm, or takes the mark off; sets a position's take mode
    // (take_preferences.h). Gives why it cannot be (no such router or destination, no such
    // mode, too many positions).
    Error alwaysArm(int device, int destination, bool always);
    Error takeMode(const std::string& position, const std::string& mode);
    // Fires a salvo for acting(): every take at once, those of a linked router together. A
    // take that cannot be made (a destination another holds locked) fails at once; one sent to a
    // linked router is done when the router confirms it, and fails after salvoWait, or when its
    // link goes away. The firing is one transcript line when it ends, and observers hear of it as
    // it begins and ends. Gives why it cannot be fired (no such salvo, too many firings under way);
    // `id` is the firing's (Salvos::firing has it).
    Error fire(const std::string& name, int& id);
    static constexpr std::chrono::milliseconds salvoWait{5000};

    // The links to real routers, if any; not owned, null for none. The studio hears them
    // through linkEvents(), on its own thread.
    void useLinks(RouterLinks* links) { state_.links = links; }
    RouterLinks* links() { return state_.links; }
    RouterLinkEvents& linkEvents();
    void startTimer(const std::string& instance, int id);
    // Delivers up to `rounds` rounds of ticks to the running timers, and at most `maxTicks`
    // ticks in all; stops as soon as none runs, so that idle rounds cost nothing. Gives
    // whether it stopped at maxTicks with rounds and timers left.
    bool tick(int rounds, long long maxTicks);
    void destroy(const std::string& instance);
    // Destroys every instance and reports the replies they never gave back.
    void finish();

    Routers& routers() { return state_.routers; }
    Transcript& transcript() { return state_.transcript; }
    Databases& databases() { return state_.databases; }
    // Tells `observer` of every change from now on, until it is forgotten. Not owned.
    void observe(StudioObserver* observer) { state_.observers.push_back(observer); }
    void forget(StudioObserver* observer) {
        state_.observers.erase(
            std::remove(state_.observers.begin(), state_.observers.end(), observer),
            state_.observers.end());
    }
    // The parent's rules for notifications, not owned; null for none.
    void useRules(NotificationRules* rules) { rules_ = rules; }
    // Where relative layout paths start.
    void setFolder(const std::string& folder) { state_.folder = folder; }
    // What went wrong inside the last action's calls, such as a layout that cannot be
    // read (the action fails with it); empty when nothing did. Forgets it.
    Error takeError();

    // The studio works on the calling thread from now on (serve gives it a thread of its
    // own once the scenario has run): only there does it take calls from components.
    // The studio runs on this thread from now on: one of the host's own, not a module's.
    void moveToThisThread() {
        thread_ = std::this_thread::get_id();
        ++threadsAtStart_;
    }

    // What scenarios check; "the current action" starts with beginAction.
    void beginAction() { state_.instances.beginAction(); }
    StudioView view() const { return StudioView(state_); }
    const StudioState& state() const { return state_; }

private:
    class InstanceHost;
    friend class LinkReports;

    // A route that is so now (a simulated route, or one a linked router reported), and
    // what it sets off delivered.
    void routed(int device, int destination, int source);
    // A route no longer known (a linked router that came back does not report it): the
    // destination carries nothing, and its instances hear the empty revertive.
    void unrouted(int device, int destination);
    // The route set and its revertives queued; nothing delivered yet.
    void setRoute(int device, int destination, int source);
    // A route asked for (route without the delivery): gives why it cannot be.
    Error take(int device, int destination, int source, const std::string& who);
    // The lock set, observers told and the transcript too.
    void setLock(int device, int destination, const std::string& holder);
    // A firing over: its line, and observers told.
    void salvoOver(const SalvoFiring& firing);

    // The way in from every instance's host object.
    void* fromComponent(int instance, void* data, int kind);
    std::optional<std::string> parentCommand(Instance& instance, const std::string& text);
    void revertive(Instance& instance, int device, int index, const std::string& text);
    // Every call into a component goes through here: no exception gets past it.
    void* call(Instance& instance, void* data, int kind);
    // Sends what waits in the studio's deliveries; at the end of an action, watches.
    void drain();
    // Reports what components did that only the process shows (a call from another
    // thread, writing to the standard output or error, a fork); `what` names who, or "" for
    // the components called in the action.
    void watch(const std::string& what);
    std::string calledInAction() const;
    // Sends `deliveries` in order, counting them against the action's limit.
    void deliver(std::deque<Delivery>& deliveries);
    void destroy(Instance& instance);

    StudioState state_;
    DeliveryOrder order_;
    std::string acting_ = Routers::here;
    // The position that asked a linked router for each lock under way or held, by
    // (device, destination): the router holds them all as this studio's.
    std::map<std::pair<int, int>, std::string> linkedLockHolders_;
    // Calls into components under way, one inside the other.
    int depth_ = 0;
    // Deliveries in the current action.
    int delivered_ = 0;
    // The deliveries are being sent: what an action inside one of them sets off joins
    // that loop instead of starting one of its own, so that a chain of them (a rule that
    // sets itself off) is a long loop under the action's bound, never a deep recursion.
    bool draining_ = false;
    // Where the last rule of the parent that answered a notification was written.
    std::string lastRule_;
    std::unique_ptr<LinkReports> linkEvents_;
    NotificationRules* rules_ = nullptr;
    // The studio's thread, on which alone it takes calls from components; calls from
    // others, noted by the host objects.
    std::atomic<std::thread::id> thread_;
    std::atomic<int> foreignCalls_{0};
    int threadsAtStart_; // the process's threads when the studio was made
    std::atomic<int> foreignInstance_{0};
    std::atomic<int> foreignKind_{0};
};

} // namespace zarn::host
