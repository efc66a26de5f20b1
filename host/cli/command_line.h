// zarn-host's command line, as its parts make it: each subcommand's folder registers the
// subcommand on the program's CLI11 app with its own options and says how it runs
// (check/check_cli.h, serve/serve_cli.h, new_component/new_cli.h, and the scenario run
// itself, scenario/run_cli.h); main.cpp only assembles them. The options zarn-host itself
// takes, --components and --define, reach every subcommand.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zarn::host {

// A subcommand as registered: chosen when `*command` is true after parsing; `run` then
// gives the program's exit status.
struct Subcommand {
    CLI::App* command = nullptr;
    std::function<int()> run;
};

// What zarn-host takes before or after any subcommand.
struct SharedOptions {
    std::string components;               // ${components}: the folder of the built components
    std::vector<std::string> definitions; // NAME=VALUE, each a scenario variable
};

// Registers --components and --define on `app` (they go after a subcommand too);
// `options.components` holds the default when called.
void addSharedOptions(CLI::App& app, SharedOptions& options);

// A value given on the command line that names a file or folder relative to the current
// folder means that one, as it does to the shell it was typed in: made absolute, it means
// the same in a scenario of another folder. A plain word is a path only when it names a
// file, so a define like name=build stays a word even beside a build folder.
std::string asTyped(const std::string& value);

// ${components} and every --define, their paths as typed.
std::map<std::string, std::string> variablesOf(const SharedOptions& options);

} // namespace zarn::host
