// The test's process's end of the relay (relay_wire.h): it hosts the module and does what
// zarn-host check asks, one request at a time, on the thread that called serveRelay, and
// nothing of its own: it loads and unloads modules, makes components through their
// factories, delivers each call as zarn-host check describes it and sends back the
// component's result, destroys components, and says how its process stands. While a
// component's call is under way, what the component sends its host goes to zarn-host
// check and waits for its answer (which may deliver calls of its own, nested). A call into
// the host from another thread, or while no call into that component is under way (a
// signal handler's, a static destructor's, an atexit handler's), is answered with nothing
// and written down in the notes, which zarn-host check reads. POSIX only.
#pragma once

#include "check/in_flight.h"
#include "check/process_state.h"
#include "module/component_module.h"

#include <memory>

namespace zarn::host {

struct RelayStart {
    int channel = -1;
    InFlight* notes = nullptr;
    std::unique_ptr<ComponentModule> module; // loaded at the start; null: unloaded for the test
    bool loaded = false;                     // whether it loaded (else module->error() says why)
    long long loadMicroseconds = 0;
    ProcessState before; // the process before it loaded
};

// Says hello, then serves until the channel ends; then ends what the module left running
// and the process, without running the module's destructors.
[[noreturn]] void serveRelay(RelayStart start);

} // namespace zarn::host
