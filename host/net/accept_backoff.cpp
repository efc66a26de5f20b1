/*
 * Doubles the failure wait within first and last: 0 gives 50 ms, 800 gives 1000 ms.
 */
#include "net/accept_backoff.h"

#include <algorithm>

namespace zarn::host {

std::chrono::milliseconds AcceptBackoff::failed() {
    wait_ = std::clamp(wait_ * 2, first, last);
    return wait_;
}

} // namespace zarn::host
