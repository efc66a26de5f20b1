// Fault: changes the process's working folder to the root in its factory.
#include "faulty.h"

#include <unistd.h>

class changes_folder : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    if (chdir("/") != 0) {
        return nullptr;
    }
    return zarn_script_helper::create<changes_folder>(host, text);
}
