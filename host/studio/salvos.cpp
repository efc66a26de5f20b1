/*
 * Keeps the salvos in a deque with a name index (byName_) and, parallel to it, one map per salvo
 * from a packed (device, destination) to the index of its take, so that merging new takes costs
 * only what they are; allTakes_ sums the takes of every salvo against the limits. replace, remove
 * and move keep salvos_, takeOf_ and byName_ in step, renumbering byName_ after any shift. A
 * firing lives in firings_ by id until confirmed, fail or settle finds nothing waiting; over()
 * then moves it to a bounded deque of outcomes that firing() also searches.
 */
#include "studio/salvos.h"

#include <algorithm>
#include <unordered_set>

namespace zarn::host {

namespace {

// The device goes in the high 32 bits and the destination in the low 32, the same packing as
// Routers::key: device 1 destination 17 gives (1 << 32) | 17. Casting through uint32 first keeps a
// negative number inside its own half.
std::uint64_t destinationOf(const SalvoTake& take) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(take.device)) << 32) |
           static_cast<std::uint32_t>(take.destination);
}

} // namespace

std::string SalvoTake::text() const {
    return "router " + std::to_string(device) + " destination " + std::to_string(destination) +
           " <- source " + std::to_string(source);
}

std::string SalvoFiring::outcome() const {
    const std::string of = " of " + std::to_string(takes) + " takes";
    // Waiting outranks failure: while any take waits, the text says so even if some have failed
    // already.
    if (!waiting.empty()) {
        return "waiting for " + std::to_string(waiting.size()) + of;
    }
    if (failed.empty()) {
        // With nothing failed and nothing waiting every take is done; one take is named in the
        // singular.
        return "done, " + std::to_string(takes) + (takes == 1 ? " take" : " takes");
    }
    std::string text = std::to_string(failed.size()) + of + " failed:";
    for (std::size_t i = 0; i < failed.size(); ++i) {
        // Only the first eight failures are listed: with 11 failed, the ninth turn appends " and 3
        // more" and stops.
        if (i == 8) {
            text += " and " + std::to_string(failed.size() - i) + " more";
            break;
        }
        text += std::string(i == 0 ? " " : "; ") + failed[i].first.text() + " (" +
                failed[i].second + ")";
    }
    return text;
}

Error Salvos::define(const std::string& name, const std::vector<SalvoTake>& takes) {
    auto found = byName_.find(name);
    // Only a new name counts against maxSalvos, so an existing salvo can still be extended at the
    // limit.
    if (found == byName_.end() && salvos_.size() >= maxSalvos) {
        return Error("a studio has at most " + std::to_string(maxSalvos) + " salvos");
    }
    // The destinations the salvo does not take yet, each once: beyond a limit, none of the
    // takes is added, and a new salvo is not made.
    const std::size_t had = found != byName_.end() ? salvos_[found->second].takes.size() : 0;
    // A set, so that two input takes of the same new destination count once. Example: a salvo of 5
    // takes given three takes, one for a destination it has and two for the same new one, gives
    // added = 1 and a size of 6.
    std::unordered_set<std::uint64_t> added;
    for (const SalvoTake& take : takes) {
        if (found == byName_.end() || takeOf_[found->second].count(destinationOf(take)) == 0) {
            added.insert(destinationOf(take));
        }
    }
    if (had + added.size() > maxTakes) {
        return Error("a salvo has at most " + std::to_string(maxTakes) + " takes");
    }
    if (allTakes_ + added.size() > maxAllTakes) {
        return Error("the salvos of a studio have at most " + std::to_string(maxAllTakes) +
                     " takes in all");
    }
    if (found == byName_.end()) {
        // The new salvo's index is salvos_.size() before the push, and takeOf_ gets its empty map
        // at that same index, which keeps the two deques aligned.
        found = byName_.emplace(name, salvos_.size()).first;
        salvos_.push_back({name, {}});
        takeOf_.emplace_back();
    }
    Salvo& salvo = salvos_[found->second];
    auto& takeOf = takeOf_[found->second];
    for (const SalvoTake& take : takes) {
        // The index recorded is where the take is about to be pushed; for a destination already
        // taken, the take keeps its place and only its source changes, so within one call the last
        // take of a destination wins.
        const auto [at, isNew] = takeOf.emplace(destinationOf(take), salvo.takes.size());
        if (isNew) {
            salvo.takes.push_back(take);
        } else {
            salvo.takes[at->second].source = take.source;
        }
    }
    // added counts exactly the entries that were new, so allTakes_ stays the sum of every salvo's
    // takes.
    allTakes_ += added.size();
    return {};
}

Error Salvos::replace(const std::string& name, const std::vector<SalvoTake>& takes) {
    std::unordered_set<std::uint64_t> destinations;
    for (const SalvoTake& take : takes) {
        destinations.insert(destinationOf(take));
    }
    // The limits are checked against the final content, the distinct destinations of `takes`, not
    // against the salvo merged with them.
    if (destinations.size() > maxTakes) {
        return Error("a salvo has at most " + std::to_string(maxTakes) + " takes");
    }
    const auto found = byName_.find(name);
    const std::size_t had = found != byName_.end() ? salvos_[found->second].takes.size() : 0;
    // The old takes are subtracted because they are about to go; had is part of allTakes_, so this
    // cannot underflow. Example: 1000 in all, 10 had, 20 new gives 1010.
    if (allTakes_ - had + destinations.size() > maxAllTakes) {
        return Error("the salvos of a studio have at most " + std::to_string(maxAllTakes) +
                     " takes in all");
    }
    // Emptied in place, the salvo keeps its index in byName_ and so its place; with its takeOf_
    // map empty too, define counts every destination as added.
    if (found != byName_.end()) {
        salvos_[found->second].takes.clear();
        takeOf_[found->second].clear();
        allTakes_ -= had;
    }
    return define(name, takes); // within the limits now, so it cannot fail half-way
}

Error Salvos::remove(const std::string& name) {
    const auto found = byName_.find(name);
    if (found == byName_.end()) {
        return Error("no salvo \"" + name + "\"");
    }
    // Both deques lose the same index, and every later salvo moves down one, so byName_ is
    // rebuilt.
    const auto at = static_cast<std::ptrdiff_t>(found->second);
    allTakes_ -= salvos_[found->second].takes.size();
    salvos_.erase(salvos_.begin() + at);
    takeOf_.erase(takeOf_.begin() + at);
    reindex();
    return {};
}

Error Salvos::move(const std::string& name, std::size_t place) {
    const auto found = byName_.find(name);
    if (found == byName_.end()) {
        return Error("no salvo \"" + name + "\"");
    }
    const std::size_t from = found->second;
    // The name was found, so salvos_ is not empty and size() - 1 cannot wrap. Example: with 4
    // salvos, place 10 gives 3, the last.
    const std::size_t to = std::min(place, salvos_.size() - 1);
    // Erasing first and then inserting makes `to` the position in the final order; both deques are
    // shifted alike so takeOf_ still matches salvos_.
    const auto shift = [&](auto& items) {
        auto item = std::move(items[from]);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
    };
    shift(salvos_);
    shift(takeOf_);
    reindex();
    return {};
}

void Salvos::clear() {
    // Firings and their kept outcomes are left as they are.
    allTakes_ = 0;
    salvos_.clear();
    takeOf_.clear();
    byName_.clear();
}

void Salvos::reindex() {
    byName_.clear();
    for (std::size_t i = 0; i < salvos_.size(); ++i) {
        byName_.emplace(salvos_[i].name, i);
    }
}

const Salvo* Salvos::find(const std::string& name) const {
    const auto found = byName_.find(name);
    return found != byName_.end() ? &salvos_[found->second] : nullptr;
}

SalvoFiring* Salvos::begin(const std::string& name, std::size_t takes) {
    // Only firings under way count against the limit; kept outcomes do not.
    if (firings_.size() >= maxFirings) {
        return nullptr;
    }
    // Ids only grow, so an id is never given to a second firing.
    const int id = nextId_++;
    SalvoFiring& firing = firings_[id];
    firing.id = id;
    firing.name = name;
    firing.takes = takes;
    return &firing;
}

SalvoFiring Salvos::over(std::map<int, SalvoFiring>::iterator firing) {
    outcomes_.push_back(std::move(firing->second));
    firings_.erase(firing);
    // Past keptOutcomes the oldest goes; the one just pushed stays at the back, so the copy
    // returned is of it.
    if (outcomes_.size() > keptOutcomes) {
        outcomes_.pop_front();
    }
    return outcomes_.back();
}

std::vector<SalvoFiring> Salvos::confirmed(int device, int destination, int source) {
    std::vector<SalvoFiring> ended;
    for (auto it = firings_.begin(); it != firings_.end();) {
        std::vector<SalvoTake>& waiting = it->second.waiting;
        const std::size_t before = waiting.size();
        waiting.erase(
            std::remove(waiting.begin(), waiting.end(), SalvoTake{device, destination, source}),
            waiting.end());
        // The next iterator is taken before over() erases this entry from the map.
        const auto next = std::next(it);
        // Only a firing whose waiting list shrank to empty ends here; one that was empty already
        // is left for settle.
        if (before != waiting.size() && waiting.empty()) {
            ended.push_back(over(it));
        }
        it = next;
    }
    return ended;
}

std::vector<SalvoFiring> Salvos::fail(int id, int device, const std::string& why) {
    const auto found = firings_.find(id);
    if (found == firings_.end()) {
        return {};
    }
    SalvoFiring& firing = found->second;
    for (auto it = firing.waiting.begin(); it != firing.waiting.end();) {
        // -1 fails every waiting take; failures are recorded in waiting order.
        if (device == -1 || it->device == device) {
            firing.failed.emplace_back(*it, why);
            it = firing.waiting.erase(it);
        } else {
            ++it;
        }
    }
    return firing.over() ? std::vector<SalvoFiring>{over(found)} : std::vector<SalvoFiring>{};
}

std::vector<SalvoFiring> Salvos::settle(int id) {
    const auto found = firings_.find(id);
    // A firing that still waits is left to confirmed or fail.
    return found != firings_.end() && found->second.over() ? std::vector<SalvoFiring>{over(found)}
                                                           : std::vector<SalvoFiring>{};
}

const SalvoFiring* Salvos::firing(int id) const {
    const auto found = firings_.find(id);
    if (found != firings_.end()) {
        return &found->second;
    }
    // Searched oldest to newest after the firings under way.
    for (const SalvoFiring& outcome : outcomes_) {
        if (outcome.id == id) {
            return &outcome;
        }
    }
    return nullptr;
}

std::vector<int> Salvos::firingIds() const {
    // The map is ordered, so the ids come ascending.
    std::vector<int> ids;
    for (const auto& [id, firing] : firings_) {
        ids.push_back(id);
    }
    return ids;
}

} // namespace zarn::host
