// What a client of a router served over SW-P-08 sends, read from its bytes: pure, no
// sockets, so that it is tested and fuzzed alone (the server that acts on it is
// swp08_server.h).
//
// The router is matrix 1 level 1 (0 and 0 on the wire). Every whole frame is to be
// ACKed at once and a malformed one NAKed; then a frame's request is answered. A request
// of another matrix or level, of a command the router does not answer, or naming a
// destination or source beyond the router's size asks for nothing (ACKed, then passed
// over: the protocol has no way to say no).
//
// Numbers count from 1 here (destination 0 on the wire is destination 1).
#pragma once

#include "routers/codecs/router_bounds.h"
#include "routers/codecs/swp08_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarn::host {

namespace swp08 {

struct Request {
    enum class Kind {
        Ack,                // the client's ACK of what was sent to it
        Nak,                // its NAK: send it again
        Malformed,          // a frame that was wrong: answer NAK
        Nothing,            // a whole frame that asks for nothing: answer ACK
        Interrogate,        // answer ACK, then the destination's tally
        Take,               // answer ACK, then make the route
        TallyDump,          // answer ACK, then the tally dump
        SourceNames,        // answer ACK, then the source names of nameLength
        DestinationNames,   // answer ACK, then the destination names of nameLength
        ProtectInterrogate, // answer ACK, then the destination's protect tally
        Protect,            // answer ACK, then protect the destination as `panel`
        Unprotect,          // answer ACK, then clear `panel`'s protect of the destination
    };
    Kind kind = Kind::Nothing;
    bool extended = false; // asked in an extended message, answered in one
    int destination = 0;
    int source = 0;
    int nameLength = 8;
    int panel = 0; // protects: the panel (control device) asking
};

class RequestReader {
public:
    // The requests that `bytes` complete, in order, held to the router's `bounds`.
    std::vector<Request> feed(const std::uint8_t* bytes, std::size_t size,
                              const RouterBounds& bounds);
    // What one whole frame's data asks.
    static Request read(const Bytes& data, const RouterBounds& bounds);

private:
    FrameReader frames_;
};

} // namespace swp08

} // namespace zarn::host
