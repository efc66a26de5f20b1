/*
 * Checks a proposed component name and writes a new project from templates compiled into the
 * program. componentNameProblem gives the first rule the name breaks: identifier syntax, C++
 * keywords, CMake's reserved targets, the zarn prefix, leading _ or a __, and names the generated
 * source already uses. writeComponentProject then has writeInto fill @NAME@, @PREFIX@ and @HOST@
 * in each template and write the files, either into an existing empty folder, emptied again on
 * failure, or into a scratch folder beside a new one that is renamed into place at the end.
 */
#include "new_component/new_component.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace zarn::host {

// The templates, compiled in (new_component_templates.cpp, made at build time).
extern const char* const componentCMakeTemplate;
extern const char* const componentSourceTemplate;
extern const char* const componentLayoutTemplate;
extern const char* const componentScenarioTemplate;
extern const char* const componentReadmeTemplate;

namespace fs = std::filesystem;

namespace {

const char* const keywords[] = {
    "alignas",      "alignof",
    "and",          "and_eq",
    "asm",          "auto",
    "bitand",       "bitor",
    "bool",         "break",
    "case",         "catch",
    "char",         "char16_t",
    "char32_t",     "class",
    "compl",        "const",
    "const_cast",   "constexpr",
    "continue",     "decltype",
    "default",      "delete",
    "do",           "double",
    "dynamic_cast", "else",
    "enum",         "explicit",
    "export",       "extern",
    "false",        "float",
    "for",          "friend",
    "goto",         "if",
    "inline",       "int",
    "long",         "mutable",
    "namespace",    "new",
    "noexcept",     "not",
    "not_eq",       "nullptr",
    "operator",     "or",
    "or_eq",        "private",
    "protected",    "public",
    "register",     "reinterpret_cast",
    "return",       "short",
    "signed",       "sizeof",
    "static",       "static_assert",
    "static_cast",  "struct",
    "switch",       "template",
    "this",         "thread_local",
    "throw",        "true",
    "try",          "typedef",
    "typeid",       "typename",
    "union",        "unsigned",
    "using",        "virtual",
    "void",         "volatile",
    "wchar_t",      "while",
    "xor",          "xor_eq",
};

// Target names that CMake (or the generators it writes for) keeps for itself.
const char* const reservedTargets[] = {
    "all",        "clean",          "help",       "install",       "test",
    "package",    "package_source", "edit_cache", "rebuild_cache", "list_install_components",
    "preinstall", "depend",         "default",    "ALL_BUILD",     "ZERO_CHECK",
    "RUN_TESTS",  "INSTALL",        "PACKAGE",    "Continuous",    "Experimental",
    "Nightly",
};

// Names the component's source already uses beside its class: the C++ and C library's
// that its headers bring, and the base's members (a class may not share its name with one
// of its own members).
const char* const takenNames[] = {
    "std",
    "NULL",
    "main",
    "assert",
    "errno",
    "EOF",
    "stdin",
    "stdout",
    "stderr",
    "offsetof",
    "size_t",
    "FILE",
    "panel",
    "panelShow",
    "textPut",
    "textGet",
    "hostNotify",
    "controlList",
    "routerName",
    "routerRegister",
    "routerUnregister",
    "routerPoll",
    "timerStop",
    "detachFromHost",
    "debugLog",
    "relayAlarm",
    "host",
    "instancePath",
    "alarmRelayEnabled",
    "callback",
    "create",
    "onControlEvent",
    "onRevertive",
    "onParentCommand",
    "onTimer",
    "onValueMessage",
    "onRecordMessage",
    "ParsedCommand",
    "ControlEvent",
    "RevertiveRecord",
    "ParsedCommandView",
    "ControlEventView",
    "RevertiveRecordView",
    "command_text",
    "load_zarn_client_script",
};

// `text` with @NAME@, @PREFIX@ and @HOST@ put in.
std::string filled(const char* text, const std::string& name, const ProjectPlaces& places) {
    std::string out = text;
    // Markers are filled one after another, so a prefix holding @HOST@ would be filled in the next
    // pass; a valid name holds no @.
    for (const auto& [marker, value] : {std::pair<std::string, std::string>{"@NAME@", name},
                                        {"@PREFIX@", places.prefix},
                                        {"@HOST@", places.host}}) {
        // The search resumes after the value just put in, so a value holding its own marker, such
        // as @HOST@ set to /x/@HOST@, is put in once and not again for ever.
        for (std::size_t at = out.find(marker); at != std::string::npos;
             at = out.find(marker, at + value.size())) {
            out.replace(at, marker.size(), value);
        }
    }
    return out;
}

bool write(const fs::path& path, const std::string& text) {
    // Binary mode writes the template's line ends with no newline translation on Windows.
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    // Closing flushes, so a failure to open, write or flush all show in fail().
    return !file.fail();
}

// A fresh name beside `folder` for writing the project first.
fs::path scratchBeside(const fs::path& folder) {
    std::random_device random;
    // For /work/hello this gives /work/.hello.new- followed by a number below 1000000;
    // create_directories below refuses a name already there.
    return folder.parent_path() /
           ("." + folder.filename().string() + ".new-" + std::to_string(random() % 1000000));
}

} // namespace

// Rules are checked in order and the first one broken gives the message; an Error built with no
// argument means the name is fine.
Error componentNameProblem(const std::string& name) {
    if (name.empty()) {
        return Error("a component needs a name");
    }
    if (name.size() > 64) {
        return Error("\"" + name + "\" is longer than 64 characters");
    }
    // The cast to unsigned char keeps negative chars away from isalnum; its locale decides which
    // letters count.
    const bool word = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    if (!word || std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return Error("\"" + name +
                     "\" is no C++ identifier (letters, digits and _, not starting with a digit)");
    }
    if (std::find(std::begin(keywords), std::end(keywords), name) != std::end(keywords)) {
        return Error("\"" + name + "\" is a keyword of C++");
    }
    if (std::find(std::begin(reservedTargets), std::end(reservedTargets), name) !=
        std::end(reservedTargets)) {
        return Error("\"" + name +
                     "\" is a target name CMake keeps for itself, so the module could "
                     "not be built");
    }
    // rfind at position 0 tests the start only: zarnClock is refused, myzarn is not.
    if (name.rfind("zarn", 0) == 0) {
        return Error("\"" + name + "\" begins with zarn, as the SDK's own names do");
    }
    // _clock and my__clock are refused; a single _ later on, as in my_clock, is allowed.
    if (name[0] == '_' || name.find("__") != std::string::npos) {
        return Error("\"" + name + "\" begins with _ or holds __, which C++ keeps for itself");
    }
    if (std::find(std::begin(takenNames), std::end(takenNames), name) != std::end(takenNames)) {
        return Error("\"" + name +
                     "\" is a name the component's source uses already (the C++ "
                     "library's or the base's)");
    }
    return {};
}

namespace {

// Writes every file into `folder`, which is there and empty; on failure takes away what
// it wrote, leaving the folder as it was. Gives what went wrong.
Error writeInto(const fs::path& folder, const std::string& name, const ProjectPlaces& places,
                const std::vector<std::pair<std::string, const char*>>& files) {
    std::error_code error;
    std::string problem;
    // tests/ is made first since the scenario goes in it; the folder is empty, so false here means
    // it could not be made.
    if (!fs::create_directory(folder / "tests", error)) {
        problem = "cannot write in \"" + folder.string() + "\": " + error.message();
    }
    for (const auto& [file, text] : files) {
        // After the first problem the remaining files are skipped.
        if (problem.empty() && !write(folder / file, filled(text, name, places))) {
            problem = "cannot write \"" + (folder / file).string() + "\"";
        }
    }
    if (!problem.empty()) {
        // Every entry in the folder goes, not only the files named here; since the folder was
        // empty, it is left empty, the folder itself kept.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            fs::remove_all(entry.path(), error);
        }
    }
    return Error(problem);
}

} // namespace

Error writeComponentProject(const std::string& name, const std::string& folderText,
                            const ProjectPlaces& places) {
    if (Error problem = componentNameProblem(name)) {
        return problem;
    }
    std::error_code error;
    // Relative folders resolve against the working folder and are normalized: "hello/" becomes
    // /cwd/hello/ and "." becomes /cwd/, both with an empty filename handled below.
    fs::path folder = fs::absolute(folderText, error).lexically_normal();
    if (error) {
        return Error("cannot use \"" + folderText + "\": " + error.message());
    }
    // "hello/" and "." name the folder itself.
    if (folder.filename().empty()) {
        folder = folder.parent_path();
    }
    // Paths are relative to the project folder; the name gives the source, layout and scenario
    // file names.
    const std::vector<std::pair<std::string, const char*>> files = {
        {"CMakeLists.txt", componentCMakeTemplate},
        {name + ".cpp", componentSourceTemplate},
        {name + ".zarn_ui", componentLayoutTemplate},
        {"tests/" + name + ".scenario", componentScenarioTemplate},
        {"README.md", componentReadmeTemplate},
    };
    // With an error, exists gives false, so a folder that cannot be examined is taken as absent
    // and checked through its parent below.
    if (fs::exists(folder, error)) {
        // A folder there already (or a link to one) is written into, if it is empty: it
        // stays what it is, a link included, wherever its parent may not be written.
        if (!fs::is_directory(folder, error)) {
            return Error("\"" + folderText + "\" is there already and is no folder");
        }
        if (!fs::is_empty(folder, error)) {
            return Error("\"" + folderText + "\" is there already and not empty");
        }
        // canonical resolves a link, so the files and any clean-up land in the folder it points
        // to.
        return writeInto(fs::canonical(folder, error), name, places, files);
    }
    // Only the last part is made: a missing parent is refused, not created.
    if (!fs::is_directory(folder.parent_path(), error)) {
        return Error("the folder \"" + folder.parent_path().string() + "\" is not there");
    }
    // A new folder: written beside it first and moved into place, so that either the whole
    // project is there or nothing is.
    const fs::path scratch = scratchBeside(folder);
    // create_directories gives false when the scratch name is already there, so an existing folder
    // is never written into.
    if (!fs::create_directories(scratch, error)) {
        return Error("cannot write in \"" + folder.parent_path().string() +
                     "\": " + error.message());
    }
    if (Error failed = writeInto(scratch, name, places, files)) {
        // writeInto only empties the scratch folder; remove_all takes the folder itself.
        fs::remove_all(scratch, error);
        return failed;
    }
    // The scratch folder shares the target's parent, so one rename moves the whole project into
    // place.
    fs::rename(scratch, folder, error);
    if (error) {
        // The message is kept before remove_all reuses error.
        const std::string why = error.message();
        fs::remove_all(scratch, error);
        return Error("cannot move the project to \"" + folder.string() + "\": " + why);
    }
    return {};
}

} // namespace zarn::host
