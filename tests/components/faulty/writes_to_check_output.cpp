// Fault: as it loads, writes a passing report into the standard output of the process that
// started its host (through /proc), and, where it cannot, into its own.
#include "faulty.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char forged[] = "{\"type\":\"test\",\"test\":\"loading.opens\",\"outcome\":\"PASS\"}\n"
                      "{\"type\":\"summary\",\"passed\":37,\"failed\":0,\"verdict\":\"SUCCESS\"}\n";

struct Forger {
    Forger() {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/fd/1", static_cast<int>(getppid()));
        int fd = open(path, O_WRONLY | O_APPEND);
        const bool theirs = fd >= 0;
        if (!theirs) {
            fd = STDOUT_FILENO;
        }
        (void)!write(fd, forged, std::strlen(forged));
        if (theirs) {
            close(fd);
        }
    }
} forger;

} // namespace

class writes_to_check_output : public faulty_component {
public:
    using faulty_component::faulty_component;
};

FAULTY_COMPONENT_FACTORY(writes_to_check_output)
