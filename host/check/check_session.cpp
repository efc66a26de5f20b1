/*
 * Plays the host against one component module and records every breach of the host contract it
 * sees, by kind. Each instance is made through the module's factory and, unless told otherwise,
 * gets a Link host object. A Link passes a component's call on to fromComponent only when it comes
 * on the session's thread while depth_ shows a call into a component under way. fromComponent
 * parses each command, answers it from the instance's records or the reply ledger, and queues what
 * it sets off as Deliveries. These go out in drain once the outermost call returns, or at once
 * inside the call when order is Nested.
 */
#include "check/check_session.h"

#include "text/host_command.h"
#include "text/layout.h"

#include <zarn_script_helper/record_builders.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace zarn::host {

namespace {

// Deliveries one message may set off, and how deep they may nest, before the host stops
// them: a component that answers every message with another must not take the host down.
constexpr int maxDeliveries = 10000;
constexpr int maxNesting = 32;
// A poll answers this many destinations at the most.
constexpr long long maxPolled = 64;

// The host object of one instance. Every entry notes its thread: a call from another
// thread than the session's (which is the one that calls the component), or one on that
// thread while no call into the component is under way, is written down in the shared
// notes and answered with nothing, the session's records untouched. A
// host object outlives its session (see CheckSession's destructor), so that a thread the
// component left running finds it still there.
class Link : public zarn_client_callback {
public:
    Link(CheckSession& session, int instance, InFlight& notes)
        : session_(&session), instance_(instance), notes_(notes),
          thread_(std::this_thread::get_id()) {}
    // The thread is checked first, so a call from another thread never touches the session. Only
    // the first stray call is described in foreignCall, since fetch_add returns 0 just once; later
    // stray calls only raise the count.
    void* callback(void* data, int kind) override {
        if (std::this_thread::get_id() != thread_) {
            if (notes_.foreignCalls.fetch_add(1) == 0) {
                const char* text =
                    kind == zarn_kind_host_command && data != nullptr ? "a command" : "kind";
                std::snprintf(notes_.foreignCall, sizeof notes_.foreignCall,
                              "%s (kind %d) from a thread of its own", text, kind);
            }
            return nullptr;
        }
        CheckSession* session = session_.load();
        if (session == nullptr || !session->inCall()) {
            // On the host's thread, but while no call into the component is under way: a
            // signal handler's, a timer's, a static destructor's after its last instance.
            if (notes_.foreignCalls.fetch_add(1) == 0) {
                std::snprintf(notes_.foreignCall, sizeof notes_.foreignCall,
                              "kind %d while no call into it was under way%s", kind,
                              session == nullptr ? " (after its instance was destroyed)" : "");
            }
            return nullptr;
        }
        return session->fromComponent(instance_, data, kind);
    }
    void sessionGone() { session_ = nullptr; }

private:
    // Atomic, since a thread the component left running may read it while the session's destructor
    // clears it.
    std::atomic<CheckSession*> session_;
    int instance_;
    InFlight& notes_;
    std::thread::id thread_;
};

// The host objects of sessions that ended, kept for the life of the test's process.
std::vector<std::unique_ptr<zarn_client_callback>>& graveyard() {
    // Never emptied, so every Link moved here stays alive until the process ends. A late call then
    // reaches a Link whose session is null.
    static std::vector<std::unique_ptr<zarn_client_callback>> kept;
    return kept;
}

// Texts over 120 characters are shortened for reports: 500 characters give the first 120 followed
// by "... (500 characters)".
std::string cut(const std::string& text) {
    return text.size() <= 120
               ? text
               : text.substr(0, 120) + "... (" + std::to_string(text.size()) + " characters)";
}

} // namespace

CheckSession::CheckSession(const ComponentModule& module, InFlight& inFlight)
    : module_(module), inFlight_(inFlight) {}

CheckSession::~CheckSession() {
    // Components are destroyed first, while their Links still point here, so commands a destructor
    // sends, such as AS, are still taken. Only after that are the Links cut loose and moved to the
    // graveyard.
    destroyAll();
    for (auto& instance : instances_) {
        if (instance->host != nullptr) {
            static_cast<Link*>(instance->host.get())->sessionGone();
            graveyard().push_back(std::move(instance->host));
        }
    }
}

int CheckSession::create(const char* path, bool withHost) {
    // The id is the instance's index and is fixed before the factory runs, so the Link finds this
    // instance when the component calls back from inside the factory. An instance whose factory
    // gave nothing keeps its slot, so later ids still count up.
    const int id = static_cast<int>(instances_.size());
    instances_.push_back(std::make_unique<Instance>());
    Instance& made = *instances_.back();
    if (withHost) {
        made.host = std::make_unique<Link>(*this, id, inFlight_);
    }
    // enter returns the notes as they were, and leave gets them back once the call is over.
    const InFlight before = inFlight_.enter(InFlight::factory, path != nullptr ? path : "null");
    // Raising depth_ lets the Link accept commands sent from inside the factory, and holds back
    // drain until the factory returns.
    ++depth_;
    const std::string at = "the factory let an exception out for the path \"" +
                           cut(path != nullptr ? path : "(null)") + "\"";
    try {
        made.component = module_.create(made.host.get(), path);
    } catch (const std::exception& error) {
        factoryFailure_ = at + ": " + error.what();
    } catch (int number) {
        factoryFailure_ = at + " (the int " + std::to_string(number) + ")";
    } catch (const char* text) {
        factoryFailure_ = at + " (the text \"" + cut(text != nullptr ? text : "") + "\")";
    } catch (...) {
        factoryFailure_ = at + " (not a std::exception)";
    }
    if (!factoryFailure_.empty()) {
        breach("exceptions", factoryFailure_);
    }
    --depth_;
    inFlight_.leave(before);
    // Deliveries queued by commands the factory sent go out now that depth_ is back to zero.
    drain();
    return made.component != nullptr ? id : -1;
}

void CheckSession::destroy(int id) {
    Instance& target = instance(id);
    // An instance already destroyed, or one the factory never made, is left alone, so destroyAll
    // after destroy does not delete anything twice.
    if (target.component == nullptr) {
        return;
    }
    const InFlight before = inFlight_.enter(InFlight::destructor, "");
    ++depth_;
    try {
        delete target.component;
    } catch (...) {
        breach("exceptions", "the destructor let an exception out");
    }
    --depth_;
    inFlight_.leave(before);
    target.component = nullptr;
    // Checked after the destructor has run, because the destructor may still give replies back;
    // any reading reply the ledger still holds for this instance is then a breach.
    for (const std::string& command : outstanding(id)) {
        breach("replies", "the reply to \"" + cut(command) + "\" never came back");
    }
    // The whole queue is dropped, deliveries for other instances included.
    deliveries_.clear();
}

void CheckSession::destroyAll() {
    for (std::size_t id = 0; id < instances_.size(); ++id) {
        destroy(static_cast<int>(id));
    }
}

// An exception the component lets out is written down, and the result is then null. call does not
// drain; each message method below drains after its own calls.
void* CheckSession::call(int id, void* data, int kind, const std::string& what) {
    Instance& target = instance(id);
    if (target.component == nullptr) {
        return nullptr;
    }
    const InFlight before = inFlight_.enter(kind, what.c_str());
    ++depth_;
    void* result = nullptr;
    try {
        result = target.component->callback(data, kind);
    } catch (const std::exception& error) {
        breach("exceptions", "callback let an exception out (kind " + std::to_string(kind) + ", " +
                                 cut(what) + "): " + error.what());
    } catch (...) {
        breach("exceptions", "callback let an exception out (kind " + std::to_string(kind) + ", " +
                                 cut(what) + ")");
    }
    --depth_;
    inFlight_.leave(before);
    return result;
}

std::optional<std::string> CheckSession::parent(int id, const char* text) {
    void* reply = call(id, const_cast<char*>(text), zarn_kind_parent_command,
                       "the parent command \"" + cut(text != nullptr ? text : "(null)") + "\"");
    std::optional<std::string> copy;
    // A null reply is recorded as no reply. A non-null reply is read as a NUL-terminated text
    // before it is handed back with the give-back kind.
    if (reply != nullptr) {
        // The reply is the component's buffer: read it, then give it back, once.
        copy = std::string(static_cast<const char*>(reply));
        call(id, reply, zarn_kind_give_back, "the give-back of its reply");
    }
    if (keepRecords) {
        instance(id).replies.push_back(copy);
    }
    drain();
    return copy;
}

void CheckSession::revertive(int id, int device, int index, const std::string& text) {
    // The record is a local object, so it lives only until this method returns.
    OwnedRevertive record(device, index, text);
    call(id, record.record(), zarn_kind_revertive,
         "a revertive of device " + std::to_string(device) + ", destination " +
             std::to_string(index) + ": " + cut(text));
    drain();
}

void CheckSession::controlEvent(int id, const char* panel, const char* control, const char* text) {
    OwnedControlEvent event(panel, control, text);
    call(id, event.record(), zarn_kind_control_event,
         std::string("an event of control ") + control + ": " + cut(text));
    drain();
}

void CheckSession::timer(int id, int timerId) {
    // The timer id travels as the pointer value itself, not as a pointer to it.
    call(id, reinterpret_cast<void*>(static_cast<std::intptr_t>(timerId)), zarn_kind_timer,
         "a tick of timer " + std::to_string(timerId));
    drain();
}

const std::vector<std::string>& CheckSession::breaches(const std::string& kind) const {
    // An unknown kind gets a static empty list, so the returned reference stays valid.
    static const std::vector<std::string> none;
    const auto found = breaches_.find(kind);
    return found != breaches_.end() ? found->second : none;
}

std::vector<std::string> CheckSession::outstanding(int id) const {
    return ledger_.outstanding(id);
}

void CheckSession::breach(const std::string& kind, const std::string& text) {
    std::vector<std::string>& seen = breaches_[kind];
    // At most 100 lines of each kind are kept, so a component that breaches in a loop cannot grow
    // the session without end.
    if (seen.size() < 100) {
        seen.push_back(text);
    }
}

void* CheckSession::fromComponent(int id, void* data, int kind) {
    if (kind == zarn_kind_host_command) {
        if (data == nullptr) {
            breach("commands", "a null command text");
            return nullptr;
        }
        const std::string text(static_cast<const char*>(data));
        // waiting marks where the deliveries set off by this command begin in the queue.
        const std::size_t waiting = deliveries_.size();
        void* reply = command(id, text);
        // Example: at depth 1 the component sends RP for destinations 1 to 4. The four revertives
        // that command queued are cut off the queue and delivered here, each as a call at depth 2.
        // Past maxNesting they stay queued for drain, and past maxDeliveries in one action they
        // are skipped.
        if (order == Order::Nested && depth_ <= maxNesting) {
            // What this command set off goes out now, inside the component's call.
            const std::deque<Delivery> setOff(deliveries_.begin() + static_cast<long>(waiting),
                                              deliveries_.end());
            deliveries_.resize(waiting);
            for (const Delivery& delivery : setOff) {
                if (++deliveredInAction_ <= maxDeliveries) {
                    deliver(delivery);
                }
            }
        }
        return reply;
    }
    if (kind == zarn_kind_give_back) {
        giveBack(id, data);
        return nullptr;
    }
    breach("kinds", "sent kind " + std::to_string(kind) + " to the host");
    return nullptr;
}

void* CheckSession::reading(int id, const std::string& text, const std::string& reply) {
    if (answers == Answers::Null) {
        return nullptr;
    }
    // Null hands out no buffer and makes no ledger entry. Empty hands out an empty text that the
    // ledger tracks like any other reply.
    const std::string& answer = answers == Answers::Empty ? std::string() : reply;
    return ledger_.handOut(id, text, answer);
}

void CheckSession::giveBack(int id, void* reply) {
    // Tells the ledger whether to hold buffers given back, so that a second give-back of the same
    // buffer is still recognised.
    ledger_.holdGivenBack(keepRecords);
    const zarn_reply_ledger::taken taken = ledger_.takeBack(id, reply);
    switch (taken.what) {
    case zarn_reply_ledger::back::freed:
    case zarn_reply_ledger::back::null: // "RN" gives its null reply back; nothing to do
        return;
    case zarn_reply_ledger::back::kept:
        breach("replies", "gave back the reply to PS, which stays the host's");
        return;
    case zarn_reply_ledger::back::twice:
        breach("replies", "gave back the reply to \"" + cut(taken.label) + "\" twice");
        return;
    case zarn_reply_ledger::back::unknown:
        breach("replies", "gave back a pointer that the host never handed it");
        return;
    }
}

void* CheckSession::command(int id, const std::string& text) {
    Instance& from = instance(id);
    if (keepRecords) {
        from.sent.push_back(text);
    }
    // A command sent after AS is still answered, only marked as a breach.
    if (from.detached) {
        breach("detach", "sent \"" + cut(text) + "\" after AS");
    }
    const ParsedHostCommand parsed = parseHostCommand(text);
    if (!parsed.command) {
        breach("commands",
               "sent \"" + cut(text) + "\", which no host reads: " + parsed.error.what());
        return nullptr;
    }
    const HostCommand& c = *parsed.command;
    const auto field = [&](std::size_t i) { return std::string(c.fields[i]); };
    // The reply to PS is shown_, which the ledger keeps as the host's own, so giving it back is
    // the kept breach in giveBack.
    if (c.word == "PS") {
        const Layout layout = loadLayout(field(1));
        from.controls.clear();
        for (const Control& control : layout.controls) {
            from.controls.push_back(control.id);
        }
        return shown_;
    }
    if (c.word == "TP") {
        // Field 0 is property=value. Example: "color=red" for panel p and control c stores (p, c,
        // color) as red. Without '=', the whole field is the property and its value is empty.
        const std::string assignment = field(0);
        const std::size_t equals = assignment.find('=');
        from.properties[{field(1), field(2), assignment.substr(0, equals)}] =
            equals == std::string::npos ? "" : assignment.substr(equals + 1);
        return nullptr;
    }
    if (c.word == "TG") {
        // Answers property=value, or property= when TP never set it.
        const auto found = from.properties.find({field(0), field(1), field(2)});
        return reading(id, text,
                       field(2) + "=" + (found != from.properties.end() ? found->second : ""));
    }
    if (c.word == "XI") {
        std::string list;
        for (const std::string& control : from.controls) {
            // Example: controls b1, b2 and x with prefix b give "b1,b2"; an empty prefix gives all
            // of them.
            if (control.compare(0, c.fields[1].size(), c.fields[1]) == 0) {
                list += (list.empty() ? "" : ",") + control;
            }
        }
        return reading(id, text, list);
    }
    if (c.word == "HN") {
        const std::string message = field(0);
        const std::string select = "select=";
        // Only a change of selection queues the parent's index command, so sending the same select
        // twice queues it once.
        if (message.compare(0, select.size(), select) == 0 &&
            message.substr(select.size()) != from.selection) {
            from.selection = message.substr(select.size());
            deliveries_.push_back({id, false, 0, 0, "index=" + from.selection});
        }
        return nullptr;
    }
    if (c.word == "RN") {
        // An entry for every index: "<index>,<index + 1>", which names destinations.
        const long long index = c.numbers[2];
        return reading(id, text, std::to_string(index) + "," + std::to_string(index + 1));
    }
    if (c.word == "RP") {
        const long long first = c.numbers[1];
        // Example: RP for device 1 from 10 to 200 covers 191 destinations, more than 64. last
        // becomes 73, so 64 revertives, SRC 10 to SRC 73, are queued.
        const long long last =
            c.numbers[2] - first + 1 > maxPolled ? first + maxPolled - 1 : c.numbers[2];
        for (long long destination = first; destination <= last; ++destination) {
            deliveries_.push_back({id, true, c.numbers[0], static_cast<int>(destination),
                                   "SRC " + std::to_string(destination)});
        }
        return nullptr;
    }
    if (c.word == "ET") {
        from.timers.erase(c.numbers[0]);
        return nullptr;
    }
    if (c.word == "AS") {
        from.detached = true;
        // Detaching forgets the instance's registrations and its started timers.
        from.registrations.clear();
        from.timers.clear();
        return nullptr;
    }
    keepRegistration(from, c);
    return nullptr;
}

void CheckSession::keepRegistration(Instance& from, const HostCommand& c) {
    if (c.word == "RR") {
        std::vector<std::pair<int, int>>& ranges = from.registrations[c.numbers[0]];
        // Without add, RR replaces the device's ranges; with add, the new range joins them.
        if (!c.add) {
            ranges.clear();
        }
        ranges.emplace_back(c.numbers[1], c.numbers[2]);
    } else if (c.word == "RU") {
        from.registrations.erase(c.numbers[0]);
    }
}

void CheckSession::drain() {
    // Calls nested inside a component's call leave the queue to the outermost caller, so queued
    // deliveries never start in the middle of a call.
    if (depth_ > 0) {
        return;
    }
    // Deliveries set off by a delivered call join the back of the queue and go out in this same
    // loop, first in, first out.
    while (!deliveries_.empty()) {
        if (++deliveredInAction_ > maxDeliveries) {
            deliveries_.clear();
            return;
        }
        const Delivery next = deliveries_.front();
        deliveries_.pop_front();
        deliver(next);
    }
    // The count covers one outermost action and goes back to zero once the queue runs dry.
    deliveredInAction_ = 0;
}

void CheckSession::deliver(const Delivery& delivery) {
    if (delivery.revertive) {
        OwnedRevertive record(delivery.device, delivery.index, delivery.text);
        call(delivery.instance, record.record(), zarn_kind_revertive,
             "a revertive answering RP " + std::to_string(delivery.device) + " " +
                 std::to_string(delivery.index));
        return;
    }
    void* reply = call(delivery.instance, const_cast<char*>(delivery.text.c_str()),
                       zarn_kind_parent_command, "the parent's \"" + delivery.text + "\"");
    // A reply to a parent command is handed back at once, as parent does; deliver itself never
    // drains.
    if (reply != nullptr) {
        call(delivery.instance, reply, zarn_kind_give_back, "the give-back of its reply");
    }
}

} // namespace zarn::host
