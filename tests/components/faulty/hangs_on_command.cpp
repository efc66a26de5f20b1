// Fault: never returns from the parent command "hang".
#include "faulty.h"

class hangs_on_command : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    zarn_string onParentCommand(const ParsedCommandView& command) override {
        volatile bool forever = command.command() == "hang";
        while (forever) {
        }
        return zarn_string();
    }
};

FAULTY_COMPONENT_FACTORY(hangs_on_command)
