// The names of routers' sources and destinations, held to one rule however they come in: a
// scenario line, a page, a router-side client, what a linked router reports.
#pragma once

#include "text/error.h"

#include <cstddef>
#include <string_view>

namespace zarn::host {

// The longest source or destination name, in bytes.
constexpr std::size_t maxSourceName = 255;

// Why `name` cannot name a router's `what` ("source" or "destination"): more than
// maxSourceName bytes ("a source name of 256 bytes, where 255 is the most"), or a control
// character in it ("a source name may not hold control characters": NUL, CR, LF, the rest
// of 0x00 to 0x1F, DEL), which would end or break the line of a protocol or a scenario
// that carries it. No Error when it can; UTF-8 of every script can.
Error refusesSourceName(const char* what, std::string_view name);

} // namespace zarn::host
