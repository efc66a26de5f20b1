// Fault: sets an alarm for its host's process in its factory (its SIGALRM would end the
// host some minutes later).
#include "faulty.h"

#include <unistd.h>

class sets_alarm : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    alarm(300);
    return zarn_script_helper::create<sets_alarm>(host, text);
}
