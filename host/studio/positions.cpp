/*
 * Checks position names and converts between a position name and its lock-holder text, "position "
 * followed by the name.
 */
#include "studio/positions.h"

#include "text/utf8.h"

namespace zarn::host {

namespace {

const std::string prefix = "position ";

} // namespace

Error refusesPositionName(const std::string& name) {
    if (name.empty() || name.size() > maxPositionName || !isUtf8(name) || holdsControl(name) ||
        name.front() == ' ' || name.back() == ' ') {
        return Error("a position's name is UTF-8 of 1 to " + std::to_string(maxPositionName) +
                     " bytes, without control characters or blanks at its ends");
    }
    return {};
}

std::string positionHolder(const std::string& position) {
    return prefix + position;
}

std::string positionOf(const std::string& holder) {
    // An exact prefix match with nothing after it also gives "", the same as no position.
    return holder.rfind(prefix, 0) == 0 ? holder.substr(prefix.size()) : std::string();
}

} // namespace zarn::host
