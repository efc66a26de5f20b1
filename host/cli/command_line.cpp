/*
 * Registers the options every subcommand shares on a CLI11 app and turns them into the scenario
 * variable map, making values that name existing paths absolute.
 */
#include "cli/command_line.h"

#include <filesystem>
#include <system_error>

namespace zarn::host {

void addSharedOptions(CLI::App& app, SharedOptions& options) {
    // "/path" is a path on every platform, never an option.
    app.allow_windows_style_options(false);
    // --components and --define go after a subcommand too.
    app.fallthrough();
    app.add_option("--components", options.components,
                   "the folder of the built components (${components} in scenarios); "
                   "by default the one beside zarn-host")
        ->type_name("DIR");
    // Each --define takes exactly one value, and take_all keeps every occurrence. The check
    // rejects a value with no '=' or an empty name such as "=x"; an empty value such as "a="
    // passes. Returning an empty string tells CLI11 the value is valid.
    app.add_option("--define", options.definitions, "set the scenario variable ${NAME} to VALUE")
        ->type_name("NAME=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all()
        ->check([](const std::string& definition) {
            const std::size_t equals = definition.find('=');
            return equals == std::string::npos || equals == 0
                       ? "--define wants NAME=VALUE, not \"" + definition + "\""
                       : std::string();
        });
}

// The value is returned unchanged when it is empty, already absolute, or does not exist. It is
// also unchanged when it has no slash and is not a regular file, so "build" stays a word while
// "./build" becomes an absolute normalized path.
std::string asTyped(const std::string& value) {
    std::error_code error;
    const std::filesystem::path path(value);
    const bool looksLikePath = value.find_first_of("/\\") != std::string::npos;
    if (value.empty() || path.is_absolute() || !std::filesystem::exists(path, error) ||
        (!looksLikePath && !std::filesystem::is_regular_file(path, error))) {
        return value;
    }
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? value : absolute.lexically_normal().string();
}

std::map<std::string, std::string> variablesOf(const SharedOptions& options) {
    // ${components} is entered first, so a --define of components overrides it, and a later
    // duplicate name wins. The value is split at the first '=', so "a=b=c" sets a to "b=c".
    std::map<std::string, std::string> variables{{"components", asTyped(options.components)}};
    for (const std::string& definition : options.definitions) {
        const std::size_t equals = definition.find('=');
        variables[definition.substr(0, equals)] = asTyped(definition.substr(equals + 1));
    }
    return variables;
}

} // namespace zarn::host
