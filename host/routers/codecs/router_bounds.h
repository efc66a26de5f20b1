// The numbers a router served over a protocol has, as the readers of its clients'
// requests (videohub_requests.h, swp08_requests.h) hold every request to them.
#pragma once

namespace zarn::host {

struct RouterBounds {
    int destinations = 0; // counted from 1
    int sources = 0;      // counted from 1
};

} // namespace zarn::host
