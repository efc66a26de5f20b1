/*
 * Runs the components of placed instances on the thread that built the Studio: it loads modules,
 * makes instances with their factories, and passes commands, control events, timers and revertives
 * into component callbacks through call(), which counts depth_ and catches exceptions. A component
 * calls back through its InstanceHost into fromComponent, where host commands are interpreted and
 * may queue deliveries in state_.deliveries. drain() sends the queue through deliver() and, once
 * depth_ is back at zero, resets the per-action counters and runs watch(), which reports
 * foreign-thread calls, stray output and forks the ProcessGuard saw. With DeliveryOrder::Nested a
 * command's deliveries go out inside the component's call, up to maxNesting deep; otherwise they
 * wait for the outer drain.
 */
#include "studio/studio.h"

#include "studio/link_reports.h"

#include "module/process_guard.h"
#include "module/process_tree.h"
#include "studio/host_command_interpreter.h"
#include "text/text_file.h"

#include <zarn_script_helper/record_builders.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <thread>

namespace zarn::host {

namespace {

// Deliveries one action may set off before the host calls it a loop.
constexpr int maxDeliveriesPerAction = 100000;
// Nested deliveries go no deeper than this; deeper ones wait their turn in the queue.
constexpr int maxNesting = 64;

// "device 1 index 17: " followed by the text, as the transcript shows a revertive.
std::string describeRevertive(int device, int index, const std::string& text) {
    return "device " + std::to_string(device) + " index " + std::to_string(index) + ": " + text;
}

} // namespace

// The host object of one instance: what the instance's component calls.
class Studio::InstanceHost : public zarn_client_callback {
public:
    InstanceHost(Studio& studio, int instance) : studio_(studio), instance_(instance) {}
    void* callback(void* data, int kind) override {
        // The studio's records are its thread's: a call from another thread is not taken,
        // only noted, and reported when the action ends.
        if (std::this_thread::get_id() != studio_.thread_) {
            // Only the first foreign call since the last watch records the instance and kind;
            // later ones only add to the count, which watch swaps back to zero.
            if (studio_.foreignCalls_.fetch_add(1) == 0) {
                studio_.foreignInstance_ = instance_;
                studio_.foreignKind_ = kind;
            }
            return nullptr;
        }
        return studio_.fromComponent(instance_, data, kind);
    }

private:
    Studio& studio_;
    int instance_;
};

// thread_ is the constructing thread, the one every component call must come from; threadsAtStart_
// is the baseline finish compares against.
Studio::Studio(Transcript& transcript, DeliveryOrder order)
    : state_(transcript), order_(order), linkEvents_(std::make_unique<LinkReports>(*this)),
      thread_(std::this_thread::get_id()), threadsAtStart_(runningThreads()) {}

Studio::~Studio() {
    finish();
}

RouterLinkEvents& Studio::linkEvents() {
    return *linkEvents_;
}

Error Studio::loadModule(const std::string& name, const std::string& path) {
    // The name is checked before loading, so a duplicate name never loads the library.
    if (state_.modules.count(name) != 0) {
        return Error("a module is loaded as \"" + name + "\" already");
    }
    std::unique_ptr<ComponentModule> module;
    const auto load = [&] { module = std::make_unique<ComponentModule>(path); };
    if (ProcessGuard* guard = ProcessGuard::current()) {
        // Its constructors run now: what they do is the module's.
        const ProcessGuard::Call loading("loading module " + name + " (" + path + ")");
        guard->loadWithin("module " + name + " (" + path + ")", load);
    } else {
        load();
    }
    // Reports what the module's constructors wrote or forked, named after the module rather than
    // after the instances called.
    watch("module " + name + ", as it loaded");
    return addModule(name, std::move(module));
}

Error Studio::addModule(const std::string& name, std::unique_ptr<ComponentModule> module) {
    if (state_.modules.count(name) != 0) {
        return Error("a module is loaded as \"" + name + "\" already");
    }
    // A module that failed to load gives its own error and is not kept.
    if (!module->loaded()) {
        return module->error();
    }
    state_.transcript.note("loaded module " + name + " from " + module->path());
    state_.modules[name] = std::move(module);
    return {};
}

Error Studio::place(const std::string& name, const std::string& moduleName, const std::string& path,
                    const std::string& group) {
    const auto module = state_.modules.find(moduleName);
    if (module == state_.modules.end()) {
        return Error("no module is loaded as \"" + moduleName + "\"");
    }
    // A name must be non-empty and hold no line break.
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos) {
        return Error("an instance's name is one line of one character or more, not \"" +
                     visible(name) + "\"");
    }
    if (state_.instances.find(name) != nullptr) {
        return Error("an instance \"" + name + "\" is placed already");
    }
    if (path.find("' '") != std::string::npos) {
        return Error("the path \"" + path + "\" holds ' ', which a PS command cannot carry");
    }
    // The instance and its host object exist before the factory runs, since the factory is handed
    // the host and may call it while creating.
    Instance& instance = state_.instances.add(name, moduleName, group);
    instance.host = std::make_unique<InstanceHost>(*this, instance.id);
    state_.transcript.note("placing " + name + " (" + moduleName + ", path \"" + path + "\")");
    try {
        const ProcessGuard::Call calling(name + ": the factory (path \"" + path + "\")");
        // depth_ is raised around the factory so a drain set off inside it does not end the
        // action; each catch lowers it again, since the decrement after create is skipped.
        ++depth_;
        instance.component = module->second->create(instance.host.get(), path.c_str());
        --depth_;
    } catch (const std::exception& error) {
        --depth_;
        state_.transcript.failure(name,
                                  std::string("the factory let an exception out: ") + error.what());
    } catch (int number) {
        --depth_;
        state_.transcript.failure(name, "the factory let an exception out (the int " +
                                            std::to_string(number) + ")");
    } catch (...) {
        --depth_;
        state_.transcript.failure(name, "the factory let an exception out");
    }
    state_.instances.called(instance);
    // A null component, including after an exception, retires the instance and fails the
    // placement; the group is joined only on success.
    if (instance.component == nullptr) {
        state_.instances.retire(instance);
        return Error("the factory of \"" + module->second->path() + "\" gave no component");
    }
    if (!group.empty()) {
        state_.groups.join(group, instance.id);
    }
    state_.notify([&](StudioObserver& observer) { observer.instanceChanged(instance.id); });
    // Sends what the factory's host commands queued.
    drain();
    return {};
}

std::optional<std::string> Studio::send(const std::string& name, const std::string& text) {
    Instance* instance = state_.instances.find(name);
    if (instance == nullptr) {
        // nullopt both for an unknown name and, through parentCommand, for a command with no
        // reply.
        return std::nullopt;
    }
    std::optional<std::string> reply = parentCommand(*instance, text);
    drain();
    return reply;
}

void Studio::broadcast(const std::string& group, const std::string& text) {
    postToGroup(state_, group, text);
    drain();
}

void Studio::controlEvent(const std::string& name, const std::string& control,
                          const std::string& eventText) {
    Instance* instance = state_.instances.find(name);
    if (instance == nullptr) {
        return;
    }
    // The event goes to the instance's first panel, or to panel "1" when it has none.
    const std::string panel =
        instance->panels.all().empty() ? "1" : instance->panels.all().front().id;
    state_.transcript.toComponent(instance->name, zarn_kind_control_event,
                                  "panel " + panel + " control " + control + ": " + eventText);
    OwnedControlEvent event(panel, control, eventText);
    call(*instance, event.record(), zarn_kind_control_event);
    drain();
}

void Studio::defineRouter(int device, const std::string& name, RouterSize size) {
    state_.routers.define(device, name, size);
    state_.notify([&](StudioObserver& observer) { observer.routerChanged(device); });
}

void Studio::startTimer(const std::string& name, int id) {
    if (const Instance* instance = state_.instances.find(name)) {
        state_.timers.start(instance->id, id);
        state_.transcript.note("timer " + std::to_string(id) + " of " + name + " started");
    }
}

bool Studio::tick(int rounds, long long maxTicks) {
    long long ticks = 0;
    for (int round = 0; round < rounds && state_.timers.any(); ++round) {
        // A copy, because the calls below may start or stop timers; a timer stopped earlier in the
        // round is skipped by the running check.
        const std::vector<Timers::Timer> running = state_.timers.all();
        for (const Timers::Timer& timer : running) {
            Instance* instance = state_.instances.alive(timer.instance);
            if (instance == nullptr || !state_.timers.running(timer.instance, timer.id)) {
                continue;
            }
            // ticks counts across every round and is compared before it grows: with maxTicks 2,
            // two ticks are delivered and the third returns true. A negative maxTicks never
            // matches, so nothing stops it but the rounds. true means the limit cut it short;
            // false means the rounds ran out or no timer runs.
            if (ticks++ == maxTicks) {
                return true;
            }
            state_.transcript.toComponent(instance->name, zarn_kind_timer,
                                          std::to_string(timer.id));
            // The timer's id is passed as the pointer's value itself, not pointed to.
            call(*instance, reinterpret_cast<void*>(static_cast<std::intptr_t>(timer.id)),
                 zarn_kind_timer);
            drain();
        }
    }
    return false;
}

void Studio::destroy(const std::string& name) {
    if (Instance* instance = state_.instances.find(name)) {
        destroy(*instance);
    }
}

void Studio::destroy(Instance& instance) {
    state_.transcript.note("destroying " + instance.name);
    state_.instances.called(instance);
    // Its host object takes the "AS" of the component's destruction.
    try {
        const ProcessGuard::Call calling(instance.name + ": its destructor");
        ++depth_;
        // depth_ is raised around the destructor like any other component call; a catch restores
        // it.
        delete instance.component;
        --depth_;
    } catch (...) {
        --depth_;
        state_.transcript.failure(instance.name, "its destructor let an exception out");
    }
    // Retired, the instance is not alive, so fromComponent reports any later call instead of using
    // it.
    instance.component = nullptr;
    state_.instances.retire(instance);
    // Each command whose reply never came back before destruction is reported.
    for (const std::string& command : state_.ledger.collectOutstanding(instance.id)) {
        state_.transcript.failure(instance.name,
                                  "the reply to \"" + command + "\" never came back");
    }
    state_.routers.unregisterAll(instance.id);
    state_.timers.stopAll(instance.id);
    state_.groups.leave(instance.group, instance.id);
    state_.notify([&](StudioObserver& observer) { observer.instanceGone(instance.id); });
}

void Studio::finish() {
    for (const auto& instance : state_.instances.all()) {
        if (instance->alive) {
            destroy(*instance);
        }
    }
    // Nothing still queued can reach an instance, since none is alive.
    state_.deliveries.clear();
    // The modules go while their instances' host objects are still here: a static
    // destructor of a module that calls the host it kept finds it, and is reported. But
    // not from under a thread that one of them left running: then they stay loaded until
    // the process ends.
    if (const int threads = runningThreads(); threads > threadsAtStart_ && threadsAtStart_ > 0) {
        if (!state_.modules.empty()) {
            state_.transcript.warning("", std::to_string(threads - threadsAtStart_) +
                                              " thread(s) started during the run still run, so "
                                              "no module is unloaded under them");
        }
        // Held for the life of the process, never unloaded.
        static auto* const kept = new std::vector<std::unique_ptr<ComponentModule>>();
        for (auto& [name, module] : state_.modules) {
            // Moved out, the entries of state_.modules are empty, so the reset loop below does
            // nothing to them.
            kept->push_back(std::move(module));
        }
    }
    for (auto& [name, module] : state_.modules) {
        // A ProcessGuard::Call names the unload only while a guard exists.
        const std::optional<ProcessGuard::Call> unloading =
            ProcessGuard::current() != nullptr
                ? std::optional<ProcessGuard::Call>(std::in_place, "unloading module " + name)
                : std::nullopt;
        module.reset();
    }
    state_.modules.clear();
    watch("");
}

Error Studio::takeError() {
    // Gives the pending error and leaves an empty one in its place.
    return std::exchange(state_.error, Error());
}

void* Studio::fromComponent(int id, void* data, int kind) {
    // A retired instance is still found by id, so a late caller is reported by name.
    Instance& instance = state_.instances.at(id);
    Transcript& transcript = state_.transcript;
    if (!instance.alive) {
        // Its component is gone: what calls is a static destructor, an atexit handler or a
        // thread of its module's that kept the host object.
        transcript.failure(instance.name, "called the host (kind " + std::to_string(kind) +
                                              ") after it was destroyed, from a static "
                                              "destructor, an atexit handler or a thread "
                                              "of module " +
                                              instance.module);
        return nullptr;
    }
    if (kind == zarn_kind_host_command) {
        if (data == nullptr) {
            transcript.warning(instance.name, "sent a null command text");
            return nullptr;
        }
        // The queue's length before the command: whatever lies past it afterwards is what this
        // command set off.
        const std::size_t waiting = state_.deliveries.size();
        void* reply = interpretCommand(state_, instance, static_cast<const char*>(data));
        // Beyond maxNesting, or in the other order, the new deliveries stay queued for the outer
        // drain.
        if (order_ == DeliveryOrder::Nested && depth_ <= maxNesting) {
            // What this command set off goes out now, inside the component's call.
            std::deque<Delivery> setOff(state_.deliveries.begin() + waiting,
                                        state_.deliveries.end());
            // Truncates the queue back to what waited before, the rest now being in setOff.
            state_.deliveries.resize(waiting);
            deliver(setOff);
        }
        // The interpreter's reply goes back to the component as it is.
        return reply;
    }
    if (kind == zarn_kind_give_back) {
        // The component hands back something the host gave it.
        takeBack(state_, instance, data);
        return nullptr;
    }
    transcript.failure(instance.name, "sent kind " + std::to_string(kind) +
                                          ", which a component never sends to its host");
    return nullptr;
}

std::optional<std::string> Studio::parentCommand(Instance& instance, const std::string& text) {
    state_.transcript.toComponent(instance.name, zarn_kind_parent_command, text);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) {
        // A "key=value" text is stored in the instance's properties before the component sees it;
        // text before the first '=' is the key.
        instance.properties[text.substr(0, equals)] = text.substr(equals + 1);
        if (!instance.group.empty()) {
            state_.notify(
                [&](StudioObserver& observer) { observer.selectionChanged(instance.group); });
        }
    }
    void* reply = call(instance, const_cast<char*>(text.c_str()), zarn_kind_parent_command);
    if (reply == nullptr) {
        return std::nullopt;
    }
    // The reply is copied before the give-back call hands its pointer back to the component.
    std::string copy(static_cast<const char*>(reply));
    state_.transcript.reply(instance.name, copy);
    state_.transcript.toComponent(instance.name, zarn_kind_give_back, "its reply");
    call(instance, reply, zarn_kind_give_back);
    return copy;
}

void Studio::revertive(Instance& instance, int device, int index, const std::string& text) {
    // The description is built only when the transcript shows it.
    if (state_.transcript.shows()) {
        state_.transcript.toComponent(instance.name, zarn_kind_revertive,
                                      describeRevertive(device, index, text));
    }
    OwnedRevertive record(device, index, text);
    call(instance, record.record(), zarn_kind_revertive);
}

void* Studio::call(Instance& instance, void* data, int kind) {
    state_.instances.called(instance);
    ++depth_;
    void* result = nullptr;
    try {
        // A ProcessGuard::Call names the callback only while a guard exists.
        const std::optional<ProcessGuard::Call> calling =
            ProcessGuard::current() != nullptr
                ? std::optional<ProcessGuard::Call>(
                      std::in_place, instance.name + ": callback, kind " + std::to_string(kind))
                : std::nullopt;
        result = instance.component->callback(data, kind);
    } catch (...) {
        state_.transcript.failure(instance.name, "let an exception out of callback (kind " +
                                                     std::to_string(kind) + ")");
    }
    --depth_;
    return result;
}

void Studio::drain() {
    // A drain from inside a delivery returns at once; the outer loop works on the same
    // state_.deliveries, so it sends what was queued.
    if (draining_) {
        return; // the loop under way sends what waits
    }
    draining_ = true;
    deliver(state_.deliveries);
    draining_ = false;
    // At depth 0 no component call is under way, so the whole action, nested deliveries included,
    // is over.
    if (depth_ == 0) {
        // The action is over: the next one starts counting afresh.
        delivered_ = 0;
        lastRule_.clear();
        watch("");
    }
}

void Studio::watch(const std::string& what) {
    // exchange both reads the count and resets it for the next action.
    if (const int calls = foreignCalls_.exchange(0); calls != 0) {
        const Instance& from = state_.instances.at(foreignInstance_);
        state_.transcript.failure(
            from.name, "called the host from a thread of its own (kind " +
                           std::to_string(foreignKind_.load()) + ", " + std::to_string(calls) +
                           (calls == 1 ? " call" : " calls") +
                           "), which was not taken: a component calls the host only inside the "
                           "host's call, on its thread");
    }
    ProcessGuard* guard = ProcessGuard::current();
    if (guard == nullptr) {
        return;
    }
    // With no name given, the culprit is put as the instances called during the action.
    const std::string who = what.empty() ? calledInAction() : what;
    if (const std::string stray = guard->takeStrayOutput(); !stray.empty()) {
        // Only the first 200 characters are quoted, followed by "..." when there were more.
        state_.transcript.failure("", who +
                                          " wrote to the standard output or error, which a "
                                          "component never does (its one way out is the "
                                          "debug output): \"" +
                                          visible(stray.substr(0, 200)) +
                                          (stray.size() > 200 ? "...\"" : "\""));
    }
    if (const std::string forks = guard->takeForks(); !forks.empty()) {
        state_.transcript.failure("", "a component made " + forks +
                                          ": a component inside a panel host makes no process, "
                                          "and it was ended at once");
    }
}

std::string Studio::calledInAction() const {
    std::string names;
    for (const std::string& name : view().calledDuringAction()) {
        names += (names.empty() ? "" : ", ") + name;
    }
    // "a component (of A, B)" names the instances called; plain "a component" when none were.
    return names.empty() ? std::string("a component") : "a component (of " + names + ")";
}

void Studio::deliver(std::deque<Delivery>& deliveries) {
    while (!deliveries.empty()) {
        // delivered_ counts across nested deliver calls of one action; past the limit both the
        // list in hand and the shared queue are emptied.
        if (++delivered_ > maxDeliveriesPerAction) {
            state_.transcript.failure(
                "", "more than " + std::to_string(maxDeliveriesPerAction) +
                        " deliveries from one action: the rest are dropped" +
                        (lastRule_.empty() ? std::string()
                                           : " (the last rule to answer a notification, at " +
                                                 lastRule_ + ", may set itself off)"));
            deliveries.clear();
            state_.deliveries.clear();
            return;
        }
        // Copied because it is popped before it is handled, and handling may change the queue.
        const Delivery next = deliveries.front();
        deliveries.pop_front();
        Instance* instance = state_.instances.alive(next.instance);
        // A delivery to a retired instance is dropped without a word.
        if (instance == nullptr) {
            continue;
        }
        if (next.kind == Delivery::Kind::Revertive) {
            revertive(*instance, next.device, next.index, next.text);
        } else if (next.kind == Delivery::Kind::Take) {
            // The component's take: as a route of a scenario, and what it cannot do changes
            // nothing and is said.
            if (const Error why = take(next.device, next.index, next.source, acting_)) {
                state_.transcript.warning(instance->name, "RT " + std::to_string(next.device) +
                                                              " " + std::to_string(next.index) +
                                                              " " + std::to_string(next.source) +
                                                              " is not taken: " + why.what());
            }
        } else if (next.kind == Delivery::Kind::Notification) {
            const std::string rule =
                rules_ != nullptr ? rules_->answer(instance->name, next.text) : std::string();
            if (!rule.empty()) {
                // The last rule that answered is kept so that the loop message can name it.
                lastRule_ = rule;
            }
            // The note is written only when no rule answered and the delivery's source field is 0.
            if (rule.empty() && next.source == 0) {
                state_.transcript.note("nothing answers HN '" + next.text + "' from " +
                                       instance->name +
                                       ": no group passes it on, no rule "
                                       "of the parent matches it");
            }
        } else {
            // Any other kind is a parent command; its reply is not used.
            parentCommand(*instance, next.text);
        }
    }
}

} // namespace zarn::host
