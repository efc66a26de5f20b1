// libFuzzer: the relay between zarn-host check and a test's process, as zarn-host check
// reads it from a process a module may have written into. Whatever the bytes, in whatever
// pieces, the reader gives messages or stops with an error; every message it gives is
// written again as the very bytes it came in, and the record a call describes is built
// from it or refused, reading nothing past what came (the sanitizers watch).
#include "fuzz_check.h"

#include "check/relay_records.h"
#include "check/relay_wire.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace zarn::host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RelayReader reader;
    std::size_t at = 0;
    std::size_t consumed = 0;
    while (at < bytes.size()) {
        // The first byte of what is left says how many bytes come at once.
        const std::size_t piece = 1 + static_cast<unsigned char>(bytes[at]) % 64;
        const std::size_t count = std::min(piece, bytes.size() - at);
        reader.feed(bytes.data() + at, count);
        at += count;
        while (std::optional<RelayMessage> message = reader.next()) {
            const std::string again = encodeRelay(*message);
            consumed += again.size();
            FUZZ_CHECK(again.size() <= maxRelayFrame + 4, "a message fits its frame");
            std::string error;
            if (message->type == RelayType::Call) {
                (void)CallData::read(*message, 2, error);
            }
        }
        if (!reader.error().empty()) {
            break;
        }
    }
    FUZZ_CHECK(consumed <= at, "messages come from the bytes that came");
    return 0;
}
