// The device databases of the studio: a text for each device, database and index, such
// as the package name table and the package crosspoint table. Answers "RN", except for
// database 0 (routerNamesDatabase), which no entry fills: "RN device 0 source" is the
// router's text of that source, which the routers answer (Routers::sourceText).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace zarn::host {

// The database of every device that holds its router's source names: zarn's hosts answer
// "RN device 0 source" with what a revertive carries while that source is routed (see
// zarn_client_callback.h).
constexpr int routerNamesDatabase = 0;

class Databases {
public:
    void set(int device, int database, int index, const std::string& text) {
        entries_[{device, database, index}] = text;
    }
    // The entry, or nothing when there is none.
    std::optional<std::string> get(int device, int database, int index) const {
        const auto found = entries_.find({device, database, index});
        if (found == entries_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

private:
    std::map<std::tuple<int, int, int>, std::string> entries_;
};

} // namespace zarn::host
