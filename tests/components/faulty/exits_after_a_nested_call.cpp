// Fault: told "go", it polls destination 1 of router 1, whose revertive a host may deliver
// inside the poll (a call that begins and ends within this one), and then ends the process
// from the parent command's call.
#include "faulty.h"

#include <cstdlib>

class exits_after_a_nested_call : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    zarn_string onParentCommand(const ParsedCommandView& command) override {
        if (command.command() == "go") {
            routerRegister(1, 1, 1, false);
            routerPoll(1, 1, 1);
            std::exit(0);
        }
        return zarn_string();
    }
};

FAULTY_COMPONENT_FACTORY(exits_after_a_nested_call)
