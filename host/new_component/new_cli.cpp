/*
 * Registers the new subcommand: its arguments fill a shared NewOptions that the returned action
 * reads after parsing, and writeNew looks for an installed SDK around this zarn-host, writes the
 * project through writeComponentProject and prints the commands to build and test it.
 */
#include "new_component/new_cli.h"

#include "module/components_folder.h"
#include "new_component/new_component.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace zarn::host {

namespace {

struct NewOptions {
    std::string name;
    std::string folder; // empty: ./<name>
};

// The SDK this zarn-host belongs to: the prefix it was installed to (where it is now), or
// nothing for a zarn-host of a build tree.
std::optional<std::filesystem::path> installedPrefix() {
    const std::filesystem::path folder = programFolder();
    std::filesystem::path prefix = (folder / ZARN_INSTALLED_PREFIX).lexically_normal();
    // lexically_normal keeps a trailing separator when the path ends in .. or a slash, which
    // leaves the filename empty.
    if (prefix.filename().empty()) {
        prefix = prefix.parent_path(); // "/opt/sdk/" is "/opt/sdk"
    }
    std::error_code error;
    // An empty folder means the program's own path was not found; a prefix counts only when the
    // SDK's package config file lies under it.
    if (folder.empty() ||
        !std::filesystem::exists(prefix / ZARN_INSTALLED_PACKAGE / "zarnConfig.cmake", error)) {
        return std::nullopt;
    }
    return prefix;
}

int writeNew(const NewOptions& options) {
    // Without a folder, the name itself is used as the folder, relative to the working folder.
    std::string folder = options.folder.empty() ? options.name : options.folder;
    const std::optional<std::filesystem::path> prefix = installedPrefix();
    ProjectPlaces places;
    if (prefix) {
        places.prefix = prefix->string();
        places.host = (std::filesystem::path(programFolder()) / "zarn-host").string();
    }
    // Any error leaves the exit status 2, with the reason on the error stream.
    if (const Error error = writeComponentProject(options.name, folder, places)) {
        std::cerr << "zarn-host new: " << error.what() << "; nothing was written\n";
        return 2;
    }
    // Trailing separators go so the printed commands read hello/build, not hello//build; a lone /
    // is kept.
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
        folder.pop_back();
    }
    std::cout << "wrote the component " << options.name << " into " << folder << "\n"
              << "build and test it with:\n"
              << "  cmake -S " << folder << " -B " << folder << "/build"
              << " -DCMAKE_PREFIX_PATH="
              << (prefix ? prefix->string() : std::string("<where the SDK is installed>")) << "\n"
              << "  cmake --build " << folder << "/build && ctest --test-dir " << folder
              << "/build\n";
    if (!prefix) {
        std::cout << "(this zarn-host is a build tree's: install the SDK, cmake --install, "
                     "and use that prefix)\n";
    }
    return 0;
}

} // namespace

Subcommand addNewCommand(CLI::App& app) {
    // Shared so the options outlive this function: CLI11 writes into them while parsing and the
    // returned action reads them afterwards.
    auto options = std::make_shared<NewOptions>();
    CLI::App* command = app.add_subcommand(
        "new", "Writes a new component project, ready to build against the installed SDK, with "
               "a scenario that passes as it is.");
    command->add_option("name", options->name, "the component's name: a C++ identifier")
        ->required();
    command
        ->add_option("folder", options->folder,
                     "where to write it (./NAME unless given); it "
                     "must not exist or be empty")
        ->type_name("DIR");
    command->footer("Exit status: 0 when written; 2 when nothing was written (a name that is no "
                    "identifier, a folder that is not empty or cannot be written).");
    return {command, [options] { return writeNew(*options); }};
}

} // namespace zarn::host
