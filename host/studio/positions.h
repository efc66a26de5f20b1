// Operator positions: the places a studio is worked from (a gallery's desks, a master
// control room), each with a name that zarn-host serve's pages and programs give
// (/ws?position=GALLERY 1) and that a scenario acts as ("as"). Locks and protects belong
// to positions: a lock one holds keeps every other's take off its destination.
#pragma once

#include "text/error.h"

#include <cstddef>
#include <string>

namespace zarn::host {

// The longest position name, in bytes.
constexpr std::size_t maxPositionName = 64;

// Why `name` is no position name, or no Error: a name is well-formed UTF-8 of 1 to
// maxPositionName bytes, without control characters, and begins and ends with no blank.
Error refusesPositionName(const std::string& name);

// The lock holder of a position: "position " and its name.
std::string positionHolder(const std::string& position);
// The position a holder text names ("GALLERY 1" of "position GALLERY 1"); "" for a holder
// that is no position.
std::string positionOf(const std::string& holder);

} // namespace zarn::host
