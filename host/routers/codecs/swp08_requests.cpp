/*
 * Turns a client's bytes into requests for a served router. RequestReader::feed passes the bytes
 * to its FrameReader, which keeps partial frames between calls. It maps each item to one Request:
 * link tokens and faulty frames directly, whole frames through read. read decodes the frame, keeps
 * only matrix 0 and level 0, and moves wire numbers counting from 0 to numbers counting from 1. It
 * then checks them against the router's bounds. Anything unusable stays Kind::Nothing.
 */
#include "routers/codecs/swp08_requests.h"

#include <string>

namespace zarn::host {

namespace swp08 {

// There is one Request per frame item, in the order received, so the caller can answer each frame
// with ACK or NAK in turn.
std::vector<Request> RequestReader::feed(const std::uint8_t* bytes, std::size_t size,
                                         const RouterBounds& bounds) {
    std::vector<Request> requests;
    for (const FrameReader::Item& item : frames_.feed(bytes, size)) {
        Request request;
        switch (item.kind) {
        case FrameReader::Item::Kind::Ack:
            request.kind = Request::Kind::Ack;
            break;
        case FrameReader::Item::Kind::Nak:
            request.kind = Request::Kind::Nak;
            break;
        case FrameReader::Item::Kind::Error:
            request.kind = Request::Kind::Malformed;
            break;
        case FrameReader::Item::Kind::Frame:
            // read builds the whole Request, replacing the default one.
            request = read(item.data, bounds);
            break;
        }
        requests.push_back(request);
    }
    return requests;
}

// A frame that is well framed but does not decode keeps the default kind, Nothing, so it is still
// ACKed. The decode error text is dropped.
Request RequestReader::read(const Bytes& data, const RouterBounds& bounds) {
    Request request;
    std::string error;
    const std::optional<Message> message = decode(data, error);
    if (!message || message->matrix != 0 || message->level != 0) {
        return request; // one matrix, one level (destination names have none: 0)
    }
    // Extended commands are the standard ones plus 0x80, so bit 7 records which form was asked,
    // and the answer is given in that form.
    request.extended = (static_cast<int>(message->command) & 0x80) != 0;
    request.destination = message->destination + 1;
    request.source = message->source + 1;
    // Only the upper bound is checked. With 16 destinations, wire 15 becomes 16 and passes, while
    // wire 16 becomes 17 and gives Nothing.
    const bool destinationThere = request.destination <= bounds.destinations;
    switch (message->command) {
    case Command::Interrogate:
    case Command::ExtInterrogate:
        request.kind = destinationThere ? Request::Kind::Interrogate : Request::Kind::Nothing;
        break;
    case Command::Connect:
    case Command::ExtConnect:
        request.kind = destinationThere && request.source <= bounds.sources
                           ? Request::Kind::Take
                           : Request::Kind::Nothing;
        break;
    // A tally dump asks for the whole router, so no destination is checked.
    case Command::TallyDumpRequest:
    case Command::ExtTallyDumpRequest:
        request.kind = Request::Kind::TallyDump;
        break;
    // Name requests are not held to the bounds. The decoded name length is passed on as it is.
    case Command::SourceNamesRequest:
    case Command::ExtSourceNamesRequest:
    case Command::DestinationNamesRequest:
    case Command::ExtDestinationNamesRequest: {
        const bool sources = message->command == Command::SourceNamesRequest ||
                             message->command == Command::ExtSourceNamesRequest;
        request.kind = sources ? Request::Kind::SourceNames : Request::Kind::DestinationNames;
        request.nameLength = message->nameLength;
        break;
    }
    case Command::ProtectInterrogate:
    case Command::ExtProtectInterrogate:
        request.kind =
            destinationThere ? Request::Kind::ProtectInterrogate : Request::Kind::Nothing;
        break;
    case Command::ProtectConnect:
    case Command::ExtProtectConnect:
    case Command::ProtectDisconnect:
    // Protect and unprotect both carry the asking panel, so the server can tell whose protect is
    // set or cleared.
    case Command::ExtProtectDisconnect: {
        const bool connect = message->command == Command::ProtectConnect ||
                             message->command == Command::ExtProtectConnect;
        request.kind = !destinationThere ? Request::Kind::Nothing
                       : connect         ? Request::Kind::Protect
                                         : Request::Kind::Unprotect;
        request.panel = message->panel;
        break;
    }
    default:
        break; // a router's own messages, and what it does not answer
    }
    return request;
}

} // namespace swp08

} // namespace zarn::host
