// Fault: keeps its host object and calls it from a static destructor, as the module
// unloads, after its last instance was destroyed.
#include "faulty.h"

namespace {

zarn_client_callback* kept = nullptr;

struct Late {
    ~Late() {
        if (kept != nullptr) {
            kept->callback(const_cast<char*>("HN unloaded"), zarn_kind_host_command);
        }
    }
} late;

} // namespace

class calls_at_unload : public faulty_component {
public:
    calls_at_unload(zarn_client_callback* host, const char* path) : faulty_component(host, path) {
        kept = host;
    }
};

FAULTY_COMPONENT_FACTORY(calls_at_unload)
