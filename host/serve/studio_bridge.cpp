#include "serve/studio_bridge.h"

#include "text/tokens.h"

#include <algorithm>
#include <utility>

namespace zarn::host {

namespace {

using json = nlohmann::ordered_json;

// The transcript lines a page that comes late still gets, and the most one message of
// changes carries: the page's transcript is a view of what happens, not its record (the
// transcript and the Download are), and no one reads more in a frame.
constexpr std::size_t recentLineCount = 500;
// The browser's actions a download holds, the last ones: a server left running for weeks
// keeps no more than these.
constexpr std::size_t keptActions = 10000;

void addFields(json&) {}

template <typename Value, typename... More>
void addFields(json& object, const char* name, Value&& value, More&&... more) {
    object.emplace(name, std::forward<Value>(value));
    addFields(object, std::forward<More>(more)...);
}

// {"change":kind, name:value, ...}, the fields in the order given. Made in place: an
// initializer list copies every name and value, and the changes that come by the thousand
// (a salvo's routes and tallies, a router's names) are made so.
template <typename... Fields> json changeObject(const char* kind, Fields&&... fields) {
    static_assert(sizeof...(Fields) % 2 == 0, "a value for each name");
    json object = json::object();
    object.get_ref<json::object_t&>().reserve(1 + sizeof...(Fields) / 2);
    object.emplace("change", kind);
    addFields(object, std::forward<Fields>(fields)...);
    return object;
}

} // namespace

StudioBridge::StudioBridge(Studio& studio, Transcript& transcript, std::string scenario)
    : studio_(studio), transcript_(transcript), ran_(std::move(scenario)),
      changes_(recentLineCount) {
    for (const auto& instance : studio_.state().instances.all()) {
        if (instance->alive) {
            shownSelected_[instance->id] = selected(*instance);
            shownStale_[instance->id] = staleRouters(*instance);
        }
    }
    studio_.observe(this);
    transcript_.listen([this](const TranscriptLine& line) { heard(line); });
}

StudioBridge::~StudioBridge() {
    studio_.forget(this);
    transcript_.listen(nullptr);
}

bool StudioBridge::selected(const Instance& instance) const {
    return studio_.state().groups.selected(instance.group, instance.properties);
}

json StudioBridge::instanceJson(const Instance& instance) const {
    json controls = json::array();
    std::string panel;
    if (!instance.panels.all().empty()) {
        const Panel& first = instance.panels.all().front();
        panel = first.id;
        for (std::size_t i = 0; i < first.size(); ++i) {
            const Control& control = first.at(i);
            json properties = json::object();
            for (const auto& [name, value] : control.properties()) {
                properties[name] = value;
            }
            controls.push_back({{"id", control.id}, {"properties", std::move(properties)}});
        }
    }
    return {{"instance", instance.name},
            {"group", instance.group},
            {"selected", selected(instance)},
            {"stale", staleRouters(instance)},
            {"panel", panel},
            {"controls", std::move(controls)}};
}

std::vector<int> StudioBridge::staleRouters(const Instance& instance) const {
    std::vector<int> stale;
    const RouterLinks* links = studio_.state().links;
    if (links == nullptr) {
        return stale;
    }
    const Routers& routers = studio_.state().routers;
    for (int device : routers.devices()) {
        if (links->linked(device) && links->status(device).state != LinkStatus::State::Up &&
            !routers.registrations(instance.id, device).empty()) {
            stale.push_back(device);
        }
    }
    return stale;
}

void StudioBridge::restale(const std::vector<int>& instances) {
    const auto& all = studio_.state().instances.all();
    for (int id : instances) {
        const Instance& instance = *all.at(static_cast<std::size_t>(id));
        if (!instance.alive) {
            continue;
        }
        std::vector<int> now = staleRouters(instance);
        std::vector<int>& shown = shownStale_[id];
        if (now != shown) {
            shown = now;
            change({{"change", "stale"}, {"instance", instance.name}, {"stale", std::move(now)}});
        }
    }
}

json StudioBridge::lockJson(int device, int destination) const {
    const Routers& routers = studio_.state().routers;
    const std::string* holder = routers.lockHolder(device, destination);
    if (holder == nullptr) {
        return {{"lock", "none"}};
    }
    return {{"lock", *holder == Routers::here ? "here" : "other"}, {"holder", *holder}};
}

json StudioBridge::salvoJson(const Salvo& salvo) const {
    json takes = json::array();
    for (const SalvoTake& take : salvo.takes) {
        takes.push_back({take.device, take.destination, take.source});
    }
    return {{"name", salvo.name}, {"takes", std::move(takes)}};
}

json StudioBridge::routerJson(int device) const {
    // Every destination and source up to the router's size is there to route; the names,
    // routes and locks that there are go as [number, ...] pairs, compact at any size.
    const Routers& routers = studio_.state().routers;
    const auto named = [](const std::map<int, std::string>& names) {
        json pairs = json::array();
        for (const auto& [number, name] : names) {
            pairs.push_back({number, name});
        }
        return pairs;
    };
    json routes = json::array();
    for (const auto& [destination, source] : routers.crosspoints(device)) {
        routes.push_back({destination, source});
    }
    json locks = json::array();
    for (const auto& [destination, holder] : routers.locks(device)) {
        locks.push_back({destination, holder == Routers::here ? "here" : "other", holder});
    }
    const RouterSize size = routers.size(device);
    json router = {{"device", device},
                   {"name", routers.name(device)},
                   {"destinations", size.destinations},
                   {"sources", size.sources},
                   {"monitoring", routers.monitoring(device)},
                   {"destinationNames", named(routers.destinationNames(device))},
                   {"sourceNames", named(routers.sourceNames(device))},
                   {"routes", std::move(routes)},
                   {"locks", std::move(locks)}};
    // A linked router says where its link is, and a page shows it.
    if (const RouterLinks* links = studio_.state().links;
        links != nullptr && links->linked(device)) {
        router["link"] = links->describe(device);
        router["status"] = links->status(device).text();
    }
    return router;
}

json StudioBridge::state() const {
    json instances = json::array();
    for (const auto& instance : studio_.state().instances.all()) {
        if (instance->alive) {
            instances.push_back(instanceJson(*instance));
        }
    }
    json routers = json::array();
    for (int device : studio_.state().routers.devices()) {
        routers.push_back(routerJson(device));
    }
    json lines = json::array();
    for (const TranscriptLine& line : recentLines_) {
        lines.push_back(line.json());
    }
    json salvos = json::array();
    for (const Salvo& salvo : studio_.state().salvos.all()) {
        salvos.push_back(salvoJson(salvo));
    }
    return {{"type", "state"},
            {"instances", std::move(instances)},
            {"routers", std::move(routers)},
            {"salvos", std::move(salvos)},
            {"transcript", std::move(lines)}};
}

Error StudioBridge::apply(const ClientAction& action) {
    switch (action.kind) {
    case ClientAction::Kind::Press:
    case ClientAction::Kind::Release: {
        if (!studio_.view().placed(action.instance)) {
            return Error("no instance \"" + action.instance + "\" is placed");
        }
        const bool press = action.kind == ClientAction::Kind::Press;
        studio_.beginAction();
        studio_.controlEvent(action.instance, action.control,
                             press ? "button=pressed" : "button=released");
        record(std::string(press ? "press " : "release ") + quoteWord(action.instance) + " " +
               quoteWord(action.control));
        return {};
    }
    case ClientAction::Kind::Route: {
        studio_.beginAction();
        if (Error error = studio_.route(action.device, action.destination, action.source)) {
            return error;
        }
        record("route " + std::to_string(action.device) + " " + std::to_string(action.destination) +
               " " + std::to_string(action.source));
        return {};
    }
    case ClientAction::Kind::NameSource:
    case ClientAction::Kind::NameDestination: {
        if (studio_.links() != nullptr && studio_.links()->linked(action.device)) {
            return Error("the names of router " + std::to_string(action.device) +
                         " are its router's");
        }
        const bool source = action.kind == ClientAction::Kind::NameSource;
        const int number = source ? action.source : action.destination;
        studio_.beginAction();
        if (Error error = source ? studio_.nameSource(action.device, number, action.name)
                                 : studio_.nameDestination(action.device, number, action.name)) {
            return error;
        }
        record(std::string(source ? "source " : "destination ") + std::to_string(action.device) +
               " " + std::to_string(number) + " " + quoteWord(action.name));
        return {};
    }
    case ClientAction::Kind::Lock:
    case ClientAction::Kind::Unlock: {
        const bool locking = action.kind == ClientAction::Kind::Lock;
        studio_.beginAction();
        const LockChange change = locking        ? LockChange::Lock
                                  : action.force ? LockChange::Force
                                                 : LockChange::Unlock;
        if (Error error = studio_.lock(action.device, action.destination, change)) {
            return error;
        }
        record(std::string(locking ? "lock " : "unlock ") + std::to_string(action.device) + " " +
               std::to_string(action.destination) + (action.force ? " force" : ""));
        return {};
    }
    case ClientAction::Kind::Fire: {
        studio_.beginAction();
        int id = 0;
        if (Error error = studio_.fire(action.name, id)) {
            return error;
        }
        record("fire " + quoteWord(action.name));
        return {};
    }
    case ClientAction::Kind::Ping:
        return {};
    }
    return {};
}

json StudioBridge::takeChanges() {
    if (changes_.empty()) {
        return json::object();
    }
    return {{"type", "changes"}, {"changes", changes_.take()}};
}

std::string StudioBridge::scenario() const {
    std::string text = ran_;
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += "\n# The actions taken in the browser.\n";
    if (droppedActions_ != 0) {
        text += "# (the first " + std::to_string(droppedActions_) +
                " are not kept: only the last " + std::to_string(keptActions) + " are)\n";
    }
    for (const std::string& line : actions_) {
        text += line + "\n";
    }
    text += "\n# What the panel showed then.\n";
    for (const auto& instance : studio_.state().instances.all()) {
        if (!instance->alive || instance->panels.all().empty()) {
            continue;
        }
        const Panel& first = instance->panels.all().front();
        for (std::size_t i = 0; i < first.size(); ++i) {
            const Control& control = first.at(i);
            if (const std::string* shown = control.find("text")) {
                text += "expect property " + quoteWord(instance->name) + " " +
                        quoteWord(control.id) + " text " + quoteWord(*shown) + "\n";
            }
        }
    }
    return text;
}

void StudioBridge::instanceChanged(int id) {
    const Instance& instance = *studio_.state().instances.all().at(static_cast<std::size_t>(id));
    shownSelected_[id] = selected(instance);
    shownStale_[id] = staleRouters(instance);
    change({{"change", "instance"}, {"instance", instanceJson(instance)}});
}

void StudioBridge::instanceGone(int id) {
    shownSelected_.erase(id);
    shownStale_.erase(id);
    change({{"change", "gone"},
            {"instance", studio_.state().instances.all().at(static_cast<std::size_t>(id))->name}});
}

void StudioBridge::propertySet(int id, const std::string& panel, const std::string& control,
                               const std::string& property, const std::string& value) {
    const Instance& instance = *studio_.state().instances.all().at(static_cast<std::size_t>(id));
    // The page draws the first panel an instance shows.
    if (instance.panels.all().empty() || instance.panels.all().front().id != panel) {
        return;
    }
    change(changeObject("property", "instance", instance.name, "control", control, "property",
                        property, "value", value));
}

void StudioBridge::selectionChanged(const std::string& group) {
    const StudioState& state = studio_.state();
    for (int id : state.groups.members(group)) {
        const Instance& instance = *state.instances.all().at(static_cast<std::size_t>(id));
        const bool now = selected(instance);
        bool& shown = shownSelected_[id];
        if (now != shown) {
            shown = now;
            change({{"change", "selected"}, {"instance", instance.name}, {"selected", now}});
        }
    }
}

void StudioBridge::routerChanged(int device) {
    change({{"change", "router"}, {"router", routerJson(device)}});
    // A link that went or came: the tallies of every instance registered on it.
    std::vector<int> instances;
    for (const auto& instance : studio_.state().instances.all()) {
        if (instance->alive &&
            !studio_.state().routers.registrations(instance->id, device).empty()) {
            instances.push_back(instance->id);
        }
    }
    restale(instances);
}

void StudioBridge::destinationNamed(int device, int destination, const std::string& name) {
    change(changeObject("destination", "device", device, "destination", destination, "name", name));
}

void StudioBridge::lockChanged(int device, int destination) {
    json lock = lockJson(device, destination);
    lock["change"] = "lock";
    lock["device"] = device;
    lock["destination"] = destination;
    change(std::move(lock));
}

void StudioBridge::registrationsChanged(int instance) {
    restale({instance});
}

void StudioBridge::salvoDefined(const std::string& name) {
    if (const Salvo* salvo = studio_.state().salvos.find(name)) {
        change({{"change", "salvo"}, {"salvo", salvoJson(*salvo)}});
    }
}

void StudioBridge::salvoFired(const SalvoFiring& firing) {
    const char* state = !firing.over() ? "waiting" : firing.failed.empty() ? "done" : "failed";
    change({{"change", "firing"},
            {"salvo", firing.name},
            {"state", state},
            {"outcome", firing.outcome()}});
}

void StudioBridge::routed(int device, int destination, int source) {
    change(changeObject("route", "device", device, "destination", destination, "source", source));
}

void StudioBridge::sourceNamed(int device, int source, const std::string& name) {
    change(changeObject("source", "device", device, "source", source, "name", name));
}

void StudioBridge::record(std::string action) {
    actions_.push_back(std::move(action));
    if (actions_.size() > keptActions) {
        actions_.pop_front();
        ++droppedActions_;
    }
}

void StudioBridge::heard(const TranscriptLine& line) {
    recentLines_.push_back(line);
    if (recentLines_.size() > recentLineCount) {
        recentLines_.pop_front();
    }
    changeLine(line);
}

} // namespace zarn::host
