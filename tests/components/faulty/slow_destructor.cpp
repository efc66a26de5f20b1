// Fault: an instance made with a path holding a blank takes a second to be destroyed.
#include "faulty.h"

#include <chrono>
#include <cstring>
#include <thread>

class slow_destructor : public faulty_component {
public:
    slow_destructor(zarn_client_callback* host, const char* path)
        : faulty_component(host, path), slow_(path != nullptr && std::strchr(path, ' ')) {}
    ~slow_destructor() override {
        if (slow_) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }

private:
    bool slow_;
};

FAULTY_COMPONENT_FACTORY(slow_destructor)
