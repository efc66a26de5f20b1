/*
 * Turns the bytes a Videohub client sends into requests for the server, checked against the
 * router's bounds. feed gives one request for each block, in the order the blocks came, and a
 * malformed block counts as a refused one. read decides from the interpreted message: an empty
 * block asks, and a block with lines can change only routes or input labels. Any bad line or
 * out-of-bounds entry refuses the whole block by returning a default Request.
 */
#include "videohub_requests.h"

#include "utf8.h"

namespace videohub {

std::vector<Request> RequestReader::feed(std::string_view bytes, const RouterBounds& bounds) {
    std::vector<Request> requests;
    for (const BlockReader::Item& item : blocks_.feed(bytes)) {
        // A malformed item still yields a request, so the server answers every block with one ACK
        // or NAK, in order.
        requests.push_back(item.isBlock ? read(item.block, bounds) : Request{});
    }
    return requests;
}

Request RequestReader::read(const Block& block, const RouterBounds& bounds) {
    const Message message = interpret(block);
    Request request;
    if (!message.badLines.empty()) {
        return request;
    }
    // An empty block, its header alone, is an ask for every kind here.
    const bool asking = block.lines.empty();
    using Kind = Message::Kind;
    switch (message.kind) {
    case Kind::Ping:
        request.kind = Request::Kind::Ping;
        return request;
    case Kind::Routing:
        if (asking) {
            request.kind = Request::Kind::AskRouting;
            return request;
        }
        for (const auto& [output, input] : message.routes) {
            // Wire numbers are from 0. With 16 destinations, output 16 is beyond and refuses the
            // block, while output 15 becomes destination 16.
            if (output >= bounds.destinations || input >= bounds.sources) {
                return Request{};
            }
            request.takes.emplace_back(output + 1, input + 1);
        }
        request.kind = Request::Kind::Takes;
        return request;
    case Kind::InputLabels:
        if (asking) {
            request.kind = Request::Kind::AskInputs;
            return request;
        }
        for (const auto& [input, label] : message.labels) {
            // longestName bounds the label's bytes, not its characters.
            if (input >= bounds.sources || label.size() > bounds.longestName || !isUtf8(label)) {
                return Request{};
            }
            request.names.emplace_back(input + 1, label);
        }
        request.kind = Request::Kind::Names;
        return request;
    case Kind::OutputLabels:
    case Kind::Locks:
    case Kind::Device:
        // What there is may be asked for, not changed.
        if (asking) {
            request.kind = message.kind == Kind::OutputLabels ? Request::Kind::AskOutputs
                           : message.kind == Kind::Locks      ? Request::Kind::AskLocks
                                                              : Request::Kind::AskDevice;
        }
        // A change block of these kinds returns the default request, as every kind without a case
        // of its own does.
        return request;
    default:
        return request;
    }
}

} // namespace videohub
