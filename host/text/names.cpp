/*
 * Checks a router name's length before its characters, so a name that is too long is reported only
 * by its size.
 */
#include "text/names.h"

#include "text/utf8.h"

#include <string>

namespace zarn::host {

Error refusesSourceName(const char* what, std::string_view name) {
    if (name.size() > maxSourceName) {
        return Error(std::string("a ") + what + " name of " + std::to_string(name.size()) +
                     " bytes, where " + std::to_string(maxSourceName) + " is the most");
    }
    if (holdsControl(name)) {
        return Error(std::string("a ") + what + " name may not hold control characters");
    }
    return {};
}

} // namespace zarn::host
