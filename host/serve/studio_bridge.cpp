/*
 * Bridges a Studio to browser pages. It observes the studio and its transcript and turns each
 * notification into a JSON change handed to change(); takeChanges gives what has gathered as one
 * "changes" message, and state() builds the whole snapshot a newly opened page starts from.
 * Browser actions come in through apply, which runs them on the studio as the page's position,
 * writes a step to the transcript, and records a scenario line, or a refused one, with the
 * who-did-what entry. shownSelected_ and shownStale_ hold what pages were last told for each live
 * instance, so selection and stale changes go out only when they differ. scenario() rebuilds the
 * scenario that ran, followed by the recorded browser actions and expects of the text on each
 * instance's first panel.
 */
#include "serve/studio_bridge.h"

#include "text/text_file.h"
#include "text/tokens.h"
#include "text/utf8.h"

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
// The most of an action's line the record of who did what keeps.
constexpr std::size_t maxActText = 1024;

// Ends the recursion once every name and value has been added.
void addFields(json&) {}

template <typename Value, typename... More>
void addFields(json& object, const char* name, Value&& value, More&&... more) {
    // emplace on an object adds nothing for a name already there, so a repeated name keeps its
    // first value; the fields stay in the order given because this is ordered_json.
    object.emplace(name, std::forward<Value>(value));
    addFields(object, std::forward<More>(more)...);
}

// {"change":kind, name:value, ...}, the fields in the order given. Made in place: an
// initializer list copies every name and value, and the changes that come by the thousand
// (a salvo's routes and tallies, a router's names) are made so.
template <typename... Fields> json changeObject(const char* kind, Fields&&... fields) {
    // Names and values come in pairs: changeObject("route", "device", 1, "destination", 4,
    // "source", 2) passes six fields, three pairs, and reserves four slots counting "change".
    static_assert(sizeof...(Fields) % 2 == 0, "a value for each name");
    json object = json::object();
    // ordered_json's object type is a vector of pairs, so the room for every field is made once.
    object.get_ref<json::object_t&>().reserve(1 + sizeof...(Fields) / 2);
    object.emplace("change", kind);
    addFields(object, std::forward<Fields>(fields)...);
    return object;
}

} // namespace

StudioBridge::StudioBridge(Studio& studio, Transcript& transcript, std::string scenario)
    : studio_(studio), transcript_(transcript), ran_(std::move(scenario)),
      changes_(recentLineCount) {
    // Seeds what pages were last shown for each live instance, so the first notifications compare
    // against what state() sends.
    for (const auto& instance : studio_.state().instances.all()) {
        if (instance->alive) {
            shownSelected_[instance->id] = selected(*instance);
            shownStale_[instance->id] = staleRouters(*instance);
        }
    }
    // Registered only after the maps are seeded; the destructor undoes both registrations.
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
    // A page draws only the first panel; an instance without panels sends an empty panel id and no
    // controls.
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
            {"stale", staleJson(staleRouters(instance))},
            {"registered", registeredJson(instance)},
            {"panel", panel},
            {"controls", std::move(controls)}};
}

json StudioBridge::registeredJson(const Instance& instance) const {
    const Routers& routers = studio_.state().routers;
    json registered = json::array();
    for (int device : routers.devices()) {
        for (const DestinationRange& range : routers.registrations(instance.id, device)) {
            // Each registered range goes as a [device, first, last] triple, such as [1, 5, 8].
            registered.push_back({device, range.first, range.last});
        }
    }
    return registered;
}

std::vector<StudioBridge::Stale> StudioBridge::staleRouters(const Instance& instance) const {
    std::vector<Stale> stale;
    const RouterLinks* links = studio_.state().links;
    // With no router links, no router can be stale.
    if (links == nullptr) {
        return stale;
    }
    const Routers& routers = studio_.state().routers;
    for (int device : routers.devices()) {
        if (!links->linked(device)) {
            continue;
        }
        const std::vector<DestinationRange> ranges = routers.registrations(instance.id, device);
        // A range reaching past the router's destinations counts: registering destinations 1 to 40
        // on a router of 32 makes it beyond.
        const bool beyond =
            std::any_of(ranges.begin(), ranges.end(), [&](const DestinationRange& range) {
                return range.last > routers.size(device).destinations;
            });
        // An instance registered on a linked router whose link is not Up sees it "away", which
        // takes precedence over "beyond"; a router the instance has no registrations on is never
        // listed.
        if (!ranges.empty() && links->status(device).state != LinkStatus::State::Up) {
            stale.push_back({device, "away"});
        } else if (beyond) {
            stale.push_back({device, "beyond"});
        }
    }
    return stale;
}

json StudioBridge::staleJson(const std::vector<Stale>& stale) {
    json out = json::array();
    for (const Stale& router : stale) {
        out.push_back({{"device", router.device}, {"why", router.why}});
    }
    return out;
}

void StudioBridge::restale(const std::vector<int>& instances) {
    const auto& all = studio_.state().instances.all();
    for (int id : instances) {
        // The code treats an instance's id as its index in instances.all(); at() throws for an
        // index past the end.
        const Instance& instance = *all.at(static_cast<std::size_t>(id));
        if (!instance.alive) {
            continue;
        }
        const std::vector<Stale> now = staleRouters(instance);
        // operator[] makes an empty entry for an id never shown, so an instance that turns stale
        // for the first time still sends a change.
        std::vector<Stale>& shown = shownStale_[id];
        if (now != shown) {
            shown = now;
            change({{"change", "stale"}, {"instance", instance.name}, {"stale", staleJson(now)}});
        }
    }
}

json StudioBridge::salvoJson(const Salvo& salvo) const {
    json takes = json::array();
    for (const SalvoTake& take : salvo.takes) {
        // Each take goes as a [device, destination, source] triple.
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
        locks.push_back({destination, holder});
    }
    const RouterSize size = routers.size(device);
    json alwaysArm = json::array();
    for (const int destination : studio_.state().preferences.alwaysArmed(device)) {
        // Always-armed destinations outside the router's current size are left out of what the
        // page gets.
        if (size.hasDestination(destination)) {
            alwaysArm.push_back(destination);
        }
    }
    json router = {{"device", device},
                   {"name", routers.name(device)},
                   {"destinations", size.destinations},
                   {"sources", size.sources},
                   {"monitoring", routers.monitoring(device)},
                   {"destinationNames", named(routers.destinationNames(device))},
                   {"sourceNames", named(routers.sourceNames(device))},
                   {"routes", std::move(routes)},
                   {"locks", std::move(locks)},
                   {"alwaysArm", std::move(alwaysArm)}};
    // A linked router says where its link is, and a page shows it.
    if (const RouterLinks* links = studio_.state().links;
        links != nullptr && links->linked(device)) {
        // Only a linked router carries "link" and "status".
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
    // A page gets at most the last recentLineCount transcript lines.
    for (const TranscriptLine& line : recentLines_) {
        lines.push_back(line.json());
    }
    json salvos = json::array();
    for (const Salvo& salvo : studio_.state().salvos.all()) {
        salvos.push_back(salvoJson(salvo));
    }
    json takeModes = json::object();
    for (const auto& [position, mode] : studio_.state().preferences.takeModes()) {
        takeModes[position] = mode;
    }
    return {{"type", "state"},
            {"instances", std::move(instances)},
            {"routers", std::move(routers)},
            {"salvos", std::move(salvos)},
            {"takeModes", std::move(takeModes)},
            {"transcript", std::move(lines)}};
}

Error StudioBridge::apply(const ClientAction& action, const std::string& position) {
    // A ping only keeps the connection alive: nothing runs and nothing is recorded.
    if (action.kind == ClientAction::Kind::Ping) {
        return {};
    }
    const std::string holder = positionHolder(position);
    if (action.kind == ClientAction::Kind::TakeMode) {
        // The page's way of taking, which no scenario replays.
        const Error error = studio_.takeMode(position, action.name);
        actedOnPage(holder, "take mode " + action.name, action, error);
        return error;
    }
    // The Acting object lasts until apply returns; the steps run writes and the lock check in run
    // read studio_.acting().
    const Studio::Acting acting(studio_, holder);
    studio_.beginAction(); // what the components send is kept for this action alone
    std::string line;
    const Error error = run(action, line);
    actedOnPage(holder, line, action, error);
    // Always-arm changes are kept with who did them but are not scenario lines.
    if (action.kind == ClientAction::Kind::AlwaysArm) {
        return error; // the page's way of taking, which no scenario replays
    }
    // Recorded lines read "as <position> route 1 5 3", so the download tells which position did
    // each.
    const std::string as = "as " + quoteWord(position) + " ";
    if (error) {
        // A refusal is the studio working as it should (a lock holds, say): a note, with
        // no more of what the page sent than a line shows.
        transcript_.note(holder + ": " + shortenedUtf8(visible(line), 200) +
                         " is refused: " + error.what());
        record(as + "refused " + line + "  # " + visible(error.what()));
        return error;
    }
    // record returns the action's number counted from the first action ever recorded, dropped ones
    // included, which salvoFired uses to find its line.
    const std::size_t number = record(as + line);
    // firingId_ is set by run only for a firing still waiting; its refused line is kept so
    // salvoFired can put it in place if the firing fails later.
    if (firingId_ != 0) {
        // A firing that waits for a linked router: its line is kept as refused if it fails.
        firingLines_[firingId_] = {number, as + "refused " + line};
        firingId_ = 0;
    }
    return {};
}

void StudioBridge::actedOnPage(const std::string& holder, const std::string& line,
                               const ClientAction& action, const Error& error) {
    // A salvo's line may be long: the record keeps what a line shows.
    const bool routerAction =
        action.kind == ClientAction::Kind::Route || action.kind == ClientAction::Kind::NameSource ||
        action.kind == ClientAction::Kind::NameDestination ||
        action.kind == ClientAction::Kind::Lock || action.kind == ClientAction::Kind::Unlock ||
        action.kind == ClientAction::Kind::AlwaysArm;
    studio_.acted({holder, shortenedUtf8(visible(line), maxActText),
                   routerAction ? action.device : -1, routerAction ? action.destination : 0,
                   error ? "refused: " + std::string(error.what()) : std::string("done")});
}

void StudioBridge::step(const std::string& line) {
    transcript_.step(studio_.acting(), line);
}

Error StudioBridge::run(const ClientAction& action, std::string& line) {
    // numbers({1, 5, 3}) gives " 1 5 3", a space before each number.
    const auto numbers = [](std::initializer_list<int> values) {
        std::string text;
        for (const int value : values) {
            text += " " + std::to_string(value);
        }
        return text;
    };
    switch (action.kind) {
    case ClientAction::Kind::Press:
    case ClientAction::Kind::Release: {
        const bool press = action.kind == ClientAction::Kind::Press;
        line = std::string(press ? "press " : "release ") + quoteWord(action.instance) + " " +
               quoteWord(action.control);
        // A press on an instance not placed is refused before any step reaches the transcript.
        if (!studio_.view().placed(action.instance)) {
            return Error("no instance \"" + action.instance + "\" is placed");
        }
        step(line);
        studio_.controlEvent(action.instance, action.control,
                             press ? "button=pressed" : "button=released");
        return {};
    }
    case ClientAction::Kind::Route:
        line = "route" + numbers({action.device, action.destination, action.source});
        step(line);
        return studio_.route(action.device, action.destination, action.source);
    case ClientAction::Kind::NameSource:
    case ClientAction::Kind::NameDestination: {
        const bool source = action.kind == ClientAction::Kind::NameSource;
        line = std::string(source ? "source" : "destination") +
               numbers({action.device, source ? action.source : action.destination}) + " " +
               quoteWord(action.name);
        // A linked router's names come from the router itself, so naming one is refused before the
        // step is written.
        if (studio_.links() != nullptr && studio_.links()->linked(action.device)) {
            return Error("the names of router " + std::to_string(action.device) +
                         " are its router's");
        }
        step(line);
        return source ? studio_.nameSource(action.device, action.source, action.name)
                      : studio_.nameDestination(action.device, action.destination, action.name);
    }
    case ClientAction::Kind::Lock:
    case ClientAction::Kind::Unlock: {
        const bool locking = action.kind == ClientAction::Kind::Lock;
        line = std::string(locking ? "lock" : "unlock") +
               numbers({action.device, action.destination}) + (action.force ? " force" : "");
        step(line);
        // The holder is read before the lock changes, so a forced unlock can say whose lock it
        // broke; forcing one's own lock or a free destination notes nothing.
        const std::string* held =
            studio_.state().routers.lockHolder(action.device, action.destination);
        const std::string broken =
            action.force && held != nullptr && *held != studio_.acting() ? *held : "";
        Error error = studio_.lock(action.device, action.destination,
                                   locking        ? LockChange::Lock
                                   : action.force ? LockChange::Force
                                                  : LockChange::Unlock);
        // Position B force-unlocking destination 4 of router 1 held by A records "unlock 1 4 force
        // # breaks the lock of A".
        if (!error && !broken.empty()) {
            line += "  # breaks the lock of " + visible(broken); // kept with both positions
        }
        return error;
    }
    case ClientAction::Kind::Fire: {
        line = "fire " + quoteWord(action.name);
        step(line);
        int id = 0;
        if (Error error = studio_.fire(action.name, id)) {
            return error;
        }
        const SalvoFiring* firing = studio_.state().salvos.firing(id);
        // A firing that has already ended with failed takes becomes an error, so apply records its
        // line as refused.
        if (firing != nullptr && firing->over() && !firing->failed.empty()) {
            return Error("salvo " + action.name + ": " + firing->outcome());
        }
        if (firing != nullptr && !firing->over()) {
            firingId_ = id; // its line is kept as refused if it fails later
        }
        return {};
    }
    case ClientAction::Kind::AlwaysArm:
        line = "always arm" + numbers({action.device, action.destination}) +
               (action.always ? " on" : " off");
        // Unlike the other actions, the step is written only once the studio accepts the change.
        if (Error refused = studio_.alwaysArm(action.device, action.destination, action.always)) {
            return refused;
        }
        step(line);
        return {};
    case ClientAction::Kind::SalvoSave: {
        line = "salvo-replace " + quoteWord(action.name);
        for (const SalvoTake& take : action.takes) {
            line += numbers({take.device, take.destination, take.source});
        }
        step(line);
        return studio_.replaceSalvo(action.name, action.takes);
    }
    case ClientAction::Kind::SalvoDelete:
        line = "salvo-delete " + quoteWord(action.name);
        step(line);
        return studio_.deleteSalvo(action.name);
    case ClientAction::Kind::SalvoMove:
        line = "salvo-move " + quoteWord(action.name) + numbers({action.place});
        step(line);
        // The page counts places from 1 and moveSalvo from 0: place 1 is index 0.
        return studio_.moveSalvo(action.name, static_cast<std::size_t>(action.place - 1));
    case ClientAction::Kind::TakeMode: // in apply()
    case ClientAction::Kind::Ping:
        break;
    }
    return {};
}

json StudioBridge::takeChanges() {
    // An empty object tells the caller there is nothing to send.
    if (changes_.empty()) {
        return json::object();
    }
    json changes = changes_.take();
    // Salvo changes carry only the name until taken; each is filled with the salvo's takes as they
    // are now, and one deleted since keeps only its name.
    if (salvosToFill_) {
        salvosToFill_ = false;
        for (json& change : changes) {
            const auto kind = change.find("change");
            if (kind != change.end() && *kind == "salvo") {
                json& salvo = change["salvo"];
                if (const Salvo* now =
                        studio_.state().salvos.find(salvo["name"].get<std::string>())) {
                    salvo = salvoJson(*now);
                }
            }
        }
    }
    return {{"type", "changes"}, {"changes", std::move(changes)}};
}

std::string StudioBridge::scenario() const {
    std::string text = ran_;
    // A newline is added where the scenario text lacks a final one, so the first browser action
    // starts a line of its own.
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
            // Only controls that show a text become expects, one "expect property" line each, from
            // each live instance's first panel.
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
    // Refreshes what was shown, since the whole instance that follows tells the page its selection
    // and stale routers anew.
    shownSelected_[id] = selected(instance);
    shownStale_[id] = staleRouters(instance);
    change({{"change", "instance"}, {"instance", instanceJson(instance)}});
}

void StudioBridge::instanceGone(int id) {
    shownSelected_.erase(id);
    shownStale_.erase(id);
    // The instance that went is still at its index, so its name can be sent.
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
    // Only the group's members are compared, and only those whose selection differs from what was
    // shown send a change.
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
        // Instances registered on the router are checked again, since its link or size may have
        // changed what is stale.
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
    const std::string* holder = studio_.state().routers.lockHolder(device, destination);
    change({{"change", "lock"},
            {"device", device},
            {"destination", destination},
            {"holder", holder != nullptr ? *holder : std::string()}});
}

void StudioBridge::registrationsChanged(int id) {
    const Instance& instance = *studio_.state().instances.all().at(static_cast<std::size_t>(id));
    if (instance.alive) {
        change({{"change", "registered"},
                {"instance", instance.name},
                {"registered", registeredJson(instance)}});
    }
    // Checked even when the instance is gone; restale skips dead instances.
    restale({id});
}

void StudioBridge::salvoDefined(const std::string& name) {
    // Its takes are made JSON when the change is taken, as the salvo is then: a salvo written
    // one take a line would otherwise be made whole again at every line.
    change({{"change", "salvo"}, {"salvo", {{"name", name}}}});
    // Marks that takeChanges has salvo takes to fill in.
    salvosToFill_ = true;
}

void StudioBridge::salvoDeleted(const std::string& name) {
    change({{"change", "salvo-gone"}, {"salvo", name}});
}

void StudioBridge::salvosReordered() {
    json names = json::array();
    for (const Salvo& salvo : studio_.state().salvos.all()) {
        names.push_back(salvo.name);
    }
    change({{"change", "salvo-order"}, {"salvos", std::move(names)}});
}

void StudioBridge::alwaysArmChanged(int device, int destination) {
    change({{"change", "always-arm"},
            {"device", device},
            {"destination", destination},
            {"always", studio_.state().preferences.alwaysArmed(device, destination)}});
}

void StudioBridge::takeModeChanged(const std::string& position) {
    change({{"change", "take-mode"},
            {"position", position},
            {"mode", studio_.state().preferences.takeMode(position)}});
}

void StudioBridge::salvoFired(const SalvoFiring& firing) {
    if (const auto kept = firingLines_.find(firing.id);
        kept != firingLines_.end() && firing.over()) {
        const auto [number, refusedLine] = kept->second;
        // A failed firing swaps in its refused line, unless that line has already been dropped:
        // with 3 dropped, number 10 is actions_[7].
        if (!firing.failed.empty() && number >= droppedActions_) {
            actions_[number - droppedActions_] = refusedLine + "  # " + visible(firing.outcome());
        }
        firingLines_.erase(kept);
    }
    // The firing is "waiting" until over, then "done" without failed takes or "failed" with some.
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

std::size_t StudioBridge::record(std::string action) {
    actions_.push_back(std::move(action));
    // Only the last keptActions lines stay: the 10001st action drops the first and makes
    // droppedActions_ 1.
    if (actions_.size() > keptActions) {
        actions_.pop_front();
        ++droppedActions_;
    }
    // The first action recorded is 0; with 1 dropped and 10000 kept, the newest is 10000.
    return droppedActions_ + actions_.size() - 1;
}

void StudioBridge::heard(const TranscriptLine& line) {
    recentLines_.push_back(line);
    // Keeps the last recentLineCount lines for state(); each line is also passed to changeLine.
    if (recentLines_.size() > recentLineCount) {
        recentLines_.pop_front();
    }
    changeLine(line);
}

} // namespace zarn::host
