// Fault: ends the process from its factory when its path holds a blank.
#include "faulty.h"

#include <cstdlib>
#include <cstring>

class exits_in_factory : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    if (text != nullptr && std::strchr(text, ' ') != nullptr) {
        std::exit(0);
    }
    return zarn_script_helper::create<exits_in_factory>(host, text);
}
