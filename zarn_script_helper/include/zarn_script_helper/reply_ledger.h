// The host's side of the reply contract (zarn_client_callback.h): every reply buffer a
// host hands to a component, and what became of it. Any host keeps one: zarn-host's
// studio, zarn-host check, and the recording host of component unit tests.
//
// A reply to a reading command ("TG", "XI", "RN") is an array of the host's that the
// component gives back with kind 5, exactly once; handOut makes it and takeBack frees it.
// A reply to any other command ("PS") stays the host's and must never come back: keep
// holds it for as long as the ledger lives.
//
// Header only, on the standard library alone, so that a host of any kind can use it. Not
// thread-safe: a host calls it on the thread its components run on.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class zarn_reply_ledger {
public:
    // What a give-back was.
    enum class back {
        freed,   // a reply handed to this owner, now freed
        null,    // a null pointer (a null "RN" reply comes back so)
        kept,    // a reply the host keeps: it must not come back
        twice,   // a reply that came back before (seen only when holding given-back replies)
        unknown, // a pointer never handed to this owner
    };
    struct taken {
        back what;
        std::string label; // freed, twice: the label it was handed out with
    };

    // holdGivenBack: a given-back array is not freed before the ledger ends, so that its
    // address cannot be handed out again and a second give-back is told as `twice` (for
    // hosts that check components; a long-running host frees at once).
    explicit zarn_reply_ledger(bool holdGivenBack = false) : hold_(holdGivenBack) {}
    // From now on, whether given-back arrays are held (see above); those held stay held.
    void holdGivenBack(bool hold) { hold_ = hold; }
    zarn_reply_ledger(const zarn_reply_ledger&) = delete;
    zarn_reply_ledger& operator=(const zarn_reply_ledger&) = delete;
    ~zarn_reply_ledger() {
        for (auto& [reply, out] : out_) {
            delete[] static_cast<const char*>(reply);
        }
    }

    // A new array holding `text` and its NUL, out with `owner` until given back; `label`
    // says what it answered (the command, as a rule).
    char* handOut(int owner, std::string label, const std::string& text) {
        char* reply = new char[text.size() + 1];
        std::memcpy(reply, text.c_str(), text.size() + 1);
        out_.emplace(reply, Out{owner, std::move(label), false});
        return reply;
    }

    // A reply the host keeps, holding `text`: valid for as long as the ledger lives.
    void* keep(const std::string& text) {
        kept_.push_back(std::make_unique<std::string>(text));
        return kept_.back()->data();
    }

    // A give-back by `owner`: frees the array when it was out with that owner, else says
    // what the pointer was.
    taken takeBack(int owner, void* reply) {
        if (reply == nullptr) {
            return {back::null, {}};
        }
        const auto found = out_.find(reply);
        if (found != out_.end() && found->second.owner == owner) {
            Out& out = found->second;
            if (out.back) {
                return {back::twice, out.label};
            }
            taken result{back::freed, out.label};
            if (hold_) {
                out.back = true;
            } else {
                delete[] static_cast<const char*>(reply);
                out_.erase(found);
            }
            return result;
        }
        for (const auto& text : kept_) {
            if (text->data() == reply) {
                return {back::kept, {}};
            }
        }
        return {back::unknown, {}};
    }

    // The labels of the replies `owner` still holds, in no set order.
    std::vector<std::string> outstanding(int owner) const {
        std::vector<std::string> labels;
        for (const auto& [reply, out] : out_) {
            if (out.owner == owner && !out.back) {
                labels.push_back(out.label);
            }
        }
        return labels;
    }

    // Every reply still out, of any owner: (owner, label).
    std::vector<std::pair<int, std::string>> outstanding() const {
        std::vector<std::pair<int, std::string>> all;
        for (const auto& [reply, out] : out_) {
            if (!out.back) {
                all.emplace_back(out.owner, out.label);
            }
        }
        return all;
    }

    // The labels of the replies `owner` still holds; they are freed and forgotten (the
    // owner is gone and can give nothing back).
    std::vector<std::string> collectOutstanding(int owner) {
        std::vector<std::string> labels;
        for (auto it = out_.begin(); it != out_.end();) {
            if (it->second.owner != owner) {
                ++it;
                continue;
            }
            if (!it->second.back) {
                labels.push_back(it->second.label);
            }
            if (!hold_ || !it->second.back) {
                delete[] static_cast<const char*>(it->first);
                it = out_.erase(it);
            } else {
                ++it;
            }
        }
        return labels;
    }

private:
    struct Out {
        int owner;
        std::string label;
        bool back; // given back, and held until the ledger ends
    };

    bool hold_;
    std::map<const void*, Out> out_;
    std::vector<std::unique_ptr<std::string>> kept_;
};
