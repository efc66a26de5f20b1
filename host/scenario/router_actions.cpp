// The scenario actions of routers: defining them, naming their sources and destinations,
// routes, locks and salvos.
#include "scenario/scenario_runner.h"

namespace zarn::host {

// Reads the words left to right with a cursor `at`, and each optional part moves it on; anything
// left after the size must be a link keyword, which link() reads from that position. For example,
// "router 2 size 16 8 videohub h:9990" has "size" where the name would be, so the name is "router
// 2". The size is 16 destinations by 8 sources, `at` ends at 5, and link() gets the word
// "videohub".
Error ScenarioRunner::router(const Words& w) {
    int device = 0;
    // Devices count from 0, so a negative or non-numeric device word fails here before anything
    // else is read.
    Error error = count(w[1], 0, "device", device);
    if (error) {
        return error;
    }
    // The name and the size are optional: a keyword in the name's place begins what
    // follows it.
    const auto isKeyword = [&](std::size_t at) {
        return at < w.size() && (w[at] == "size" || w[at] == "videohub" || w[at] == "swp08");
    };
    std::size_t at = 2;
    // With no name given, the name is built from the device word as written, e.g. "router 3".
    const std::string name = at < w.size() && !isKeyword(at) ? w[at++] : "router " + w[1];
    std::optional<RouterSize> size;
    if (at < w.size() && w[at] == "size") {
        // The size needs two more words: "router 1 size 16" has 4 words with `at` at 2, and 2 + 2
        // >= 4 gives the usage.
        if (at + 2 >= w.size()) {
            return actionUsage("router");
        }
        RouterSize given;
        error = number(w[at + 1], given.destinations);
        if (!error) {
            error = number(w[at + 2], given.sources);
        }
        // valid() is the range check whose bounds the message states: 1 to RouterSize::largest for
        // each of destinations and sources.
        if (!error && !given.valid()) {
            error = Error("size " + w[at + 1] + " " + w[at + 2] + ": a router has 1 to " +
                          std::to_string(RouterSize::largest) + " destinations and sources");
        }
        if (error) {
            return error;
        }
        size = given;
        at += 3;
    }
    // After the optional parts only a link keyword may follow, so a second name or any other stray
    // word gives the usage.
    if (at < w.size() && w[at] != "videohub" && w[at] != "swp08") {
        return actionUsage("router");
    }
    // A device already linked is refused before defineRouter, so a second "router" line cannot
    // redefine it.
    if (linked(device)) {
        return Error("router " + w[1] + " is linked to " + links_->describe(device) + " already");
    }
    // A linked router without a size of its own takes its link's when it is up.
    studio_.defineRouter(device, name, size.value_or(RouterSize{}));
    // link() is called only when a keyword remains, and it gets `size` still optional, so it sees
    // whether one was given; without a keyword the router is simulated and an empty Error means
    // success.
    return at < w.size() ? link(device, size, w, at) : Error();
}

// Serves both the "source" and "destination" actions, choosing by the first word. The device
// counts from 0 and the source or destination number from 1, and the studio's own refusal is
// returned as it is.
Error ScenarioRunner::name(const Words& w) {
    const bool source = w[0] == "source";
    const std::string what = source ? "source" : "destination";
    int device = 0;
    int number = 0;
    Error error = count(w[1], 0, "device", device);
    if (!error) {
        error = count(w[2], 1, what.c_str(), number);
    }
    // The error's own words say a linked router's names are its router's, so the scenario may not
    // set them.
    if (!error && linked(device)) {
        error = Error("the " + what + " names of router " + w[1] + " are its router's");
    }
    if (!error) {
        error = source ? studio_.nameSource(device, number, w[3])
                       : studio_.nameDestination(device, number, w[3]);
    }
    return error;
}

// A wrong number is a line error that stops the run. A take the studio does not send, or a linked
// router does not confirm, only fails an expectation, and the run goes on.
Error ScenarioRunner::route(const Words& w) {
    int device = 0;
    int destination = 0;
    int source = 0;
    Error error = count(w[1], 0, "device", device);
    if (!error) {
        error = count(w[2], 1, "destination", destination);
    }
    if (!error) {
        error = count(w[3], 1, "source", source);
    }
    if (!error) {
        // A number beyond the router is no take at all: the line is wrong.
        error = studio_.routers().refusesRoute(device, destination, source);
    }
    if (error) {
        return error;
    }
    const std::string take = "the take of destination " + w[2] + " <- source " + w[3];
    if (const Error unsent = studio_.route(device, destination, source)) {
        expectation(false, take + " was not sent: " + unsent.what());
    } else if (linked(device)) {
        // pump's result is taken as whether the router confirmed the take: the lambda holds once
        // the router's routed source for the destination equals the one asked for, and the wait is
        // bounded by settings_.linkWait.
        const bool confirmed = links_->pump(settings_.linkWait, [&] {
            return studio_.routers().routed(device, destination) == source;
        });
        expectation(confirmed, "router " + w[1] + " did not confirm " + take + " within " +
                                   std::to_string(settings_.linkWait.count()) + " ms");
    }
    return {};
}

// Serves both "lock" and "unlock". A fourth word means "force" on an unlock, which breaks anyone's
// lock. On a lock it names another holder, allowed only on a simulated router. Without it, the
// studio's acting name holds the lock.
Error ScenarioRunner::lock(const Words& w) {
    int device = 0;
    int destination = 0;
    Error error = count(w[1], 0, "device", device);
    if (!error) {
        error = count(w[2], 1, "destination", destination);
    }
    if (error) {
        return error;
    }
    const bool locking = w[0] == "lock";
    LockChange change = locking ? LockChange::Lock : LockChange::Unlock;
    std::string who = studio_.acting();
    if (w.size() == 4) {
        if (!locking && w[3] != "force") {
            return actionUsage("unlock");
        }
        if (locking && linked(device)) {
            return Error("a linked router's locks are its own: this studio locks only as itself");
        }
        if (locking) {
            who = w[3]; // someone else, on a simulated router
        } else {
            change = LockChange::Force;
        }
    }
    // An empty holder can come from an empty fourth word or an empty acting name, and a lock needs
    // someone to hold it.
    if (locking && who.empty()) {
        return Error("a lock's holder is a word of one character or more");
    }
    const std::string what = std::string(locking ? "the lock" : "the unlock") + " of destination " +
                             w[2] + " of router " + w[1];
    if (const Error refused = studio_.lock(device, destination, change, who)) {
        expectation(false, what + " was refused: " + refused.what());
    } else if (linked(device)) {
        // After a lock the destination should read as held here by `who`; after an unlock, forced
        // or not, it should read as held by no one.
        const LockView wanted = locking ? LockView::Here : LockView::None;
        const bool confirmed = links_->pump(settings_.linkWait, [&] {
            return studio_.routers().lockAs(device, destination, who) == wanted;
        });
        expectation(confirmed, "router " + w[1] + " did not confirm " + what + " within " +
                                   std::to_string(settings_.linkWait.count()) + " ms");
    }
    return {};
}

// After the name, the words come in triples of device, destination and source. "salvo A 1 2 3 1 4
// 5" has 8 words, 6 % 3 == 0, and gives two takes; the table's minimum of 5 words keeps w.size() -
// 2 from going below zero.
Error ScenarioRunner::salvo(const Words& w) {
    const bool replace = w[0] == "salvo-replace";
    if ((w.size() - 2) % 3 != 0) {
        return actionUsage(w[0]);
    }
    // Every triple is checked before the studio sees any take, so one bad number leaves the salvo
    // as it was.
    std::vector<SalvoTake> takes;
    for (std::size_t at = 2; at < w.size(); at += 3) {
        SalvoTake take;
        Error error = count(w[at], 0, "device", take.device);
        if (!error) {
            error = count(w[at + 1], 1, "destination", take.destination);
        }
        if (!error) {
            error = count(w[at + 2], 1, "source", take.source);
        }
        if (error) {
            return error;
        }
        takes.push_back(take);
    }
    return replace ? studio_.replaceSalvo(w[1], takes) : studio_.defineSalvo(w[1], takes);
}

Error ScenarioRunner::salvoDelete(const Words& w) {
    return studio_.deleteSalvo(w[1]);
}

// Places count from 1 in the scenario and the studio takes an index from 0, so "place 1" becomes
// index 0.
Error ScenarioRunner::salvoMove(const Words& w) {
    int place = 0;
    if (Error error = count(w[2], 1, "place", place)) {
        return error;
    }
    return studio_.moveSalvo(w[1], static_cast<std::size_t>(place - 1));
}

// studio_.fire gives the firing's id, and the firing is looked up again by id after waiting. A
// firing that is gone counts as over, and then no expectation is made about it.
Error ScenarioRunner::fire(const Words& w) {
    int id = 0;
    if (Error error = studio_.fire(w[1], id)) {
        return error;
    }
    // Linked routers confirm their takes, or the firing fails them after its wait.
    const auto over = [&] {
        const SalvoFiring* firing = studio_.state().salvos.firing(id);
        return firing == nullptr || firing->over();
    };
    // Waiting only happens with links, for the studio's salvoWait plus a second, so that the
    // firing can run past its own wait and fail its takes inside the pump. Without links a firing
    // not yet over fails the expectation with its outcome.
    if (!over() && links_ != nullptr) {
        links_->pump(Studio::salvoWait + std::chrono::seconds(1), over);
    }
    const SalvoFiring* firing = studio_.state().salvos.firing(id);
    if (firing != nullptr) {
        expectation(firing->over() && firing->failed.empty(),
                    "salvo " + w[1] + ": " + firing->outcome());
    }
    return {};
}

} // namespace zarn::host
