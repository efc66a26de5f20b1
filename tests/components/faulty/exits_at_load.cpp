// Fault: ends the process while it is being loaded (a constructor of its own runs then).
#include "faulty.h"

#include <cstdlib>

namespace {

struct EndsTheProcess {
    EndsTheProcess() { std::exit(0); }
} endsTheProcess;

} // namespace

class exits_at_load : public faulty_component {
public:
    using faulty_component::faulty_component;
};

FAULTY_COMPONENT_FACTORY(exits_at_load)
