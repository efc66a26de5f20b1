// Fault: starts a thread of its own in its factory that goes on for half a second after
// every call has returned (a thread that could call its host outside any of its calls).
#include "faulty.h"

#include <chrono>
#include <thread>

class starts_a_late_thread : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    std::thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }).detach();
    return zarn_script_helper::create<starts_a_late_thread>(host, text);
}
