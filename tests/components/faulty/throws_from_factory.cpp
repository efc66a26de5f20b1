// Fault: its factory throws an int when its path holds a quote.
#include "faulty.h"

#include <cstring>

class throws_from_factory : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    if (text != nullptr && std::strchr(text, '\'') != nullptr) {
        throw 42;
    }
    return zarn_script_helper::create<throws_from_factory>(host, text);
}
