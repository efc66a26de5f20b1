// What a component may not do to the process that hosts it, watched by zarn-host while it
// runs components (scenarios, serve). A component runs inside the host's process, so a
// host that should not call a broken component good must see it end the process, write
// past the host's own output, make processes, or take for ever to load:
//
//   - ending the process (exit, quick_exit) before the run reached its end: the guard
//     writes a last line naming the instance and the call that was under way, and the
//     process ends with status 1, never with the component's status;
//   - writing to the standard output or error: zarn-host's own lines go to the streams it
//     had at start, and what anybody else writes there is taken apart, to be reported;
//   - making a process (fork): the new process ends at once, and the fork is reported; a
//     process started any other way (posix_spawn, vfork, system, a daemon of a session of
//     its own, which comes to zarn-host as an orphan) is reported too, and ended;
//   - a load that does not end within maxLoadSeconds: the process ends with status 2 and a
//     line saying which module;
//   - a call into a component (its factory, callback, destructor) that does not return
//     within maxCallSeconds: the process ends with status 1 and a line naming the instance
//     and the call, so that a run never hangs on a component.
//
// Process-wide, as the process is: one guard at a time, installed by zarn-host's main. A
// component's call into exit() from a thread of its own is caught the same way; _exit()
// cannot be caught inside the process (zarn-host check, which runs every test in a child
// process, sees that too).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace zarn::host {

class ProcessGuard {
public:
    static constexpr int maxLoadSeconds = 5;
    static constexpr int maxCallSeconds = 10;
    // Writes a failure line of the host's (the transcript's).
    using Report = std::function<void(const std::string& line)>;

    // Takes the standard output and error apart (POSIX) and installs the exit and fork
    // handlers; `report` writes the guard's last lines.
    ProcessGuard();
    ~ProcessGuard();
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

    // Where zarn-host writes its own output and errors: the streams it had at start.
    std::ostream& out();
    std::ostream& errors();
    void reportWith(Report report);

    // A call into a component: what is under way while it lasts ("dest12: callback, kind
    // 3 (index=12)"). Calls nest.
    class Call {
    public:
        explicit Call(const std::string& what);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        std::string before_;
        long long beforeSince_;
    };

    // The run reached its end: an exit now is the host's own.
    void finished();
    // What others wrote to the standard output or error since last asked.
    std::string takeStrayOutput();
    // The forks components made since last asked, and where the first was made, and the
    // processes they started any other way, ended now; "" for none.
    std::string takeForks();
    // Runs `load` (a module's loading); when it does not end within maxLoadSeconds the
    // process ends with status 2 and a line naming `what`.
    void loadWithin(const std::string& what, const std::function<void()>& load);

    // The guard installed, if any.
    static ProcessGuard* current();

private:
    struct Streams;
    std::unique_ptr<Streams> streams_;
    struct Watchdog;
    std::unique_ptr<Watchdog> watchdog_;
};

} // namespace zarn::host
