// How operators like to take, kept by the studio for every page: the destinations marked
// "always arm" (a take there waits for Take even on a page that takes at once) and each
// position's take mode ("now": a take goes at once; "arm": it waits for Take).
//
// Limits: a mark a destination of a defined router (the caller checks the router); at
// most maxTakeModes positions keep a mode, a new one beyond them is refused.
#pragma once

#include "text/error.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace zarn::host {

class TakePreferences {
public:
    static constexpr std::size_t maxTakeModes = 1024;

    // Marks the destination, or takes its mark off; gives whether that changed anything.
    bool alwaysArm(int device, int destination, bool always);
    bool alwaysArmed(int device, int destination) const;
    // The marked destinations of the device, in order.
    const std::set<int>& alwaysArmed(int device) const;
    // Every mark, by device.
    const std::map<int, std::set<int>>& allAlwaysArmed() const { return alwaysArm_; }

    // Sets the position's take mode, "now" or "arm"; `changed` says whether it did. Gives
    // why it cannot be (another mode, too many positions).
    Error takeMode(const std::string& position, const std::string& mode, bool& changed);
    // The position's mode, "" for none set.
    std::string takeMode(const std::string& position) const;
    const std::map<std::string, std::string>& takeModes() const { return takeModes_; }

private:
    std::map<int, std::set<int>> alwaysArm_;
    std::map<std::string, std::string> takeModes_;
};

} // namespace zarn::host
