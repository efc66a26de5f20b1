// Fault: opens a descriptor for every parent command, and never closes it.
#include "faulty.h"

#include <fcntl.h>

class keeps_descriptors : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    zarn_string onParentCommand(const ParsedCommandView&) override {
        (void)open("/dev/null", O_RDONLY);
        return zarn_string();
    }
};

FAULTY_COMPONENT_FACTORY(keeps_descriptors)
