/*
 * Hands out heap copies of reply text, each keyed by its address together with the instance and
 * command it answered. A copy is freed when its instance gives it back, when collectOutstanding
 * clears that instance, or when the ledger is destroyed. Kept texts are never freed before the
 * destructor.
 */
#include "studio/reply_ledger.h"

#include <cstring>

namespace zarn::host {

ReplyLedger::~ReplyLedger() {
    for (auto& [reply, out] : out_) {
        delete[] static_cast<const char*>(reply);
    }
}

char* ReplyLedger::handOut(int instance, const std::string& command, const std::string& text) {
    char* reply = new char[text.size() + 1];
    // The copy includes the terminating NUL, which is why size() + 1 bytes are allocated.
    std::memcpy(reply, text.c_str(), text.size() + 1);
    out_.emplace(reply, Out{instance, command});
    return reply;
}

void* ReplyLedger::keep(const std::string& text) {
    // Each text sits behind its own unique_ptr, so its data address survives the vector growing.
    kept_.push_back(std::make_unique<std::string>(text));
    return kept_.back()->data();
}

ReplyLedger::Back ReplyLedger::takeBack(int instance, void* reply, std::string& command) {
    if (reply == nullptr) {
        return Back::Null;
    }
    const auto found = out_.find(reply);
    // A pointer that is out with a different instance is neither freed nor forgotten. It falls
    // through to the kept search and then counts as Unknown.
    if (found != out_.end() && found->second.instance == instance) {
        command = found->second.command;
        delete[] static_cast<char*>(reply);
        out_.erase(found);
        return Back::Freed;
    }
    for (const auto& text : kept_) {
        if (text->data() == reply) {
            return Back::Kept;
        }
    }
    return Back::Unknown;
}

std::vector<std::string> ReplyLedger::collectOutstanding(int instance) {
    std::vector<std::string> commands;
    for (auto it = out_.begin(); it != out_.end();) {
        if (it->second.instance == instance) {
            commands.push_back(it->second.command);
            delete[] static_cast<const char*>(it->first);
            it = out_.erase(it);
        } else {
            ++it;
        }
    }
    return commands;
}

} // namespace zarn::host
