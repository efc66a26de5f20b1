// A component module loaded by path, and its factory found by name.
#pragma once

#include "text/error.h"

#include <zarn_script_helper/zarn_client_callback.h>

#include <functional>
#include <memory>
#include <string>

namespace zarn::host {

class ComponentModule {
public:
    static constexpr unsigned long long maxModuleBytes = 1ull << 30;

    // Loads the module at `path`, which must be a regular file (a FIFO, a device, a
    // socket or a folder is refused with its kind) of at most maxModuleBytes. On failure
    // the module is not loaded and error() says why, naming the file.
    explicit ComponentModule(std::string path);
    // A component linked into the program itself, known by `name`: its factory is called
    // as a loaded module's would be (fuzzers and tests place such components).
    using Factory = std::function<zarn_client_callback*(zarn_client_callback*, const char*)>;
    ComponentModule(std::string name, zarn_load_client_script factory)
        : path_(std::move(name)), factory_(factory) {}
    // A module loaded elsewhere (zarn-host check's test process), reached through
    // `factory`; `unload` runs when it goes. An empty factory: not loaded, for `error`.
    ComponentModule(std::string name, Factory factory, std::function<void()> unload,
                    Error error = Error())
        : path_(std::move(name)), error_(std::move(error)), factory_(std::move(factory)),
          unload_(std::move(unload)) {}
    ~ComponentModule();
    ComponentModule(const ComponentModule&) = delete;
    ComponentModule& operator=(const ComponentModule&) = delete;

    // Leaves the module loaded for the life of the process when this object goes (a thread
    // of its own still runs its code).
    void keepLoaded() noexcept {
        unload_ = nullptr;
        handle_ = nullptr;
    }

    bool loaded() const noexcept { return static_cast<bool>(factory_); }
    const Error& error() const noexcept { return error_; }
    const std::string& path() const noexcept { return path_; }

    // A new component for `host` with the instance path `text`, through the module's
    // factory; null when the module is not loaded or the factory gave none. The caller
    // owns the result and must destroy it before the module goes.
    zarn_client_callback* create(zarn_client_callback* host, const char* text) const;

private:
    std::string path_;
    Error error_;
    void* handle_ = nullptr;
    Factory factory_;
    std::function<void()> unload_;
};

} // namespace zarn::host
