// Fault: throws from its parent-command handler; the base catches it (nothing reaches the
// host) and says so on the debug output, but the fault is the component's.
#include "faulty.h"

#include <stdexcept>

class throws_from_handler : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    zarn_string onParentCommand(const ParsedCommandView&) override {
        throw std::runtime_error("thrown on purpose");
    }
};

FAULTY_COMPONENT_FACTORY(throws_from_handler)
