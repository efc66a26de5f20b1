// The routers of the studio: devices with numbered destinations and sources, a name for
// each of them, the crosspoints, the locks on destinations, and the revertive
// registrations of every instance.
//
// Every router has a size: destinations and sources count from 1 up to it, and nothing
// beyond it is routed, named or locked. A name is held to refusesSourceName (text/names.h):
// at most maxSourceName bytes, no control characters.
//
// A lock keeps a destination for whoever holds it: no one else's take reaches it. Its
// holder is `Routers::here` for this studio itself (its scenario, its components), an
// operator position of the studio ("position GALLERY 1", positionHolder), or a text naming
// someone else, one connection of the router side ("videohub client 127.0.0.1:50123",
// "SW-P-08 panel 7 (127.0.0.1:50124, connection 3)"). A holder that protects as an SW-P-08
// panel has that panel number recorded beside it, as a label to tell its locks with: it is
// what the client said, not who it is, and is never read back out of the holder's text.
//
// Registrations are indexed by device and destination, so that a route change finds the
// instances registered for it in time proportional to those instances, however many
// others there are: a range of up to narrowWidth destinations is indexed destination by
// destination, a wider one is kept in a short list of its device's wide ranges.
#pragma once

#include "studio/positions.h"
#include "text/error.h"
#include "text/names.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarn::host {

// How many destinations and sources a router has; both count from 1.
struct RouterSize {
    // A simulated router's size unless its line gives one: what a standard SW-P-08
    // message numbers.
    static constexpr int standard = 1024;
    // The largest router: every number SW-P-08 carries (0 to 65535 on the wire), which is
    // what both protocols of the router side can number.
    static constexpr int largest = 65536;

    int destinations = standard;
    int sources = standard;

    bool hasDestination(int destination) const {
        return destination >= 1 && destination <= destinations;
    }
    bool hasSource(int source) const { return source >= 1 && source <= sources; }
    // Both counts from 1 to largest.
    bool valid() const {
        return destinations >= 1 && destinations <= largest && sources >= 1 && sources <= largest;
    }
    // "1024 x 1024"
    std::string text() const {
        return std::to_string(destinations) + " x " + std::to_string(sources);
    }
    bool operator==(const RouterSize& other) const {
        return destinations == other.destinations && sources == other.sources;
    }
    bool operator!=(const RouterSize& other) const { return !(*this == other); }
};

// What a lock of a destination is to whoever asks: theirs, someone else's, or none.
enum class LockView { None, Here, Other };
// What is asked of a lock: to take it, to let go of one's own, or to break anyone's.
enum class LockChange { Lock, Unlock, Force };

struct DestinationRange {
    int first;
    int last;
    bool contains(int destination) const { return first <= destination && destination <= last; }
};

class Routers {
public:
    // Ranges this wide or narrower are indexed destination by destination.
    static constexpr int narrowWidth = 64;

    // Who holds the locks this studio makes for itself.
    static constexpr const char* here = "here";
    // Whether `holder` is this studio or one of its positions: a linked router holds the
    // locks of both as this studio's.
    static bool ours(const std::string& holder);

    // Defines the router, or gives a defined one its new name and size; what lay beyond
    // the new size is forgotten.
    void define(int device, const std::string& name, RouterSize size = {});
    bool defined(int device) const { return devices_.count(device) != 0; }
    const std::string& name(int device) const;
    // The router's size; the standard one for a device that is not defined.
    RouterSize size(int device) const;
    // Gives a defined router a new size; the routes and names beyond it are forgotten.
    // Gives how many were.
    std::size_t resize(int device, RouterSize size);
    // Why the router cannot take that route: no such router, a destination or a
    // source beyond its size.
    Error refusesRoute(int device, int destination, int source) const;
    // Why the router cannot give that source that name: no such router, a source
    // beyond its size, a name refusesSourceName refuses (too long, a control character).
    Error refusesName(int device, int source, const std::string& name) const;
    // Only within the router's size (refusesName says so): a source's name.
    void nameSource(int device, int source, const std::string& name);
    // The source's name; null while it has none.
    const std::string* sourceName(int device, int source) const;
    // The same for destinations.
    Error refusesDestinationName(int device, int destination, const std::string& name) const;
    void nameDestination(int device, int destination, const std::string& name);
    const std::string* destinationName(int device, int destination) const;

    // How many of the router's last destinations are monitoring outputs (a Videohub
    // router's, after its video outputs); 0 for none. Only a link says so.
    int monitoring(int device) const;
    void setMonitoring(int device, int outputs);

    // Who holds the destination's lock; null while none does.
    const std::string* lockHolder(int device, int destination) const;
    // The lock as `who` sees it.
    LockView lockAs(int device, int destination, const std::string& who) const;
    // Only within the router's size: `holder` holds the destination's lock now, or (for
    // the empty holder) no one does.
    void setLock(int device, int destination, const std::string& holder);
    // The destinations `holder` holds, in order.
    std::vector<int> heldBy(int device, const std::string& holder) const;
    // The SW-P-08 panel number `holder` protects as, or none (forgets it): a label its
    // client chose, which two clients may share.
    void setPanel(const std::string& holder, std::optional<int> panel);
    // The panel number `holder` protects as; nothing for a holder that gave none.
    std::optional<int> panelOf(const std::string& holder) const;
    // Why `who` cannot take the route: refusesRoute's reasons, and a destination
    // locked by someone else.
    Error refusesTake(int device, int destination, int source, const std::string& who) const;
    // The source routed to the destination; nothing while none is.
    std::optional<int> routed(int device, int destination) const;
    // Only within the router's size (refusesRoute says so): a crosspoint.
    void route(int device, int destination, int source);
    // The destination carries nothing known from now on.
    void unroute(int device, int destination);
    // What a revertive of the destination carries: the routed source's text (sourceText),
    // and the empty text while nothing is routed.
    std::string revertiveText(int device, int destination) const;
    // What a revertive carries while the source is routed: its name, its number while it
    // has none; nothing for a router that is not defined or a source beyond its size.
    std::optional<std::string> sourceText(int device, int source) const;

    // "RR": the plain form replaces the instance's ranges on the device, the 'ADD' form
    // adds one. "RU" drops them all; "AS" drops every device's.
    void registerRange(int instance, int device, DestinationRange range, bool add);
    void unregister(int instance, int device);
    void unregisterAll(int instance);
    // The devices, in order.
    std::vector<int> devices() const;
    // The named sources of a device, by number; its named destinations; its locks,
    // destination to holder.
    std::map<int, std::string> sourceNames(int device) const;
    std::map<int, std::string> destinationNames(int device) const;
    std::map<int, std::string> locks(int device) const;
    // The crosspoints of a device, destination to source, by destination.
    std::map<int, int> crosspoints(int device) const;
    // The destinations routed to the source, in order.
    std::vector<int> destinationsOf(int device, int source) const;
    // The destinations some instance registered for on the device, narrow ranges only, in
    // order.
    std::vector<int> registeredDestinations(int device) const;

    // The instances registered for the destination, each once, in placement order.
    std::vector<int> registeredFor(int device, int destination) const;
    // The instance's ranges on the device, in the order they were registered.
    std::vector<DestinationRange> registrations(int instance, int device) const;

private:
    struct Device {
        std::string name;
        RouterSize size;
        std::unordered_map<int, std::string> sourceNames;
        std::unordered_map<int, std::string> destinationNames;
        std::unordered_map<int, int> crosspoints;         // destination to source
        std::unordered_map<int, std::string> lockHolders; // destination to holder
        int monitoring = 0;
    };
    static std::uint64_t key(int device, int destination) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(device)) << 32) |
               static_cast<std::uint32_t>(destination);
    }
    void indexRange(int instance, int device, DestinationRange range);
    void unindexRange(int instance, int device, DestinationRange range);
    void dropRanges(int instance, int device);

    std::unordered_map<int, Device> devices_;
    // instance to device to its ranges
    std::unordered_map<int, std::unordered_map<int, std::vector<DestinationRange>>> byInstance_;
    // (device, destination) to the instances whose narrow ranges cover it, once a range
    std::unordered_map<std::uint64_t, std::vector<int>> narrow_;
    // device to its wide ranges and their instances
    std::unordered_map<int, std::vector<std::pair<int, DestinationRange>>> wide_;
    // holder to the SW-P-08 panel number it protects as
    std::unordered_map<std::string, int> panels_;
};

} // namespace zarn::host
