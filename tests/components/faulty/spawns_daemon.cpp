// Fault: in its factory, starts a process of a session of its own that stays forty
// seconds, through the shell.
#include "faulty.h"

#include <cstdlib>

class spawns_daemon : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    (void)!std::system("setsid -f sleep 40 >/dev/null 2>&1");
    return zarn_script_helper::create<spawns_daemon>(host, text);
}
