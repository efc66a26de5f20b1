// A router of the studio served over the Videohub Ethernet protocol. A client gets the
// dump on connecting (preamble, device, labels, routing, locks); each block it sends gets
// one ACK or NAK, in order, and then what it asked for: a routing block is a take of each
// of its lines (every client, the asker too, hears the routes as updates), a label block
// names inputs (sources) or outputs (destinations), a lock block locks ('O'), unlocks
// ('U') or breaks ('F') locks, an empty block asks for the whole of it, and a ping is a
// ping. What a block asks is read by videohub_requests.h: one beyond the router is
// refused.
//
// Locks are the studio's and held by the client that made them: a take of an output
// another holds, locking an output another holds and unlocking another's lock (without
// 'F') are refused with NAK, the whole block with them. Each client hears a lock as it
// sees it: 'O' its own, 'L' another's, 'U' none. A client that goes lets go of its locks,
// and every client hears them unlocked.
//
// The router's changes are told as the client reads: when nothing waits to be written to
// it, the changes it has yet to hear of go as one block of each kind in turn (up to
// videohub::maxLinesPerBlock lines), each with the router's value then. An empty block
// asking for the routing, labels or locks is answered the same way: all of them wait for
// the client as changes, so a large router's answer goes as the client takes it.
//
// The router is as large as the studio's router (its size; a linked router's, its own),
// and the device block says so; a router that changes its size sends every client the
// dump again, as a router that changes its device does. Blocks of many lines go in parts
// (videohub_codec.h). Outputs that are routed to nothing are left out of the routing
// blocks (the protocol has no way to say so).
#pragma once

#include "routers/codecs/videohub_requests.h"
#include "routers/side/router_server.h"

namespace zarn::host {

class VideohubServer : public RouterServer {
public:
    VideohubServer(boost::asio::io_context& io, Studio& studio, int device,
                   const boost::asio::ip::tcp::endpoint& at);

    void routerChanged(int device) override;

private:
    struct Client : Session {
        using Session::Session;
        videohub::RequestReader reader;
    };

    SessionPtr makeSession(boost::asio::ip::tcp::socket socket) override;
    void opened(const SessionPtr& session) override;
    void received(const SessionPtr& session, const char* bytes, std::size_t size) override;
    bool tells(PendingChanges::Kind) const override { return true; }
    void tell(const SessionPtr& session) override;
    // The next block of the client's pending changes: those of the oldest one's kind.
    std::string nextBlock(Session& session) const;

    // The answer to a request, and what it does.
    void answer(const SessionPtr& session, const videohub::Request& request);
    // Whether the client may do all that the request asks; nothing is done when not.
    bool allowed(const Session& session, const videohub::Request& request) const;
    std::string dump(const Session& session) const;
    std::map<int, std::string> inputLabels() const; // from 0 on the wire
    std::map<int, std::string> outputLabels() const;
    std::string inputLabel(int source) const; // from 1
    std::string outputLabel(int destination) const;
    std::map<int, int> routing() const;
    // The lock of the output (from 0) as the client sees it: 'O', 'L' or 'U'.
    char lockAs(const Session& session, int output) const;
    std::vector<std::pair<int, char>> locksAs(const Session& session) const;

    RouterSize size_; // as the clients were last told
};

} // namespace zarn::host
