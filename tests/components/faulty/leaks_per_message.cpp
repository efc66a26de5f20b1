// Fault: keeps 200 KiB for every parent command, and never lets it go.
#include "faulty.h"

#include <cstring>

class leaks_per_message : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    zarn_string onParentCommand(const ParsedCommandView&) override {
        char* kept = new char[200 * 1024];
        std::memset(kept, 1, 200 * 1024);
        lost_ = kept; // the last one only, and that one overwritten by the next
        return zarn_string();
    }

private:
    volatile char* lost_ = nullptr;
};

FAULTY_COMPONENT_FACTORY(leaks_per_message)
