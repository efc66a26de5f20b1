// The scenario actions of routers: defining and linking them, naming their sources and
// destinations, routes, locks and salvos, and the expectations about them.
#include "scenario/scenario.h"

#include "text/address.h"
#include "text/text_file.h"
#include "text/tokens.h"

#include <algorithm>

namespace zarn::host {

namespace {

// What a lock is to this studio, in the words of "expect locked".
const char* lockWord(LockView view) {
    switch (view) {
    case LockView::Here:
        return "here";
    case LockView::Other:
        return "other";
    case LockView::None:
        break;
    }
    return "none";
}

} // namespace

std::string ScenarioRunner::router(const Words& w) {
    int device = 0;
    std::string error = count(w[1], 0, "device", device);
    if (!error.empty()) {
        return error;
    }
    // The name and the size are optional: a keyword in the name's place begins what
    // follows it.
    const auto isKeyword = [&](std::size_t at) {
        return at < w.size() && (w[at] == "size" || w[at] == "videohub" || w[at] == "swp08");
    };
    std::size_t at = 2;
    const std::string name = at < w.size() && !isKeyword(at) ? w[at++] : "router " + w[1];
    std::optional<RouterSize> size;
    if (at < w.size() && w[at] == "size") {
        if (at + 2 >= w.size()) {
            return actionUsage("router");
        }
        RouterSize given;
        error = number(w[at + 1], given.destinations);
        if (error.empty()) {
            error = number(w[at + 2], given.sources);
        }
        if (error.empty() && !given.valid()) {
            error = "size " + w[at + 1] + " " + w[at + 2] + ": a router has 1 to " +
                    std::to_string(RouterSize::largest) + " destinations and sources";
        }
        if (!error.empty()) {
            return error;
        }
        size = given;
        at += 3;
    }
    if (at < w.size() && w[at] != "videohub" && w[at] != "swp08") {
        return actionUsage("router");
    }
    if (linked(device)) {
        return "router " + w[1] + " is linked to " + links_->describe(device) + " already";
    }
    // A linked router without a size of its own takes its link's when it is up.
    studio_.defineRouter(device, name, size.value_or(RouterSize{}));
    return at < w.size() ? link(device, size, w, at) : "";
}

std::string ScenarioRunner::link(int device, std::optional<RouterSize> size, const Words& w,
                                 std::size_t at) {
    RouterLinkSpec spec;
    spec.protocol = w[at];
    spec.size = size;
    const std::string& address = at + 1 < w.size() ? w[at + 1] : "";
    const std::optional<HostPort> where = parseHostPort(address);
    if (!where) {
        return "a router link wants <host>:<port> or [<v6 address>]:<port>, not \"" +
               visible(address) + "\"";
    }
    spec.host = where->host;
    spec.port = where->port;
    // SW-P-08's options, each a word and a number, in any order.
    for (std::size_t option = at + 2; option < w.size(); option += 2) {
        const std::string& key = w[option];
        if (spec.protocol != "swp08" || option + 1 >= w.size() ||
            (key != "matrix" && key != "level" && key != "panel" && key != "names")) {
            return actionUsage("router");
        }
        int value = 0;
        if (std::string error = number(w[option + 1], value); !error.empty()) {
            return error;
        }
        if ((key == "matrix" || key == "level") && (value < 1 || value > 256)) {
            return key + " " + w[option + 1] + ": SW-P-08 matrices and levels count from 1 to 256";
        }
        if (key == "panel" && (value < 0 || value > 65535)) {
            return "panel " + w[option + 1] + ": SW-P-08 panels count from 0 to 65535";
        }
        if (key == "names" && value != 4 && value != 8 && value != 12 && value != 16 &&
            value != 32) {
            return "names " + w[option + 1] + ": SW-P-08 names are 4, 8, 12, 16 or 32 characters";
        }
        (key == "matrix"  ? spec.matrix
         : key == "level" ? spec.level
         : key == "panel" ? spec.panel
                          : spec.nameLength) = value;
    }
    if (!settings_.routerLinks) {
        return "this zarn-host is built without router links";
    }
    if (links_ == nullptr) {
        links_ = settings_.routerLinks(studio_.linkEvents());
        studio_.useLinks(links_.get());
    }
    if (std::string error = links_->link(device, spec); !error.empty()) {
        return error;
    }
    // The link gives up its first try within its own time limits; this bound only keeps a
    // faulty link from holding the run for ever.
    links_->pump(std::chrono::minutes(1),
                 [&] { return links_->status(device).state != LinkStatus::State::Connecting; });
    const LinkStatus status = links_->status(device);
    if (status.state != LinkStatus::State::Up) {
        const bool stops = settings_.linkFailureEndsRun;
        transcript_.failure(where_, "router " + w[1] + ": cannot link to " + spec.describe() +
                                        ": " + (status.why.empty() ? "no answer" : status.why) +
                                        (stops ? "; the run stops"
                                               : "; the run goes on without it, and the link "
                                                 "keeps trying (the page shows it away)"));
        stopped_ = stops;
    }
    return "";
}

std::string ScenarioRunner::source(const Words& w) {
    int device = 0;
    int source = 0;
    std::string error = count(w[1], 0, "device", device);
    if (error.empty()) {
        error = count(w[2], 1, "source", source);
    }
    if (error.empty() && linked(device)) {
        error = "the source names of router " + w[1] + " are its router's";
    }
    if (error.empty()) {
        error = studio_.nameSource(device, source, w[3]);
    }
    return error;
}

std::string ScenarioRunner::route(const Words& w) {
    int device = 0;
    int destination = 0;
    int source = 0;
    std::string error = count(w[1], 0, "device", device);
    if (error.empty()) {
        error = count(w[2], 1, "destination", destination);
    }
    if (error.empty()) {
        error = count(w[3], 1, "source", source);
    }
    if (error.empty()) {
        // A number beyond the router is no take at all: the line is wrong.
        error = studio_.routers().refusesRoute(device, destination, source);
    }
    if (!error.empty()) {
        return error;
    }
    const std::string take = "the take of destination " + w[2] + " <- source " + w[3];
    if (const std::string unsent = studio_.route(device, destination, source); !unsent.empty()) {
        expectation(false, take + " was not sent: " + unsent);
    } else if (linked(device)) {
        const bool confirmed = links_->pump(settings_.linkWait, [&] {
            return studio_.routers().routed(device, destination) == source;
        });
        expectation(confirmed, "router " + w[1] + " did not confirm " + take + " within " +
                                   std::to_string(settings_.linkWait.count()) + " ms");
    }
    return "";
}

std::string ScenarioRunner::expectLink(const Words& w) {
    static const char* const states[] = {"", "connecting", "up", "away"};
    const auto state = std::find(std::begin(states) + 1, std::end(states), w[3]);
    int device = 0;
    std::string error = state == std::end(states)
                            ? "usage: " + std::string(expectFormNamed(w[1])->usage)
                            : count(w[2], 0, "device", device);
    if (error.empty() && !linked(device)) {
        error = "router " + w[2] + " has no link";
    }
    if (error.empty()) {
        const LinkStatus status = links_->status(device);
        expectation(states[static_cast<int>(status.state)] == *state,
                    "the link of router " + w[2] + " is " + status.text() + ", not " + w[3]);
    }
    return error;
}

std::string ScenarioRunner::destination(const Words& w) {
    int device = 0;
    int destination = 0;
    std::string error = count(w[1], 0, "device", device);
    if (error.empty()) {
        error = count(w[2], 1, "destination", destination);
    }
    if (error.empty() && linked(device)) {
        error = "the destination names of router " + w[1] + " are its router's";
    }
    if (error.empty()) {
        error = studio_.nameDestination(device, destination, w[3]);
    }
    return error;
}

std::string ScenarioRunner::lock(const Words& w) {
    int device = 0;
    int destination = 0;
    std::string error = count(w[1], 0, "device", device);
    if (error.empty()) {
        error = count(w[2], 1, "destination", destination);
    }
    if (!error.empty()) {
        return error;
    }
    const bool locking = w[0] == "lock";
    LockChange change = locking ? LockChange::Lock : LockChange::Unlock;
    std::string who = Routers::here;
    if (w.size() == 4) {
        if (!locking && w[3] != "force") {
            return actionUsage("unlock");
        }
        if (locking && linked(device)) {
            return "a linked router's locks are its own: this studio locks only as itself";
        }
        if (locking) {
            who = w[3]; // someone else, on a simulated router
        } else {
            change = LockChange::Force;
        }
    }
    if (locking && who.empty()) {
        return "a lock's holder is a word of one character or more";
    }
    const std::string what = std::string(locking ? "the lock" : "the unlock") + " of destination " +
                             w[2] + " of router " + w[1];
    if (const std::string refused = studio_.lock(device, destination, change, who);
        !refused.empty()) {
        expectation(false, what + " was refused: " + refused);
    } else if (linked(device)) {
        const LockView wanted = locking ? LockView::Here : LockView::None;
        const bool confirmed = links_->pump(settings_.linkWait, [&] {
            return studio_.routers().lockAs(device, destination, Routers::here) == wanted;
        });
        expectation(confirmed, "router " + w[1] + " did not confirm " + what + " within " +
                                   std::to_string(settings_.linkWait.count()) + " ms");
    }
    return "";
}

std::string ScenarioRunner::salvo(const Words& w) {
    if ((w.size() - 2) % 3 != 0) {
        return actionUsage("salvo");
    }
    std::vector<SalvoTake> takes;
    for (std::size_t at = 2; at < w.size(); at += 3) {
        SalvoTake take;
        std::string error = count(w[at], 0, "device", take.device);
        if (error.empty()) {
            error = count(w[at + 1], 1, "destination", take.destination);
        }
        if (error.empty()) {
            error = count(w[at + 2], 1, "source", take.source);
        }
        if (!error.empty()) {
            return error;
        }
        takes.push_back(take);
    }
    return studio_.defineSalvo(w[1], takes);
}

std::string ScenarioRunner::fire(const Words& w) {
    int id = 0;
    if (std::string error = studio_.fire(w[1], id); !error.empty()) {
        return error;
    }
    // Linked routers confirm their takes, or the firing fails them after its wait.
    const auto over = [&] {
        const SalvoFiring* firing = studio_.state().salvos.firing(id);
        return firing == nullptr || firing->over();
    };
    if (!over() && links_ != nullptr) {
        links_->pump(Studio::salvoWait + std::chrono::seconds(1), over);
    }
    const SalvoFiring* firing = studio_.state().salvos.firing(id);
    if (firing != nullptr) {
        expectation(firing->over() && firing->failed.empty(),
                    "salvo " + w[1] + ": " + firing->outcome());
    }
    return "";
}

std::string ScenarioRunner::expectLocked(const Words& w) {
    static const char* const views[] = {"here", "other", "none"};
    if (std::find(std::begin(views), std::end(views), w[4]) == std::end(views)) {
        return "usage: " + std::string(expectFormNamed(w[1])->usage);
    }
    int device = 0;
    int destination = 0;
    std::string error = count(w[2], 0, "device", device);
    if (error.empty()) {
        error = count(w[3], 1, "destination", destination);
    }
    if (error.empty()) {
        const Routers& routers = studio_.routers();
        const char* got = lockWord(routers.lockAs(device, destination, Routers::here));
        const std::string* holder = routers.lockHolder(device, destination);
        expectation(got == w[4],
                    "destination " + w[3] + " of router " + w[2] + " is " +
                        (holder == nullptr ? std::string("unlocked") : "locked by " + *holder) +
                        ", not " + w[4]);
    }
    return error;
}

std::string ScenarioRunner::expectName(const Words& w) {
    if (w[3] != "source" && w[3] != "destination") {
        return "usage: " + std::string(expectFormNamed(w[1])->usage);
    }
    int device = 0;
    int number = 0;
    std::string error = count(w[2], 0, "device", device);
    if (error.empty()) {
        error = count(w[4], 1, w[3].c_str(), number);
    }
    if (error.empty()) {
        const Routers& routers = studio_.routers();
        const std::string* name = w[3] == "source" ? routers.sourceName(device, number)
                                                   : routers.destinationName(device, number);
        const std::string got = name != nullptr ? *name : "";
        expectation(got == w[5], w[3] + " " + w[4] + " of router " + w[2] + " is named " +
                                     quoteWord(got) + ", not " + quoteWord(w[5]));
    }
    return error;
}

} // namespace zarn::host
