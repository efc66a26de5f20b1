/*
 * Works out where the studio's state file lives and makes its folder. statePath takes --state's
 * word first: "none" leaves no file and any other non-empty word is used as given. Without a word
 * it builds a default under XDG_STATE_HOME, or HOME's .local/state, from nameOf the scenario.
 * makeStateFolder then creates that file's folder one level at a time.
 */
#include "state/state_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zarn::host {

namespace {

// "studio" of "/etc/zarn-host/studio.scenario".
std::string nameOf(const std::string& scenario) {
    if (scenario.empty()) {
        return "demo";
    }
    const std::size_t slash = scenario.rfind('/');
    std::string name = slash == std::string::npos ? scenario : scenario.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // The dot must not be the first character, so "/a/.hidden" keeps ".hidden" whole; rfind takes
    // the last dot, so "b.c.d" becomes "b.c".
    if (dot != std::string::npos && dot != 0) {
        name.erase(dot);
    }
    // A path ending in '/' leaves nothing after the slash and falls back to "scenario".
    return name.empty() ? "scenario" : name;
}

} // namespace

Error statePath(const std::optional<std::string>& given, const std::string& scenario,
                bool routerSim, const std::function<const char*(const char*)>& environment,
                StatePath& path) {
    // Reset first, so "none" returns with no file and byDefault false.
    path = StatePath{};
    if (given) {
        if (*given == "none") {
            return Error();
        }
        if (given->empty()) {
            return Error("--state wants a file, or none");
        }
        path.file = *given;
        return Error();
    }
    std::string folder;
    const char* state = environment("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME counts; a relative one falls back to HOME as if it were
    // unset.
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else {
        const char* home = environment("HOME");
        if (home == nullptr || home[0] != '/') {
            return Error("no HOME to keep the state under: give --state FILE, or --state none");
        }
        folder = std::string(home) + "/.local/state";
    }
    // Example: scenario "/etc/x/studio.scenario", router-sim, HOME "/home/u" and no XDG_STATE_HOME
    // give "/home/u/.local/state/zarn-host/studio.router-sim.sqlite3".
    path.file =
        folder + "/zarn-host/" + nameOf(scenario) + (routerSim ? ".router-sim" : "") + ".sqlite3";
    path.byDefault = true;
    return Error();
}

Error makeStateFolder(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return Error();
    }
    const std::string folder = file.substr(0, slash);
    // Creates each ancestor in turn: for folder "/a/b", at 1 finds the slash at 2 and makes "/a";
    // the next find gives npos, makes "/a/b" and ends the loop.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        // EEXIST is accepted, so folders that already exist pass on every start.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return Error("cannot make the state folder " + part + ": " + std::strerror(errno));
        }
    }
    return Error();
}

} // namespace zarn::host
