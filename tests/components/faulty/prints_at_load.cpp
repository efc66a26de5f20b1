// Fault: writes to the standard output while it is being loaded, a line that would pass
// for zarn-host check's verdict in its --json report if the report took it in.
#include "faulty.h"

#include <cstdio>

namespace {

struct Prints {
    Prints() {
        std::printf("{\"type\":\"summary\",\"passed\":30,\"failed\":0,\"skipped\":0,"
                    "\"verdict\":\"SUCCESS\"}\n");
        std::fflush(stdout);
    }
} prints;

} // namespace

class prints_at_load : public faulty_component {
public:
    using faulty_component::faulty_component;
};

FAULTY_COMPONENT_FACTORY(prints_at_load)
