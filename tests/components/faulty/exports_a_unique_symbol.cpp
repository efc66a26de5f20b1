// Fault: a template's static data, seen by other modules: the linker gives it GNU's unique
// binding, which no export list hides, and the module can no longer be unloaded.
#include "faulty.h"

template <typename T> struct __attribute__((visibility("default"))) Shared { static int count; };
template <typename T> int Shared<T>::count = 0;

class exports_a_unique_symbol : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    ++Shared<int>::count;
    return zarn_script_helper::create<exports_a_unique_symbol>(host, text);
}
