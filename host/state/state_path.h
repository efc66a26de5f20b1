// Where serve and router-sim keep the studio's state: the file given (--state FILE), no file
// at all (--state none), or by default "$XDG_STATE_HOME/zarn-host/<scenario>.sqlite3"
// ("~/.local/state/zarn-host/" when XDG_STATE_HOME is unset or not an absolute path, as
// the XDG base directory rules have it), <scenario> being the scenario file's name without
// its folder and extension, or "demo" for the built-in demo; router-sim's default is
// "<scenario>.router-sim.sqlite3", so that serve and router-sim of one scenario (a studio
// and the routers it links to) each have a file of their own.
#pragma once

#include "text/error.h"

#include <functional>
#include <optional>
#include <string>

namespace zarn::host {

struct StatePath {
    std::optional<std::string> file; // none: nothing is kept
    bool byDefault = false;          // not given: the default folder is made when missing
};

// `given` is --state's word, if any; `scenario` the scenario's path ("" for the demo);
// `routerSim` whether the file is router-sim's; `environment` reads a variable (null for
// unset). The file, or why there is none to use (no HOME to put the default under).
Error statePath(const std::optional<std::string>& given, const std::string& scenario,
                bool routerSim, const std::function<const char*(const char*)>& environment,
                StatePath& path);

// Makes the folder of a default state file (with its parents, readable by its owner only);
// why not when it cannot.
Error makeStateFolder(const std::string& file);

} // namespace zarn::host
