// Where the module under test runs, as a test of zarn-host check sees it. A test never
// touches the module's process itself: it loads modules, makes and calls components
// (through the ComponentModule it is given), and asks how the process stands, all through
// this. Two of them: the module in a test's process of its own, reached over the relay
// (relay_client.h), and the module in zarn-host check's own process (--in-process, and
// where there is no fork).
#pragma once

#include "check/process_counts.h"
#include "check/process_state.h"
#include "module/component_module.h"

#include <memory>
#include <string>

namespace zarn::host {

class ModuleHost {
public:
    virtual ~ModuleHost() = default;
    // The module at `path`, loaded where the module runs; its error() says why not. Its
    // instances must be destroyed before it goes; it unloads when it goes.
    virtual std::unique_ptr<ComponentModule> load(const std::string& path) = 0;
    virtual ProcessState processState() = 0;
    // Counted after the host's own records of replies given back are let go.
    virtual ProcessCounts counts() = 0;
    virtual StartedProcesses startedProcesses() = 0;
    virtual bool stillMapped(const std::string& path) = 0;
};

// The module in this process.
class LocalModuleHost : public ModuleHost {
public:
    std::unique_ptr<ComponentModule> load(const std::string& path) override {
        return std::make_unique<ComponentModule>(path);
    }
    ProcessState processState() override { return ProcessState::now(); }
    ProcessCounts counts() override { return countProcess(); }
    StartedProcesses startedProcesses() override { return zarn::host::startedProcesses(); }
    bool stillMapped(const std::string& path) override { return fileMapped(path); }
};

} // namespace zarn::host
