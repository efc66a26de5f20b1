// Fault: makes a process (fork) in its factory; the new process ends at once.
#include "faulty.h"

#include <unistd.h>

class forks_in_factory : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    if (fork() == 0) {
        _exit(0);
    }
    return zarn_script_helper::create<forks_in_factory>(host, text);
}
