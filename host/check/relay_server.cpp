/*
 * Runs the test process's end of the relay. serveRelay sends a Hello, then Server::serve reads
 * framed requests from the socket and passes each to handle. handle loads and unloads modules,
 * creates components, delivers calls, destroys components and answers probes, sending one Reply
 * for each. When a component calls its host during a call, RelayHost forwards the call through
 * hostCall, which sends a HostCall and keeps handling nested requests until the HostReply comes.
 * depth_ counts calls into components that are under way, so host calls made outside any such
 * call, or from another thread, are refused and noted. Host replies are copied into memory owned
 * by out_, and these copies move to a bounded held queue when given back.
 */
#include "check/relay_server.h"

#include "check/process_counts.h"
#include "check/relay_records.h"
#include "check/relay_wire.h"
#include "module/process_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <thread>
#include <unordered_map>
#include <vector>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zarn::host {

namespace {

// Replies of the host's given back and held, so that their memory is not used again while a
// second give-back of them may come; let go past this many, and before the heap is counted.
constexpr std::size_t maxHeld = 100000;

// A pointer a component never handed out: what the give-back of an unknown one becomes.
char unknownReply;

// Declared ahead because RelayHost keeps a reference to it; RelayHost::callback is defined only
// after Server is complete.
class Server;

// The host object of one instance in this process: its calls go to zarn-host check.
class RelayHost : public zarn_client_callback {
public:
    // thread_ is the thread that built this host, which is the serving thread in create(); only
    // calls from that thread are forwarded.
    RelayHost(Server& server, std::int64_t instance)
        : server_(server), instance_(instance), thread_(std::this_thread::get_id()) {}
    void* callback(void* data, int kind) override;
    // Once this is set, every later call into this host is refused instead of forwarded.
    void gone() { gone_ = true; }

private:
    Server& server_;
    std::int64_t instance_;
    std::thread::id thread_;
    bool gone_ = false;
};

class Server {
public:
    explicit Server(RelayStart& start) : channel_(start.channel), notes_(*start.notes) {}

    // Handles are 1-based positions in modules_, so 0 can mean "none" in replies. Unload resets a
    // slot rather than erasing it, so every other handle keeps its position.
    std::int64_t addModule(std::unique_ptr<ComponentModule> module) {
        modules_.push_back(std::move(module));
        return static_cast<std::int64_t>(modules_.size());
    }
    void serve() {
        while (std::optional<RelayMessage> request = receive()) {
            handle(*request);
        }
    }
    // Keeps writing until the whole frame is out and retries on EINTR. MSG_NOSIGNAL makes a closed
    // peer report an error instead of raising SIGPIPE. Returns false on an error or on a send of
    // zero bytes.
    bool send(const RelayMessage& message) {
        const std::string frame = encodeRelay(message);
        for (std::size_t sent = 0; sent < frame.size();) {
            const ssize_t n =
                ::send(channel_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void* hostCall(std::int64_t instance, void* data, int kind);
    bool inCall() const { return depth_ > 0; }
    InFlight& notes() { return notes_; }

private:
    struct Hosted {
        zarn_client_callback* component = nullptr;
        std::unique_ptr<RelayHost> host;
    };

    // Hands out a buffered message before reading more. It returns nothing once the reader holds
    // an error or read reports end or failure, and that ends serve or the wait in hostCall.
    std::optional<RelayMessage> receive() {
        for (;;) {
            if (std::optional<RelayMessage> message = reader_.next()) {
                return message;
            }
            if (!reader_.error().empty()) {
                return std::nullopt;
            }
            char buffer[65536];
            const ssize_t n = read(channel_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return std::nullopt;
            }
            reader_.feed(buffer, static_cast<std::size_t>(n));
        }
    }
    void handle(const RelayMessage& request);
    void create(const RelayMessage& request);
    void call(const RelayMessage& request);
    void destroy(const RelayMessage& request);
    void probe(const RelayMessage& request);
    Hosted* hosted(std::int64_t instance) {
        const auto found = hosted_.find(instance);
        return found != hosted_.end() ? &found->second : nullptr;
    }
    // Freeing the held copies lets their addresses be used again, so this is done only just before
    // the heap is counted.
    void letGoHeld() {
        held_.clear();
        heldPointers_.clear();
    }

    int channel_;
    InFlight& notes_;
    RelayReader reader_;
    std::vector<std::unique_ptr<ComponentModule>> modules_;
    std::unordered_map<std::int64_t, Hosted> hosted_; // by the number zarn-host check gave
    // Counts calls into components that are in progress, nested ones included; RelayHost::callback
    // refuses host calls while it is zero.
    int depth_ = 0;
    // Copies of the host's replies handed to components, and the host's pointer of each.
    std::unordered_map<const void*, std::pair<std::unique_ptr<char[]>, std::int64_t>> out_;
    // held_ keeps given-back copies in order, so the oldest is dropped first once there are more
    // than maxHeld. heldPointers_ maps each held address to the host's pointer, so a repeated
    // give-back still reports that pointer.
    std::deque<std::unique_ptr<char[]>> held_;
    std::unordered_map<const void*, std::int64_t> heldPointers_;
};

// The exception a call let out, as numbers and a text: kind (0 none, 1 std::exception, 2
// int, 3 text, 4 other), its int, its text.
struct Thrown {
    std::int64_t kind = 0;
    std::int64_t number = 0;
    std::optional<std::string> text;
};

// Runs `call` and turns whatever escapes into a Thrown; kind is 0 when nothing escapes. For
// example, throw 7 gives {2, 7, none}, and a thrown null const char* gives kind 3 with an empty
// text.
template <typename Call> Thrown caught(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return {1, 0, std::string(error.what())};
    } catch (int number) {
        return {2, number, std::nullopt};
    } catch (const char* text) {
        return {3, 0, std::string(text != nullptr ? text : "")};
    } catch (...) {
        return {4, 0, std::nullopt};
    }
    return {};
}

// The count grows for every refused call. fetch_add returns the earlier count, so only the first
// refusal writes its description, cut by snprintf to the buffer's size.
void* RelayHost::callback(void* data, int kind) {
    InFlight& notes = server_.notes();
    const bool foreign = std::this_thread::get_id() != thread_;
    if (foreign || gone_ || !server_.inCall()) {
        if (notes.foreignCalls.fetch_add(1) == 0) {
            if (foreign) {
                std::snprintf(
                    notes.foreignCall, sizeof notes.foreignCall,
                    "%s (kind %d) from a thread of its own",
                    kind == zarn_kind_host_command && data != nullptr ? "a command" : "kind", kind);
            } else {
                std::snprintf(notes.foreignCall, sizeof notes.foreignCall,
                              "kind %d while no call into it was under way%s", kind,
                              gone_ ? " (after its instance was destroyed)" : "");
            }
        }
        return nullptr;
    }
    return server_.hostCall(instance_, data, kind);
}

// Numbers are instance, kind, shape and pointer. Shape stays 0 (Null) and the text stays absent
// unless the data is a command text or a give-back.
void* Server::hostCall(std::int64_t instance, void* data, int kind) {
    RelayMessage call{RelayType::HostCall, {instance, kind, 0, 0}, {std::nullopt}};
    if (kind == zarn_kind_host_command && data != nullptr) {
        call.numbers[2] = static_cast<std::int64_t>(CallShape::Text);
        call.texts[0] = std::string(static_cast<const char*>(data));
    } else if (kind == zarn_kind_give_back && data != nullptr) {
        call.numbers[2] = static_cast<std::int64_t>(CallShape::GiveBack);
        call.numbers[3] = unknownPointer;
        // This is a give-back of a copy this side handed out. Its host pointer is reported, and
        // the copy moves to held_ instead of being freed, so a second give-back of the same
        // address still finds it. Past maxHeld the oldest copy is freed and forgotten.
        if (const auto copy = out_.find(data); copy != out_.end()) {
            call.numbers[3] = copy->second.second;
            heldPointers_[data] = copy->second.second;
            held_.push_back(std::move(copy->second.first));
            out_.erase(copy);
            if (held_.size() > maxHeld) {
                heldPointers_.erase(held_.front().get());
                held_.pop_front();
            }
        } else if (const auto again = heldPointers_.find(data); again != heldPointers_.end()) {
            call.numbers[3] = again->second; // a second give-back: the host's to see
        }
    }
    // Without the channel no answer can come, so the process ends here.
    if (!send(call)) {
        _exit(0);
    }
    // Until its answer, what zarn-host check delivers meanwhile (nested) is done first.
    while (std::optional<RelayMessage> next = receive()) {
        // Requests that arrive while waiting are handled recursively, so each nested level adds a
        // frame to the stack.
        if (next->type != RelayType::HostReply) {
            handle(*next);
            continue;
        }
        // A result number of 0 means the host answered null.
        if (next->number(0) == 0) {
            return nullptr;
        }
        // Otherwise the text and its terminator are copied into a buffer owned here, and the
        // component gets that buffer's address. For example, HostReply {1, 42} with "ok" gives a
        // 3-byte buffer, with out_ mapping it to 42 for a later give-back.
        const std::string& text = next->text(0).value_or("");
        auto copy = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        void* pointer = copy.get();
        out_[pointer] = {std::move(copy), next->number(1)};
        return pointer;
    }
    _exit(0); // the channel ended: the test is over
}

// Each request type sends exactly one Reply; a type that is not a request ends the process
// instead.
void Server::handle(const RelayMessage& request) {
    switch (request.type) {
    case RelayType::Load: {
        // The reply's number is the new handle, or 0 when loading failed; the error text is sent
        // in both cases.
        auto module = std::make_unique<ComponentModule>(request.text(0).value_or(""));
        const bool loaded = module->loaded();
        const std::string error = module->error().what();
        const std::int64_t handle = loaded ? addModule(std::move(module)) : 0;
        send({RelayType::Reply, {handle}, {error}});
        return;
    }
    // A handle out of range is ignored, and the same empty Reply goes back either way.
    case RelayType::Unload: {
        const std::int64_t handle = request.number(0);
        if (handle >= 1 && handle <= static_cast<std::int64_t>(modules_.size())) {
            modules_[static_cast<std::size_t>(handle - 1)].reset();
        }
        send({RelayType::Reply, {}, {}});
        return;
    }
    case RelayType::Create:
        create(request);
        return;
    case RelayType::Call:
        call(request);
        return;
    case RelayType::Destroy:
        destroy(request);
        return;
    case RelayType::Probe:
        probe(request);
        return;
    default:
        _exit(0); // not a request: zarn-host check never sends one
    }
}

// Request numbers are the module handle, a with-host flag, a null-path flag and the instance. An
// unknown handle leaves component null, and the reply says made=0.
void Server::create(const RelayMessage& request) {
    const std::int64_t handle = request.number(0);
    const ComponentModule* module =
        handle >= 1 && handle <= static_cast<std::int64_t>(modules_.size())
            ? modules_[static_cast<std::size_t>(handle - 1)].get()
            : nullptr;
    const std::int64_t instance = request.number(3);
    if (hosted(instance) != nullptr) {
        _exit(0); // zarn-host check never gives a number twice
    }
    auto host = request.number(1) != 0 ? std::make_unique<RelayHost>(*this, instance) : nullptr;
    const std::string path = request.text(0).value_or("");
    zarn_client_callback* component = nullptr;
    // depth_ is raised around the factory so that host calls the component makes while it is being
    // built are forwarded.
    ++depth_;
    const Thrown thrown = caught([&] {
        if (module != nullptr) {
            component = module->create(host.get(), request.number(2) != 0 ? nullptr : path.c_str());
        }
    });
    --depth_;
    const std::int64_t made = component != nullptr ? 1 : 0;
    // A host whose component was not made is marked gone, so later calls into it are refused. The
    // entry is still stored, so the instance number stays taken.
    if (component == nullptr && host != nullptr) {
        host->gone();
    }
    hosted_[instance] = {component, std::move(host)}; // kept: a component may have kept it
    send({RelayType::Reply, {made, thrown.kind, thrown.number}, {thrown.text}});
}

// Numbers from index 2 on describe the data word. An unknown instance, a destroyed component or
// data that cannot be read gets an all-zero reply, and nothing is called.
void Server::call(const RelayMessage& request) {
    Hosted* target = hosted(request.number(0));
    const int kind = static_cast<int>(request.number(1));
    std::string error;
    const std::unique_ptr<CallData> data = CallData::read(request, 2, error);
    if (target == nullptr || target->component == nullptr || !data) {
        send({RelayType::Reply, {0, 0, 0, 0}, {std::nullopt, std::nullopt}});
        return;
    }
    void* word = data->word();
    // A give-back carries this side's own address as a number and is turned back into a pointer.
    // unknownPointer maps to unknownReply's address, so the component gets a non-null pointer it
    // never handed out.
    if (data->shape() == CallShape::GiveBack) {
        word = data->pointer() == unknownPointer
                   ? &unknownReply
                   : reinterpret_cast<void*>(static_cast<std::intptr_t>(data->pointer()));
    }
    void* result = nullptr;
    ++depth_;
    const Thrown thrown = caught([&] { result = target->component->callback(word, kind); });
    --depth_;
    // Reply numbers are the result's shape (0 null, 1 text, 2 other), the result as an integer,
    // and the exception's kind and int. The texts are the result text and the exception text.
    RelayMessage reply{RelayType::Reply,
                       {0, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(result)),
                        thrown.kind, thrown.number},
                       {std::nullopt, thrown.text}};
    if (result != nullptr) {
        // Only a parent-command result is read as a zero-terminated text; any other non-null
        // result goes back as the bare pointer value with shape 2.
        reply.numbers[0] = kind == zarn_kind_parent_command ? 1 : 2;
        if (kind == zarn_kind_parent_command) {
            reply.texts[0] = std::string(static_cast<const char*>(result));
        }
    }
    send(reply);
}

// An absent or already destroyed component is skipped, and the Reply is sent either way. Clearing
// `component` makes later Calls to this instance get the all-zero reply.
void Server::destroy(const RelayMessage& request) {
    if (Hosted* target = hosted(request.number(0)); target != nullptr && target->component) {
        ++depth_;
        delete target->component; // an exception out of a destructor ends the process
        --depth_;
        target->component = nullptr;
        if (target->host != nullptr) {
            target->host->gone(); // kept: a thread or a static of the module may call it
        }
    }
    send({RelayType::Reply, {}, {}});
}

// Number 0 chooses what is reported: 1 the process state, 2 heap, mapped, virtual-size and
// descriptor counts, 3 whether any started process ended plus the running ones' text, and 4
// whether the named file is mapped. Any other value gets an empty Reply.
void Server::probe(const RelayMessage& request) {
    RelayMessage reply{RelayType::Reply, {}, {}};
    switch (request.number(0)) {
    case 1:
        putProcessState(reply, ProcessState::now());
        break;
    case 2: {
        letGoHeld();
        const ProcessCounts counts = countProcess();
        reply.numbers = {counts.heap, counts.mapped, counts.virtualSize, counts.descriptors};
        break;
    }
    case 3: {
        const StartedProcesses started = startedProcesses();
        reply.numbers = {started.anyEnded ? 1 : 0};
        reply.texts = {started.running};
        break;
    }
    case 4:
        reply.numbers = {fileMapped(request.text(0).value_or("")) ? 1 : 0};
        break;
    default:
        break;
    }
    send(reply);
}

} // namespace

// modules_ is empty at this point, so a startup module that loaded gets handle 1. Hello numbers
// are loaded, load time and handle; its texts are the error, then the process state.
void serveRelay(RelayStart start) {
    // Lives to the end: components and their host objects are never freed under a thread.
    auto* server = new Server(start);
    std::int64_t handle = 0;
    std::string error;
    if (start.module != nullptr) {
        error = start.module->error().what();
        handle = start.loaded ? server->addModule(std::move(start.module)) : 0;
    }
    RelayMessage hello{
        RelayType::Hello, {start.loaded ? 1 : 0, start.loadMicroseconds, handle}, {error}};
    putProcessState(hello, start.before);
    if (server->send(hello)) {
        server->serve();
    }
    std::fflush(nullptr); // what the module wrote through stdio
    endChildProcesses();  // what the module left running ends with its test
    // _exit skips static destructors and atexit handlers, so module code in them never runs.
    _exit(0);
}

} // namespace zarn::host
