// zarn-host new: a new component project, ready to build against the installed SDK and
// with a scenario that passes as it is: a CMakeLists.txt using find_package(zarn), the
// component class with its four operations, its layout, tests/<name>.scenario, and a
// README of a few lines.
#pragma once

#include "text/error.h"

#include <string>

namespace zarn::host {

// Why `name` cannot name a component (its module, class and files), if it cannot: a
// C++ identifier of letters, digits and underscores, not starting with a digit, at most
// 64 characters; no keyword of C++, no target name CMake keeps ("test", "all", ...), no
// name beginning with zarn (the SDK's), with _ or holding __ (C++'s), and none the
// component's source uses already ("std", "NULL", the base's members).
Error componentNameProblem(const std::string& name);

// Writes the project of component `name` into `folder` ("." and a trailing slash name
// the folder itself), which must not exist or be empty. Either every file is written or
// none is: a new folder is written beside its place first and moved there at the end; an
// empty folder that is there (or a link to one) is written into, and emptied again should
// a file fail. Gives what went wrong, if anything did.
// Where the project's README says the SDK and its zarn-host are.
struct ProjectPlaces {
    std::string prefix = "<where the SDK is installed>";
    std::string host = "zarn-host";
};
Error writeComponentProject(const std::string& name, const std::string& folder,
                            const ProjectPlaces& places = {});

} // namespace zarn::host
