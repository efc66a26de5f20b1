// The scenario actions of modules and instances: loading, placing, the parent's commands,
// the operator's events, timers, database entries, destroying and showing.
#include "scenario/scenario_runner.h"

#include "text/text_file.h"

namespace zarn::host {

#if defined(_WIN32)
// The suffix module adds to a module path that has none.
constexpr const char* moduleSuffix = ".dll";
#else
constexpr const char* moduleSuffix = ".so";
#endif

namespace {

// Counts a leading slash or backslash, or a second character ':' as in "C:mods", as absolute.
bool isAbsolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

} // namespace

Error ScenarioRunner::module(const Words& w) {
    // A relative path is taken from the scenario's folder.
    std::string path = isAbsolute(w[2]) ? w[2] : folder_ + "/" + w[2];
    const std::size_t slash = path.find_last_of("/\\");
    // Only the last path component is searched for a dot, so a dot in a folder name does not
    // count. For example, "mods/fader" becomes "mods/fader.so", while "mods/fader.v2" stays as it
    // is.
    if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
        path += moduleSuffix;
    }
    // A moduleAt hook, when set, supplies the module for the path instead of loading it from disk.
    Error error = settings_.moduleAt ? studio_.addModule(w[1], settings_.moduleAt(path))
                                     : studio_.loadModule(w[1], path);
    if (!error) {
        // The path is kept only on success; place needs it to find the module by name.
        modulePaths_[w[1]] = path;
    }
    return error;
}

Error ScenarioRunner::entry(const Words& w) {
    int numbers[3] = {};
    const char* const names[3] = {"device", "database", "index"};
    for (int i = 0; i < 3; ++i) {
        // The device, database and index words all come before the entry's text in w[4].
        Error error = count(w[i + 1], 0, names[i], numbers[i]);
        if (error) {
            return error;
        }
    }
    // The host answers database 0 from its routers: an entry there would never be read.
    if (numbers[1] == routerNamesDatabase) {
        return Error("database 0 holds the routers' source names, which \"source\" lines give");
    }
    studio_.databases().set(numbers[0], numbers[1], numbers[2], w[4]);
    return {};
}

Error ScenarioRunner::place(const Words& w) {
    std::string group;
    std::optional<std::string> path;
    std::vector<std::string> properties;
    // Any word holding '=' is a property, even one like "group=x". A trailing "group" or "path"
    // with no word after it falls to the error.
    for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i].find('=') != std::string::npos) {
            properties.push_back(w[i]);
        } else if (w[i] == "group" && i + 1 < w.size()) {
            group = w[++i];
        } else if (w[i] == "path" && i + 1 < w.size()) {
            path = w[++i];
        } else {
            return Error("\"" + visible(w[i]) +
                         "\" is neither group <g>, path <p> nor <key>=<value>");
        }
    }
    const auto module = modulePaths_.find(w[2]);
    if (module == modulePaths_.end()) {
        return Error("no module is loaded as \"" + w[2] + "\"");
    }
    // Without a path word, the instance is placed in the folder its module was loaded from.
    Error error = studio_.place(w[1], w[2], path ? *path : folderOf(module->second), group);
    if (!error) {
        // A placement that returned no error may still have recorded one in the studio, which is
        // taken here.
        error = studio_.takeError();
    }
    // Properties are sent in order after placing and stop at the first error. lastReply_ keeps the
    // reply to the last one sent.
    for (const std::string& property : properties) {
        if (error) {
            break;
        }
        lastReply_ = studio_.send(w[1], property);
    }
    return error;
}

Error ScenarioRunner::send(const Words& w) {
    Error error = needInstance(w[1]);
    if (!error) {
        lastReply_ = studio_.send(w[1], w[2]);
    }
    return error;
}

Error ScenarioRunner::query(const Words& w) {
    // "query" is "send" with the key given the "return=" prefix.
    return send({w[0], w[1], "return=" + w[2]});
}

Error ScenarioRunner::broadcast(const Words& w) {
    if (!studio_.view().hasGroup(w[1])) {
        return Error("no group \"" + w[1] + "\"");
    }
    studio_.broadcast(w[1], w[2]);
    return {};
}

Error ScenarioRunner::press(const Words& w) {
    // Without a control word, the control named "Button" is pressed.
    return event({w[0], w[1], w.size() > 2 ? w[2] : "Button", "button=pressed"});
}

Error ScenarioRunner::release(const Words& w) {
    return event({w[0], w[1], w.size() > 2 ? w[2] : "Button", "button=released"});
}

Error ScenarioRunner::event(const Words& w) {
    Error error = needInstance(w[1]);
    if (!error) {
        studio_.controlEvent(w[1], w[2], w[3]);
    }
    return error;
}

Error ScenarioRunner::timer(const Words& w) {
    int id = 0;
    Error error = needInstance(w[1]);
    if (!error) {
        error = count(w[2], 0, "timer", id);
    }
    if (!error) {
        studio_.startTimer(w[1], id);
    }
    return error;
}

Error ScenarioRunner::tick(const Words& w) {
    int rounds = 1;
    // With no count word, one round runs. The count must be from 0 to maxTickRounds before any
    // tick is run.
    Error error = w.size() > 1 ? number(w[1], rounds) : Error();
    if (!error && rounds < 0) {
        error = Error("a negative number of rounds");
    }
    if (!error && rounds > settings_.maxTickRounds) {
        error = Error("tick " + w[1] + ": at most " + std::to_string(settings_.maxTickRounds) +
                      " rounds");
    }
    // studio_.tick reports true when the rounds would exceed maxTicks deliveries; those beyond it
    // are dropped.
    if (!error && studio_.tick(rounds, settings_.maxTicks)) {
        error = Error("tick " + (w.size() > 1 ? w[1] : std::string("1")) + ": more than " +
                      std::to_string(settings_.maxTicks) +
                      " ticks in all (rounds times the timers running); the rest are not "
                      "delivered");
    }
    return error;
}

Error ScenarioRunner::destroy(const Words& w) {
    Error error = needInstance(w[1]);
    if (!error) {
        studio_.destroy(w[1]);
    }
    return error;
}

Error ScenarioRunner::show(const Words&) {
    transcript_.panel(studio_.view().panel());
    return {};
}

} // namespace zarn::host
