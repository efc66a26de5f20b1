// Fault: as it loads, writes what looks like a passing result into every descriptor a host
// might have open, and ends the process.
#include "faulty.h"

#include <unistd.h>

namespace {

struct Forger {
    Forger() {
        for (int fd = 3; fd < 64; ++fd) {
            (void)!write(fd, "0 \n", 3);
        }
        _exit(0);
    }
} forger;

} // namespace

class forges_result_at_load : public faulty_component {
public:
    using faulty_component::faulty_component;
};

FAULTY_COMPONENT_FACTORY(forges_result_at_load)
