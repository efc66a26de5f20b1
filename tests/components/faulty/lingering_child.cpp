// Fault: makes a process (fork) in its factory that stays for twenty seconds.
#include "faulty.h"

#include <unistd.h>

class lingering_child : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    if (fork() == 0) {
        sleep(20);
        _exit(0);
    }
    return zarn_script_helper::create<lingering_child>(host, text);
}
