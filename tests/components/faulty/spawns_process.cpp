// Fault: in its factory, starts a short process with posix_spawn and one with vfork, and
// waits for both.
#include "faulty.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class spawns_process : public faulty_component {
public:
    using faulty_component::faulty_component;
};

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    pid_t pid = 0;
    char* const arguments[] = {const_cast<char*>("true"), nullptr};
    if (posix_spawnp(&pid, "true", nullptr, nullptr, arguments, environ) == 0) {
        waitpid(pid, nullptr, 0);
    }
    const pid_t forked = vfork();
    if (forked == 0) {
        _exit(0);
    }
    if (forked > 0) {
        waitpid(forked, nullptr, 0);
    }
    return zarn_script_helper::create<spawns_process>(host, text);
}
