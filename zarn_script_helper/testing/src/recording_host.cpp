/*
 * A test host that stands in for the parent of a component: the component's callback reaches
 * RecordingHost::callback, which logs each command, tracks device registrations, runs an optional
 * hook and answers from the table filled by answer(). Replies to reading commands are handed out
 * through ledger_ and must be given back, while other replies stay with the host; takeBack()
 * checks each returned pointer against that split. Every mismatch is stored as a breach text,
 * which verify() collects and the destructor can turn into test failures. askComponent drives the
 * opposite direction, sending a parent command to the component.
 */
#include <zarn_script_helper/testing/recording_host.h>

#include <zarn_script_helper/testing/component_driver.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

bool isReadingCommand(const std::string& command) {
    // rfind with position 0 matches only at the start, so "TG 5" counts as reading but "XTG 5"
    // does not.
    return command.rfind("TG ", 0) == 0 || command.rfind("XI ", 0) == 0 ||
           command.rfind("RN ", 0) == 0;
}

} // namespace

RecordingHost::~RecordingHost() {
    // Each breach becomes a separate non-fatal gtest failure, so the test keeps running and
    // reports all of them.
    if (reportOnDestruction_) {
        for (const std::string& breach : verify()) {
            ADD_FAILURE() << "recording host: " << breach;
        }
    }
}

void RecordingHost::answer(const std::string& command, std::optional<std::string> reply) {
    answers_[command] = std::move(reply);
}

std::vector<std::string> RecordingHost::commands() const {
    std::vector<std::string> texts;
    for (const Event& event : events_) {
        if (event.kind == zarn_kind_host_command) {
            texts.push_back(event.text);
        }
    }
    return texts;
}

std::vector<std::string> RecordingHost::verify() const {
    std::vector<std::string> found = breaches_;
    // Reply texts still held in ledger slot 0 are the reading replies the component never gave
    // back.
    for (const std::string& text : ledger_.outstanding(0)) {
        found.push_back("the reply \"" + text + "\" never came back");
    }
    // Example: two RN commands answered with null and one null give-back leave a count of 1 here.
    if (nullGiveBacksDue_ > 0) {
        found.push_back(std::to_string(nullGiveBacksDue_) +
                        " null reply(ies) to RN never came back");
    }
    return found;
}

void* RecordingHost::callback(void* data, int kind) {
    if (kind == zarn_kind_host_command) {
        if (data == nullptr) {
            breaches_.push_back("a null command text was sent");
            return nullptr;
        }
        // The text is copied into a std::string before logging, so the stored event does not
        // depend on the component's buffer.
        const std::string command(static_cast<const char*>(data));
        events_.push_back({kind, command});
        // Registrations are updated before the hook runs, so a hook calling route() already sees
        // this command's ranges.
        keepRegistration(command);
        if (hook_) {
            hook_(command);
        }
        return reply(command);
    }
    if (kind == zarn_kind_give_back) {
        takeBack(data);
        return nullptr;
    }
    breaches_.push_back("the component sent kind " + std::to_string(kind));
    return nullptr;
}

void RecordingHost::keepRegistration(const std::string& command) {
    int device = 0;
    int first = 0;
    int last = 0;
    char rest[8] = {};
    // A return of at least 3 makes the suffix optional; %7s leaves room for the terminator in the
    // 8-byte buffer. "RR 3 10 20" replaces device 3's ranges with 10-20, then "RR 3 30 40 'ADD'"
    // appends, giving "10-20,30-40".
    if (std::sscanf(command.c_str(), "RR %d %d %d %7s", &device, &first, &last, rest) >= 3) {
        std::vector<std::pair<int, int>>& ranges = registrations_[device];
        if (std::strcmp(rest, "'ADD'") != 0) {
            ranges.clear();
        }
        ranges.emplace_back(first, last);
    } else if (std::sscanf(command.c_str(), "RU %d", &device) == 1) {
        registrations_.erase(device);
    } else if (command == "AS") {
        registrations_.clear();
    }
}

std::string RecordingHost::registrations(int device) const {
    std::string text;
    const auto found = registrations_.find(device);
    if (found != registrations_.end()) {
        for (const auto& [first, last] : found->second) {
            text += (text.empty() ? "" : ",") + std::to_string(first) + "-" + std::to_string(last);
        }
    }
    return text;
}

bool RecordingHost::registered(int device, int index) const {
    const auto found = registrations_.find(device);
    if (found == registrations_.end()) {
        return false;
    }
    for (const auto& [first, last] : found->second) {
        if (first <= index && index <= last) {
            return true;
        }
    }
    return false;
}

bool RecordingHost::route(zarn_client_callback& component, int device, int index,
                          const std::string& text) {
    // Revertives go only to an index inside a registered range; the result tells the caller
    // whether one was sent.
    if (!registered(device, index)) {
        return false;
    }
    sendRevertive(component, device, index, text);
    return true;
}

void* RecordingHost::reply(const std::string& command) {
    const auto found = answers_.find(command);
    const bool reading = isReadingCommand(command);
    // A missing answer and an answer set to nullopt are treated alike; only an RN then owes a null
    // give-back.
    if (found == answers_.end() || !found->second) {
        if (reading && command.rfind("RN ", 0) == 0) {
            ++nullGiveBacksDue_;
        }
        return nullptr;
    }
    const std::string& text = *found->second;
    // Reading replies are handed out so that their return can be checked; any other reply is kept
    // and must not come back.
    return reading ? ledger_.handOut(0, text, text) : ledger_.keep(text);
}

void RecordingHost::takeBack(void* data) {
    const zarn_reply_ledger::taken taken = ledger_.takeBack(0, data);
    switch (taken.what) {
    case zarn_reply_ledger::back::null:
        events_.push_back({zarn_kind_give_back, "(null)"});
        // Each null give-back cancels one unanswered RN; a surplus is recorded as a breach.
        if (nullGiveBacksDue_ > 0) {
            --nullGiveBacksDue_;
        } else {
            breaches_.push_back("a null reply came back that no RN had been answered with");
        }
        return;
    case zarn_reply_ledger::back::freed:
        events_.push_back({zarn_kind_give_back, taken.label});
        return;
    case zarn_reply_ledger::back::kept:
        events_.push_back({zarn_kind_give_back, "(unknown)"});
        breaches_.push_back("a reply that the host keeps came back: \"" +
                            std::string(static_cast<const char*>(data)) + "\"");
        return;
    case zarn_reply_ledger::back::twice:
    case zarn_reply_ledger::back::unknown:
        events_.push_back({zarn_kind_give_back, "(unknown)"});
        breaches_.push_back("a pointer came back that the host never handed out (or that "
                            "came back before)");
        return;
    }
}

std::optional<std::string> askComponent(zarn_client_callback& component, const char* text) {
    // A null reply yields nullopt and nothing is given back; otherwise the text is copied before
    // the pointer is returned to the component.
    void* reply = component.callback(const_cast<char*>(text), zarn_kind_parent_command);
    if (reply == nullptr) {
        return std::nullopt;
    }
    std::string copy(static_cast<const char*>(reply));
    component.callback(reply, zarn_kind_give_back);
    return copy;
}
