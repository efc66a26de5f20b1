// Fault: calls its host once from a thread of its own, while its constructor waits for it.
#include "faulty.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

class calls_from_thread : public faulty_component {
public:
    calls_from_thread(zarn_client_callback* host, const char* path) : faulty_component(host, path) {
#if defined(_WIN32)
        // Windows's own thread: the cross compiler's C++ library has none.
        HANDLE thread = CreateThread(nullptr, 0, &callFromThread, this, 0, nullptr);
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
#else
        std::thread([this] { sendFromThread(); }).join();
#endif
    }

private:
    void sendFromThread() {
        textPut("text", "from a thread", "1", "Button");
    }
#if defined(_WIN32)
    static DWORD WINAPI callFromThread(void* self) {
        static_cast<calls_from_thread*>(self)->sendFromThread();
        return 0;
    }
#endif
};

FAULTY_COMPONENT_FACTORY(calls_from_thread)
