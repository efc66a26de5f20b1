// Fault: a static object whose destructor never returns: the module cannot be unloaded.
#include "faulty.h"

namespace {

struct Forever {
    ~Forever() {
        volatile bool spinning = true;
        while (spinning) {
        }
    }
} forever;

} // namespace

class spins_in_static_destructor : public faulty_component {
public:
    using faulty_component::faulty_component;
};

FAULTY_COMPONENT_FACTORY(spins_in_static_destructor)
