/*
 * Loads a component module as a shared library through the platform loader and looks up its
 * factory by symbol name. It calls the optional unload hook and then closes the library when the
 * object is destroyed.
 */
#include "module/component_module.h"

#include "text/text_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zarn::host {

namespace {

#if defined(_WIN32)
// Returns null on failure and puts the Windows error code into `error`.
void* openLibrary(const std::string& path, Error& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error =
            Error("cannot load \"" + path + "\" (error " + std::to_string(GetLastError()) + ")");
    }
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* openLibrary(const std::string& path, Error& error) {
    // A path without a slash would make dlopen search the library path instead.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol at load, so unresolved references fail here rather than at a
    // later call. RTLD_LOCAL keeps the module's symbols from resolving other libraries'
    // references.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = Error("cannot load \"" + path + "\": " + (why != nullptr ? why : "unknown error"));
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
void closeLibrary(void* handle) {
    dlclose(handle);
}
#endif

} // namespace

// The steps run in order: file check, open, then symbol lookup. Each failure sets error_ and
// leaves factory_ empty, so loaded() reports false.
ComponentModule::ComponentModule(std::string path) : path_(std::move(path)) {
    // Only a regular file is opened: a FIFO would hold the loader for ever.
    if (const Error why = whyNotAFile(path_, maxModuleBytes, "a module")) {
        error_ = Error("cannot load \"" + path_ + "\": it " + why.what());
        return;
    }
    handle_ = openLibrary(path_, error_);
    if (handle_ == nullptr) {
        return;
    }
    void* symbol = findSymbol(handle_, ZARN_LOAD_CLIENT_SCRIPT_NAME);
    if (symbol == nullptr) {
        error_ =
            Error("\"" + path_ + "\" is not a component: it has no " ZARN_LOAD_CLIENT_SCRIPT_NAME);
        // The library is closed and handle_ is cleared so the destructor does not close it a
        // second time.
        closeLibrary(handle_);
        handle_ = nullptr;
        return;
    }
    factory_ = reinterpret_cast<zarn_load_client_script>(symbol);
}

// unload_ runs before the library is closed. After keepLoaded() both are empty, and nothing
// happens here.
ComponentModule::~ComponentModule() {
    if (unload_) {
        unload_();
    }
    if (handle_ != nullptr) {
        closeLibrary(handle_);
    }
}

// Returns null when no factory was found.
zarn_client_callback* ComponentModule::create(zarn_client_callback* host, const char* text) const {
    return factory_ ? factory_(host, text) : nullptr;
}

} // namespace zarn::host
