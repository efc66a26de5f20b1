/*
 * Keeps each device's set of always-arm destinations and a map from position to take mode. A
 * device whose last mark is taken off is removed entirely, so `allAlwaysArmed` lists only devices
 * with marks. Both setters say whether anything changed so the studio tells observers only then.
 */
#include "studio/take_preferences.h"

namespace zarn::host {

bool TakePreferences::alwaysArm(int device, int destination, bool always) {
    if (always) {
        // `insert` reports false for a destination already marked, which is no change.
        return alwaysArm_[device].insert(destination).second;
    }
    const auto marked = alwaysArm_.find(device);
    if (marked == alwaysArm_.end() || marked->second.erase(destination) == 0) {
        return false;
    }
    if (marked->second.empty()) {
        alwaysArm_.erase(marked);
    }
    return true;
}

bool TakePreferences::alwaysArmed(int device, int destination) const {
    const auto marked = alwaysArm_.find(device);
    return marked != alwaysArm_.end() && marked->second.count(destination) != 0;
}

// A device without marks gets a shared static empty set, so a reference can always be returned.
const std::set<int>& TakePreferences::alwaysArmed(int device) const {
    static const std::set<int> none;
    const auto marked = alwaysArm_.find(device);
    return marked != alwaysArm_.end() ? marked->second : none;
}

Error TakePreferences::takeMode(const std::string& position, const std::string& mode,
                                bool& changed) {
    changed = false;
    if (mode != "now" && mode != "arm") {
        return Error("a take mode is \"now\" or \"arm\", not \"" + mode + "\"");
    }
    const auto kept = takeModes_.find(position);
    if (kept == takeModes_.end()) {
        // The cap refuses only a new position; a position already kept can still switch modes at
        // the limit.
        if (takeModes_.size() >= maxTakeModes) {
            return Error("at most " + std::to_string(maxTakeModes) + " positions keep a take mode");
        }
        takeModes_.emplace(position, mode);
        changed = true;
    } else if (kept->second != mode) {
        kept->second = mode;
        changed = true;
    }
    return {};
}

std::string TakePreferences::takeMode(const std::string& position) const {
    const auto kept = takeModes_.find(position);
    return kept != takeModes_.end() ? kept->second : std::string();
}

} // namespace zarn::host
