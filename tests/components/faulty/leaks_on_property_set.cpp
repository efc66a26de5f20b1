// Fault: keeps 64 KiB for every property its parent sets ("name=...").
#include "faulty.h"

class leaks_on_property_set : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    zarn_string onParentCommand(const ParsedCommandView& command) override {
        if (command.command() == "name") {
            char* kept = new char[64 * 1024];
            kept[0] = 1;
            held = kept; // the previous one is lost
        }
        return zarn_string();
    }

private:
    char* held = nullptr;
};

FAULTY_COMPONENT_FACTORY(leaks_on_property_set)
