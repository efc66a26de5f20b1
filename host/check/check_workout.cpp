/*
 * Drives one component through the calls a host usually makes, and pulls property keys out of a
 * "return=all" reply. workout sends a fixed set of parent commands, then uses propertyKeys on the
 * reply to set each key twice and read each back. It then sends press and release events to every
 * listed control plus "Button", and revertives for up to eight destinations of each registered
 * range plus one unregistered destination. The reply that names the keys is the only one it reads.
 */
#include "check/check_workout.h"

#include <vector>

namespace zarn::host {

std::vector<std::string> propertyKeys(const std::string& reply) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    // Using `<=` lets a reply that ends in a newline yield an empty last line. Lines with no "=",
    // or that start with "=", give no key: "=x\nk=v" gives {"k"}.
    while (start <= reply.size()) {
        const std::size_t end = reply.find('\n', start);
        const std::string line = reply.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            keys.push_back(line.substr(0, equals));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return keys;
}

namespace {

// Digits cycle from the seed's character code. Seed '1' with length 6 gives "901234" and seed '2'
// gives "012345", so the two rounds set different values; seed 'S' gives "345678".
std::string valueOf(std::size_t length, char seed) {
    std::string value(length, seed);
    for (std::size_t i = 0; i < length; ++i) {
        value[i] = static_cast<char>('0' + (seed + i) % 10);
    }
    return value;
}

} // namespace

void workout(CheckSession& session, int id, const WorkoutTexts& texts) {
    for (const char* text :
         {"_events", "_commands", "return", "", "=", "key", "a.b.c=d", "index=1", "index=-1"}) {
        session.parent(id, text);
    }
    // Every property "return=all" names, set twice and read back.
    const std::optional<std::string> all = session.parent(id, "return=all");
    const std::vector<std::string> keys = all ? propertyKeys(*all) : std::vector<std::string>{};
    // Each round sets every key before the next round starts, so a component sees each property
    // change twice.
    for (char round : {'1', '2'}) {
        for (const std::string& key : keys) {
            session.parent(id, (key + "=" + valueOf(texts.length, round)).c_str());
        }
    }
    for (const std::string& key : keys) {
        session.parent(id, ("return=" + key).c_str());
    }
    session.parent(id, "return=all");
    // An operator on every control of its panel.
    std::vector<std::string> controls = session.instance(id).controls;
    controls.push_back("Button");
    for (const std::string& control : controls) {
        for (const char* event : {"button=pressed", "button=released"}) {
            session.controlEvent(id, "1", control.c_str(), event);
        }
    }
    // What the routers say of its destinations, and of one it never asked for.
    const auto registrations = session.instance(id).registrations;
    for (const auto& [device, ranges] : registrations) {
        for (const auto& [first, last] : ranges) {
            // At most eight destinations from each range's first, and none past its last.
            for (long long destination = first; destination <= last && destination < first + 8;
                 ++destination) {
                session.revertive(id, device, static_cast<int>(destination),
                                  valueOf(texts.length, 'S'));
            }
        }
    }
    // A revertive for a destination no registration asked for; the component has to cope with an
    // answer it never requested.
    session.revertive(id, 1, 99999, "nobody's");
}

} // namespace zarn::host
