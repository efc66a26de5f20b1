// Fault: its factory sets a timer whose signal's handler calls the host a moment later, on
// the host's thread but while no call into the component is under way.
#include "faulty.h"

#include <csignal>
#include <sys/time.h>

class calls_from_a_signal_handler;

namespace {

calls_from_a_signal_handler* living = nullptr;

} // namespace

class calls_from_a_signal_handler : public faulty_component {
public:
    calls_from_a_signal_handler(zarn_client_callback* host, const char* path)
        : faulty_component(host, path) {
        living = this;
    }
    ~calls_from_a_signal_handler() override { living = nullptr; }
    void late() { textPut("text", "from a signal handler", "1", "Button"); }
};

namespace {

void rang(int) {
    if (living != nullptr) {
        living->late();
    }
}

} // namespace

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    std::signal(SIGALRM, &rang);
    itimerval once{};
    once.it_value.tv_usec = 100 * 1000;
    setitimer(ITIMER_REAL, &once, nullptr);
    return zarn_script_helper::create<calls_from_a_signal_handler>(host, text);
}
