// Fault: takes half a minute to load.
#include "faulty.h"

#include <chrono>
#include <thread>

namespace {

struct Sleeps {
    Sleeps() { std::this_thread::sleep_for(std::chrono::seconds(30)); }
} sleeps;

} // namespace

class sleeps_at_load : public faulty_component {
public:
    using faulty_component::faulty_component;
};

FAULTY_COMPONENT_FACTORY(sleeps_at_load)
