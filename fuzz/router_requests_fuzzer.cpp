// libFuzzer: the readers of the router side's requests, Videohub and SW-P-08, over a
// byte stream. Whatever a control panel sends, every take, interrogate, name and lock that
// comes out lies within the router's bounds, and bytes in random pieces give the same
// requests as in one.
#include "fuzz_check.h"

#include "routers/codecs/swp08_requests.h"
#include "routers/codecs/videohub_requests.h"
#include "text/names.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace zarn::host;

namespace {

// The first four bytes choose the router: up to 65536 destinations and sources; the fifth
// the pieces' size.
RouterBounds boundsOf(const std::uint8_t* data) {
    // Each count is 1 plus a big-endian 16-bit number, with data[0] as the high byte. Bytes 0x01
    // 0x00 give 1 + 256 = 257 destinations, and 0x00 0x00 give 1, so a router never has zero
    // destinations or sources. The caller makes sure at least five bytes are there.
    RouterBounds bounds;
    bounds.destinations = 1 + ((data[0] << 8 | data[1]) & 0xFFFF);
    bounds.sources = 1 + ((data[2] << 8 | data[3]) & 0xFFFF);
    return bounds;
}

// Numbers start at 1 and the upper bound is inclusive: with 12 destinations, within(12, 12) holds
// and within(0, 12) does not.
bool within(int number, int most) {
    return number >= 1 && number <= most;
}

// One reader gets the whole text and a second, fresh reader gets the same text in slices of piece
// bytes. The second can only match the first if a reader carries a partial request from one feed
// to the next.
void videohubRequests(const std::string& text, std::size_t piece, const RouterBounds& bounds) {
    videohub::RequestReader whole;
    videohub::RequestReader pieces;
    const std::vector<videohub::Request> all = whole.feed(text, bounds);
    std::vector<videohub::Request> split;
    // substr clamps the last slice: 10 bytes in pieces of 4 are fed as 4, 4 and 2.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        for (auto& request : pieces.feed(std::string_view(text).substr(at, piece), bounds)) {
            split.push_back(std::move(request));
        }
    }
    // The counts are compared first, so split[i] is in range in the loop below.
    FUZZ_CHECK(all.size() == split.size(), "the same Videohub requests in any pieces");
    for (std::size_t i = 0; i < all.size(); ++i) {
        const videohub::Request& request = all[i];
        FUZZ_CHECK(request.kind == split[i].kind && request.takes == split[i].takes &&
                       request.names == split[i].names,
                   "the same Videohub requests in any pieces");
        FUZZ_CHECK(request.locks == split[i].locks, "the same Videohub requests in any pieces");
        // Each take is a destination and a source pair, and each side is checked against its own
        // bound.
        for (const auto& [destination, source] : request.takes) {
            FUZZ_CHECK(within(destination, bounds.destinations) && within(source, bounds.sources),
                       "a Videohub take within the router");
        }
        using Kind = videohub::Request::Kind;
        // Input labels name sources; output labels name destinations.
        const int named =
            request.kind == Kind::DestinationNames ? bounds.destinations : bounds.sources;
        // A name's number must be within the bound chosen above, and refusesSourceName must find
        // nothing wrong with the name itself.
        for (const auto& [number, name] : request.names) {
            FUZZ_CHECK(within(number, named) && !refusesSourceName("source", name),
                       "a Videohub name within the router, one a name may be");
        }
        // Only the letters O, U and F pass as a lock.
        for (const auto& [destination, lock] : request.locks) {
            FUZZ_CHECK(within(destination, bounds.destinations) &&
                           (lock == 'O' || lock == 'U' || lock == 'F'),
                       "a Videohub lock of a destination within the router");
        }
        // A request carries entries only in the list that belongs to its kind, and the other lists
        // stay empty.
        FUZZ_CHECK(request.kind == Kind::Takes || request.takes.empty(), "takes only in a take");
        FUZZ_CHECK(request.kind == Kind::Names || request.kind == Kind::DestinationNames ||
                       request.names.empty(),
                   "names only in a naming");
        FUZZ_CHECK(request.kind == Kind::Locks || request.locks.empty(), "locks only in a lock");
    }
}

// This is the same check as for Videohub but over raw bytes. Here the last slice is clamped with
// std::min, because a pointer and a size have no substr to do it.
void swp08Requests(const std::string& text, std::size_t piece, const RouterBounds& bounds) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    swp08::RequestReader whole;
    swp08::RequestReader pieces;
    const std::vector<swp08::Request> all = whole.feed(bytes, text.size(), bounds);
    std::vector<swp08::Request> split;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::size_t size = std::min(piece, text.size() - at);
        for (const auto& request : pieces.feed(bytes + at, size, bounds)) {
            split.push_back(request);
        }
    }
    // The counts are compared first, so split[i] is in range in the loop below.
    FUZZ_CHECK(all.size() == split.size(), "the same SW-P-08 requests in any pieces");
    for (std::size_t i = 0; i < all.size(); ++i) {
        const swp08::Request& request = all[i];
        FUZZ_CHECK(request.kind == split[i].kind && request.destination == split[i].destination &&
                       request.source == split[i].source,
                   "the same SW-P-08 requests in any pieces");
        using Kind = swp08::Request::Kind;
        // These five kinds address a destination, so their destination must lie within the router.
        if (request.kind == Kind::Interrogate || request.kind == Kind::Take ||
            request.kind == Kind::ProtectInterrogate || request.kind == Kind::Protect ||
            request.kind == Kind::Unprotect) {
            FUZZ_CHECK(within(request.destination, bounds.destinations),
                       "an SW-P-08 request of a destination within the router");
        }
        // Only a take also names a source to be checked.
        if (request.kind == Kind::Take) {
            FUZZ_CHECK(within(request.source, bounds.sources),
                       "an SW-P-08 take from a source within the router");
        }
        // A negative length code means the codec has no code for the requested name length.
        if (request.kind == Kind::SourceNames || request.kind == Kind::DestinationNames) {
            FUZZ_CHECK(swp08::nameLengthCode(request.nameLength) >= 0,
                       "a names request of a length the codec knows");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With fewer than five bytes there is nothing to choose the router and the piece size from.
    if (size < 5) {
        return 0;
    }
    const RouterBounds bounds = boundsOf(data);
    // The piece size runs from 1 to 32 bytes.
    const std::size_t piece = 1 + data[4] % 32;
    // The same bytes after the fifth go to both readers, so one input exercises both protocols.
    const std::string text(reinterpret_cast<const char*>(data) + 5, size - 5);
    videohubRequests(text, piece, bounds);
    swp08Requests(text, piece, bounds);
    return 0;
}
