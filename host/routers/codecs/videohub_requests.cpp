/*
 * Turns a client's bytes into Requests: feed passes them to its BlockReader, which keeps partial
 * blocks between calls, and each item it returns becomes one Request through read. read interprets
 * the block, then holds every number to the router's bounds and adds one to it. An unreadable
 * line, an out-of-range number or a refused label, lock or header gives a default Request, whose
 * kind is Refused.
 */
#include "routers/codecs/videohub_requests.h"

#include "text/names.h"
#include "text/utf8.h"

namespace zarn::host {

namespace videohub {

std::vector<Request> RequestReader::feed(std::string_view bytes, const RouterBounds& bounds) {
    std::vector<Request> requests;
    for (const BlockReader::Item& item : blocks_.feed(bytes)) {
        // A reader error item becomes a default, refused Request, so it still takes its place in
        // the order of answers.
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
    // A block of its header alone asks for the current state; a block with lines changes it.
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
            // With 16 destinations, wire output 15 becomes destination 16, while output 16 refuses
            // the whole block and drops the takes already gathered.
            if (output >= bounds.destinations || input >= bounds.sources) {
                return Request{};
            }
            request.takes.emplace_back(output + 1, input + 1);
        }
        request.kind = Request::Kind::Takes;
        return request;
    case Kind::InputLabels:
    case Kind::OutputLabels: {
        const bool inputs = message.kind == Kind::InputLabels;
        if (asking) {
            request.kind = inputs ? Request::Kind::AskInputs : Request::Kind::AskOutputs;
            return request;
        }
        const int count = inputs ? bounds.sources : bounds.destinations;
        for (const auto& [at, label] : message.labels) {
            if (at >= count || !isUtf8(label) ||
                refusesSourceName(inputs ? "source" : "destination", label)) {
                return Request{};
            }
            request.names.emplace_back(at + 1, label);
        }
        request.kind = inputs ? Request::Kind::Names : Request::Kind::DestinationNames;
        return request;
    }
    case Kind::Locks:
        if (asking) {
            request.kind = Request::Kind::AskLocks;
            return request;
        }
        for (const auto& [output, lock] : message.locks) {
            // 'L' is the router's to say, not a client's to ask.
            if (output >= bounds.destinations || lock == 'L') {
                return Request{};
            }
            request.locks.emplace_back(output + 1, lock);
        }
        request.kind = Request::Kind::Locks;
        return request;
    // A Device block with lines leaves the kind at Refused.
    case Kind::Device:
        // The device may be asked for, not changed.
        if (asking) {
            request.kind = Request::Kind::AskDevice;
        }
        return request;
    // Ack, Nak, Preamble, the monitoring blocks and unknown headers are all refused.
    default:
        return request;
    }
}

} // namespace videohub

} // namespace zarn::host
