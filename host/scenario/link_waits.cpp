// Waiting on real routers: a "router" line's link, made and read whole before the run
// goes on, and "await", which checks as expect does while linked routers deliver.
#include "scenario/scenario_runner.h"

#include "text/address.h"
#include "text/text_file.h"

namespace zarn::host {

// The longest wait an await may ask for: ten minutes.
constexpr int maxAwaitMilliseconds = 600000;

Error ScenarioRunner::link(int device, std::optional<RouterSize> size, const Words& w,
                           std::size_t at) {
    RouterLinkSpec spec;
    spec.protocol = w[at];
    spec.size = size;
    const std::string& address = at + 1 < w.size() ? w[at + 1] : "";
    const std::optional<HostPort> where = parseHostPort(address);
    if (!where) {
        return Error("a router link wants <host>:<port> or [<v6 address>]:<port>, not \"" +
                     visible(address) + "\"");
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
        if (Error error = number(w[option + 1], value)) {
            return error;
        }
        if ((key == "matrix" || key == "level") && (value < 1 || value > 256)) {
            return Error(key + " " + w[option + 1] +
                         ": SW-P-08 matrices and levels count from 1 to 256");
        }
        if (key == "panel" && (value < 0 || value > 65535)) {
            return Error("panel " + w[option + 1] + ": SW-P-08 panels count from 0 to 65535");
        }
        if (key == "names" && value != 4 && value != 8 && value != 12 && value != 16 &&
            value != 32) {
            return Error("names " + w[option + 1] +
                         ": SW-P-08 names are 4, 8, 12, 16 or 32 characters");
        }
        (key == "matrix"  ? spec.matrix
         : key == "level" ? spec.level
         : key == "panel" ? spec.panel
                          : spec.nameLength) = value;
    }
    if (!settings_.routerLinks) {
        return Error("this zarn-host is built without router links");
    }
    if (links_ == nullptr) {
        links_ = settings_.routerLinks(studio_.linkEvents());
        studio_.useLinks(links_.get());
    }
    if (Error error = links_->link(device, spec)) {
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
    return {};
}

Error ScenarioRunner::await(const Words& w) {
    Words check = w;
    check[0] = "expect";
    const ExpectForm* form = expectFormNamed(w[1]);
    int wait = static_cast<int>(settings_.linkWait.count());
    if (form != nullptr && form->maxWords != any && w.size() == form->maxWords + 1) {
        Error error = count(w.back(), 0, "wait", wait);
        if (!error && wait > maxAwaitMilliseconds) {
            error = Error("await " + w.back() + ": at most " +
                          std::to_string(maxAwaitMilliseconds) + " ms");
        }
        if (error) {
            return error;
        }
        check.pop_back();
    }
    awaiting_ = true;
    awaited_.reset();
    Error error = expect(check);
    if (!error && awaited_ && links_ != nullptr) {
        links_->pump(std::chrono::milliseconds(wait), [&] {
            (void)expect(check); // its words were read above: only what it finds counts
            return !awaited_;
        });
    }
    awaiting_ = false;
    if (!error && awaited_) {
        // Without a linked router nothing can change while it waits: it fails at once.
        transcript_.failure(where_, (links_ != nullptr
                                         ? "await failed after " + std::to_string(wait) + " ms: "
                                         : std::string("await failed at once (no "
                                                       "router is linked): ")) +
                                        *awaited_);
    }
    return error;
}

} // namespace zarn::host
