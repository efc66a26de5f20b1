/*
 * Holds each router's state in devices_: its name, size, monitoring count, crosspoints, source and
 * destination names, and lock holders, all in unordered maps. Listings are returned as sorted
 * std::map copies. A second index records which instances registered which destination ranges.
 * byInstance_ keeps each registration as given. narrow_ lists the instances for each (device,
 * destination) key of ranges narrower than narrowWidth. wide_ keeps wider ranges per device and
 * scans them on each lookup. Writers such as route, nameSource and setLock create a device entry
 * through operator[], while readers and resize leave an undefined device alone.
 */
#include "studio/routers.h"

#include <algorithm>

namespace zarn::host {

namespace {

bool isNarrow(DestinationRange range) {
    // The difference is taken in long long, so a range spanning most of the int range does not
    // overflow.
    return static_cast<long long>(range.last) - range.first < Routers::narrowWidth;
}

// Erases the entries whose key `keep` does not hold; gives how many there were.
template <typename Map, typename Keep> std::size_t eraseUnless(Map& map, const Keep& keep) {
    std::size_t erased = 0;
    for (auto it = map.begin(); it != map.end();) {
        if (!keep(*it)) {
            it = map.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

template <typename Value>
std::map<int, Value> sorted(const std::unordered_map<int, Value>& unsorted) {
    return std::map<int, Value>(unsorted.begin(), unsorted.end());
}

std::string beyond(const char* what, int number, int device, int size) {
    return std::string(what) + " " + std::to_string(number) + " is beyond router " +
           std::to_string(device) + ", whose " + what + "s count from 1 to " + std::to_string(size);
}

} // namespace

// operator[] creates the device, so the resize that follows always finds it and trims anything
// beyond the size.
void Routers::define(int device, const std::string& name, RouterSize size) {
    devices_[device].name = name;
    resize(device, size);
}

RouterSize Routers::size(int device) const {
    const auto found = devices_.find(device);
    return found != devices_.end() ? found->second.size : RouterSize{};
}

// A route is erased when either its destination or its source falls outside the new size. For
// example, shrinking to 10 by 10 with route 5 to 15, a source name for 12 and a lock on 11 returns
// 3.
std::size_t Routers::resize(int device, RouterSize size) {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return 0;
    }
    Device& router = found->second;
    router.size = size;
    // Only lowered, never raised: a larger router keeps the old monitoring count.
    router.monitoring = std::min(router.monitoring, size.destinations);
    const auto destinationThere = [&](const auto& entry) {
        return size.hasDestination(entry.first);
    };
    return eraseUnless(router.crosspoints,
                       [&](const auto& entry) {
                           return size.hasDestination(entry.first) && size.hasSource(entry.second);
                       }) +
           eraseUnless(router.sourceNames,
                       [&](const auto& entry) { return size.hasSource(entry.first); }) +
           eraseUnless(router.destinationNames, destinationThere) +
           eraseUnless(router.lockHolders, destinationThere);
}

bool Routers::ours(const std::string& holder) {
    return holder == here || !positionOf(holder).empty();
}

Error Routers::refusesRoute(int device, int destination, int source) const {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return Error("no router " + std::to_string(device) + " is defined");
    }
    const RouterSize size = found->second.size;
    if (!size.hasDestination(destination)) {
        return Error(beyond("destination", destination, device, size.destinations));
    }
    if (!size.hasSource(source)) {
        return Error(beyond("source", source, device, size.sources));
    }
    return {};
}

Error Routers::refusesTake(int device, int destination, int source, const std::string& who) const {
    if (const Error refused = refusesRoute(device, destination, source)) {
        return refused;
    }
    const std::string* holder = lockHolder(device, destination);
    // A lock held by `who` itself does not refuse the take. When the holder is Routers::here, the
    // message says "this studio".
    if (holder != nullptr && *holder != who) {
        return Error("destination " + std::to_string(destination) + " of router " +
                     std::to_string(device) + " is locked by " +
                     (*holder == here ? std::string("this studio") : *holder));
    }
    return {};
}

Error Routers::refusesName(int device, int source, const std::string& name) const {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return Error("no router " + std::to_string(device) + " is defined");
    }
    if (!found->second.size.hasSource(source)) {
        return Error(beyond("source", source, device, found->second.size.sources));
    }
    // Source and destination names both go through refusesSourceName, with the word that labels
    // the message.
    return refusesSourceName("source", name);
}

Error Routers::refusesDestinationName(int device, int destination, const std::string& name) const {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return Error("no router " + std::to_string(device) + " is defined");
    }
    if (!found->second.size.hasDestination(destination)) {
        return Error(beyond("destination", destination, device, found->second.size.destinations));
    }
    return refusesSourceName("destination", name);
}

void Routers::nameDestination(int device, int destination, const std::string& name) {
    devices_[device].destinationNames[destination] = name;
}

const std::string* Routers::destinationName(int device, int destination) const {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return nullptr;
    }
    const auto named = found->second.destinationNames.find(destination);
    return named != found->second.destinationNames.end() ? &named->second : nullptr;
}

int Routers::monitoring(int device) const {
    const auto found = devices_.find(device);
    return found != devices_.end() ? found->second.monitoring : 0;
}

void Routers::setMonitoring(int device, int outputs) {
    const auto found = devices_.find(device);
    if (found != devices_.end()) {
        // A negative count becomes 0, and a count above the destinations becomes the number of
        // destinations.
        found->second.monitoring = std::clamp(outputs, 0, found->second.size.destinations);
    }
}

const std::string* Routers::lockHolder(int device, int destination) const {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return nullptr;
    }
    const auto held = found->second.lockHolders.find(destination);
    return held != found->second.lockHolders.end() ? &held->second : nullptr;
}

LockView Routers::lockAs(int device, int destination, const std::string& who) const {
    const std::string* holder = lockHolder(device, destination);
    return holder == nullptr ? LockView::None : *holder == who ? LockView::Here : LockView::Other;
}

// An empty holder unlocks, so lockHolders never stores an empty text.
void Routers::setLock(int device, int destination, const std::string& holder) {
    auto& holders = devices_[device].lockHolders;
    if (holder.empty()) {
        holders.erase(destination);
    } else {
        holders[destination] = holder;
    }
}

std::vector<int> Routers::heldBy(int device, const std::string& holder) const {
    std::vector<int> held;
    // locks is sorted, so the destinations come out in ascending order.
    for (const auto& [destination, who] : locks(device)) {
        if (who == holder) {
            held.push_back(destination);
        }
    }
    return held;
}

void Routers::setPanel(const std::string& holder, std::optional<int> panel) {
    if (panel) {
        panels_[holder] = *panel;
    } else {
        panels_.erase(holder);
    }
}

std::optional<int> Routers::panelOf(const std::string& holder) const {
    const auto found = panels_.find(holder);
    return found != panels_.end() ? std::optional<int>(found->second) : std::nullopt;
}

const std::string& Routers::name(int device) const {
    // The static empty string keeps the returned reference valid for an undefined device.
    static const std::string none;
    const auto found = devices_.find(device);
    return found != devices_.end() ? found->second.name : none;
}

void Routers::nameSource(int device, int source, const std::string& name) {
    devices_[device].sourceNames[source] = name;
}

std::optional<int> Routers::routed(int device, int destination) const {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return std::nullopt;
    }
    const auto crosspoint = found->second.crosspoints.find(destination);
    if (crosspoint == found->second.crosspoints.end()) {
        return std::nullopt;
    }
    return crosspoint->second;
}

void Routers::route(int device, int destination, int source) {
    devices_[device].crosspoints[destination] = source;
}

void Routers::unroute(int device, int destination) {
    const auto found = devices_.find(device);
    if (found != devices_.end()) {
        found->second.crosspoints.erase(destination);
    }
}

const std::string* Routers::sourceName(int device, int source) const {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return nullptr;
    }
    const auto named = found->second.sourceNames.find(source);
    return named != found->second.sourceNames.end() ? &named->second : nullptr;
}

std::string Routers::revertiveText(int device, int destination) const {
    const std::optional<int> source = routed(device, destination);
    // A destination with no route, or one routed to a source beyond the size, gives "".
    return source ? sourceText(device, *source).value_or("") : "";
}

std::optional<std::string> Routers::sourceText(int device, int source) const {
    const auto found = devices_.find(device);
    if (found == devices_.end() || !found->second.size.hasSource(source)) {
        return std::nullopt;
    }
    const auto named = found->second.sourceNames.find(source);
    // An unnamed source reads as its number, so source 3 gives "3".
    return named != found->second.sourceNames.end() ? named->second : std::to_string(source);
}

void Routers::indexRange(int instance, int device, DestinationRange range) {
    if (!isNarrow(range)) {
        wide_[device].emplace_back(instance, range);
        return;
    }
    // The loop breaks on `last` instead of testing `<= last`, so a range ending at INT_MAX does
    // not overflow. Overlapping ranges of one instance push it more than once, and registeredFor
    // removes the duplicates.
    for (int destination = range.first;; ++destination) {
        narrow_[key(device, destination)].push_back(instance);
        if (destination == range.last) {
            break;
        }
    }
}

void Routers::unindexRange(int instance, int device, DestinationRange range) {
    if (!isNarrow(range)) {
        auto& ranges = wide_[device];
        // Only one wide entry with the same instance and the same bounds is removed.
        const auto found = std::find_if(ranges.begin(), ranges.end(), [&](const auto& entry) {
            return entry.first == instance && entry.second.first == range.first &&
                   entry.second.last == range.last;
        });
        if (found != ranges.end()) {
            ranges.erase(found);
        }
        return;
    }
    for (int destination = range.first;; ++destination) {
        const auto entry = narrow_.find(key(device, destination));
        if (entry != narrow_.end()) {
            std::vector<int>& instances = entry->second;
            // One occurrence is removed per destination, so an instance that registered two ranges
            // over a destination still remains once there.
            const auto found = std::find(instances.begin(), instances.end(), instance);
            if (found != instances.end()) {
                instances.erase(found);
            }
            // Empty lists are erased, so narrow_ holds only destinations some instance covers.
            if (instances.empty()) {
                narrow_.erase(entry);
            }
        }
        if (destination == range.last) {
            break;
        }
    }
}

void Routers::dropRanges(int instance, int device) {
    const auto devices = byInstance_.find(instance);
    if (devices == byInstance_.end()) {
        return;
    }
    const auto ranges = devices->second.find(device);
    if (ranges == devices->second.end()) {
        return;
    }
    for (const DestinationRange& range : ranges->second) {
        unindexRange(instance, device, range);
    }
    devices->second.erase(ranges);
}

// Without `add`, every earlier range of this instance on the device is dropped, so the new range
// replaces them.
void Routers::registerRange(int instance, int device, DestinationRange range, bool add) {
    if (!add) {
        dropRanges(instance, device);
    }
    byInstance_[instance][device].push_back(range);
    indexRange(instance, device, range);
}

void Routers::unregister(int instance, int device) {
    dropRanges(instance, device);
}

void Routers::unregisterAll(int instance) {
    const auto devices = byInstance_.find(instance);
    if (devices == byInstance_.end()) {
        return;
    }
    for (const auto& [device, ranges] : devices->second) {
        for (const DestinationRange& range : ranges) {
            unindexRange(instance, device, range);
        }
    }
    byInstance_.erase(devices);
}

std::vector<int> Routers::registeredFor(int device, int destination) const {
    std::vector<int> instances;
    const auto narrow = narrow_.find(key(device, destination));
    if (narrow != narrow_.end()) {
        // Narrow matches come first, then wide ranges that contain the destination.
        instances = narrow->second;
    }
    const auto wide = wide_.find(device);
    if (wide != wide_.end()) {
        for (const auto& [instance, range] : wide->second) {
            if (range.contains(destination)) {
                instances.push_back(instance);
            }
        }
    }
    // Placement order, and each instance once however many of its ranges cover it.
    std::sort(instances.begin(), instances.end());
    instances.erase(std::unique(instances.begin(), instances.end()), instances.end());
    return instances;
}

std::vector<DestinationRange> Routers::registrations(int instance, int device) const {
    const auto devices = byInstance_.find(instance);
    if (devices == byInstance_.end()) {
        return {};
    }
    const auto ranges = devices->second.find(device);
    return ranges != devices->second.end() ? ranges->second : std::vector<DestinationRange>{};
}

std::vector<int> Routers::devices() const {
    std::vector<int> found;
    for (const auto& [device, contents] : devices_) {
        found.push_back(device);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::map<int, std::string> Routers::sourceNames(int device) const {
    const auto found = devices_.find(device);
    return found != devices_.end() ? sorted(found->second.sourceNames)
                                   : std::map<int, std::string>{};
}

std::map<int, std::string> Routers::destinationNames(int device) const {
    const auto found = devices_.find(device);
    return found != devices_.end() ? sorted(found->second.destinationNames)
                                   : std::map<int, std::string>{};
}

std::map<int, std::string> Routers::locks(int device) const {
    const auto found = devices_.find(device);
    return found != devices_.end() ? sorted(found->second.lockHolders)
                                   : std::map<int, std::string>{};
}

std::map<int, int> Routers::crosspoints(int device) const {
    const auto found = devices_.find(device);
    return found != devices_.end() ? sorted(found->second.crosspoints) : std::map<int, int>{};
}

// crosspoints is sorted, so the destinations come out ascending.
std::vector<int> Routers::destinationsOf(int device, int source) const {
    std::vector<int> destinations;
    for (const auto& [destination, routedSource] : crosspoints(device)) {
        if (routedSource == source) {
            destinations.push_back(destination);
        }
    }
    return destinations;
}

std::vector<int> Routers::registeredDestinations(int device) const {
    std::vector<int> destinations;
    for (const auto& [key, instances] : narrow_) {
        // The key holds the device in its high 32 bits and the destination in its low 32 bits.
        // Only narrow registrations are listed; destinations covered only by wide ranges are not.
        if (static_cast<int>(key >> 32) == device && !instances.empty()) {
            destinations.push_back(static_cast<int>(static_cast<std::uint32_t>(key)));
        }
    }
    std::sort(destinations.begin(), destinations.end());
    return destinations;
}

} // namespace zarn::host
