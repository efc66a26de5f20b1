// Fault: calls its host once from a thread of its own, while its constructor waits for it.
#include "faulty.h"

#include <thread>

class calls_from_thread : public faulty_component {
public:
    calls_from_thread(zarn_client_callback* host, const char* path) : faulty_component(host, path) {
        std::thread([this] { textPut("text", "from a thread", "1", "Button"); }).join();
    }
};

FAULTY_COMPONENT_FACTORY(calls_from_thread)
