// What a client of a router served over the Videohub protocol asks, read from the bytes
// it sends: pure, no sockets, so that it is tested and fuzzed alone (the server that acts
// on it is videohub_server.h).
//
// Each complete block is one request, to be answered with one ACK or NAK in order. A
// request is understood only when every line of it is, and every number in it lies
// within the router's outputs and inputs: a take of an output or from an input the
// router lacks, a label that is not UTF-8 or that no name may be (too long, a control
// character: refusesSourceName), a lock other than O (lock), U (unlock) or F (force), a
// block that changes what may only be asked for (the device), and a block the router does
// not know are all refused, whole.
//
// Numbers count from 1 here (output 0 on the wire is destination 1).
#pragma once

#include "routers/codecs/router_bounds.h"
#include "routers/codecs/videohub_codec.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::host {

namespace videohub {

struct Request {
    enum class Kind {
        Ping,
        Takes,            // routes: destination, source
        Names,            // names: source, name
        DestinationNames, // names: destination, name
        Locks,            // locks: destination, 'O' | 'U' | 'F'
        AskRouting,       // the whole routing block
        AskInputs,        // the input labels
        AskOutputs,       // the output labels
        AskLocks,         // the locks
        AskDevice,        // the device block
        Refused           // answered with NAK, nothing done
    };
    Kind kind = Kind::Refused;
    std::vector<std::pair<int, int>> takes;
    std::vector<std::pair<int, std::string>> names;
    std::vector<std::pair<int, char>> locks;
};

class RequestReader {
public:
    // The requests that `bytes` complete, in order, held to the router's `bounds`
    // (outputs and inputs); a malformed block is a refused one.
    std::vector<Request> feed(std::string_view bytes, const RouterBounds& bounds);
    // What one whole block asks.
    static Request read(const Block& block, const RouterBounds& bounds);

private:
    BlockReader blocks_;
};

} // namespace videohub

} // namespace zarn::host
