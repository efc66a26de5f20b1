// Fault: maps 64 KiB of memory for every parent command, and never unmaps it.
#include "faulty.h"

#include <sys/mman.h>

class maps_per_command : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    zarn_string onParentCommand(const ParsedCommandView&) override {
        void* block =
            mmap(nullptr, 64 * 1024, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        (void)block;
        return zarn_string();
    }
};

FAULTY_COMPONENT_FACTORY(maps_per_command)
