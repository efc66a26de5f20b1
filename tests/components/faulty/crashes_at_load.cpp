// Fault: crashes while it is being loaded.
#include "faulty.h"

#include <csignal>

namespace {

struct Crashes {
    Crashes() { std::raise(SIGSEGV); }
} crashes;

} // namespace

class crashes_at_load : public faulty_component {
public:
    using faulty_component::faulty_component;
};

FAULTY_COMPONENT_FACTORY(crashes_at_load)
