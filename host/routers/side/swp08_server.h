// A router of the studio served over SW-P-08, as matrix 1 level 1 (0 and 0 on the wire).
// Every frame a client sends gets an ACK at once (a malformed one a NAK), and then its
// answer: a tally for an interrogate, the tally dump for a dump request, the source or
// destination names for a names request, a protect tally for a protect interrogate, in
// the extended forms when the request was extended or a number needs them. A connect is
// a take; every client, the asker too, hears the route as a CONNECTED message. What a
// frame asks is read by swp08_requests.h: messages of other matrices and levels, commands
// it does not know, and numbers beyond the router's size are ACKed and passed over.
//
// Protects are the studio's locks, each held by the connection that made it: a client's
// PROTECT CONNECT protects a destination for that client, and its PROTECT DISCONNECT clears
// its own protect. The panel (device) number a client gives is a label, told with its
// protects in every protect message, and not who the client is: another client giving the
// same number holds none of them. A client that protects with another number lets go of
// what it protected with the old one. A connect to a destination another holds is ACKed
// and not made (no CONNECTED follows), as a protect connect or disconnect of another's
// protect is, which is answered with the protect's tally instead. Every client hears a
// protect change as PROTECT CONNECTED or DISCONNECTED; a lock that no SW-P-08 client holds
// (this studio's, a Videohub client's) is told as held by panel otherPanel. A client that
// goes lets go of its protects.
//
// What the router sends waits for the client's ACK, a frame at a time: without one in a
// second, or with a NAK, the frame is sent again, five times at the most, and then passed
// over. The answers to its requests go first, then the tally dumps and names it asked
// for, then the router's changes (CONNECTED, PROTECT CONNECTED or DISCONNECTED); a dump,
// a list of names and each change are drawn a frame at a time from the router as the
// client ACKs, so that a client that ACKs promptly hears every one of them, however many
// the studio makes at once. A client that ACKs nothing for RouterServer::maxStall while a
// frame waits is dropped, as is one that lets more than maxOutbox answers wait (one that
// sends requests and never ACKs, say); the transcript says so. Destinations routed to
// nothing are left out of the dump; the names go up to the highest source named or routed.
#pragma once

#include "routers/codecs/swp08_requests.h"
#include "routers/side/router_server.h"

#include <boost/asio/steady_timer.hpp>

#include <optional>
#include <string>

namespace zarn::host {

class Swp08Server : public RouterServer {
public:
    // Answers to a client's own requests (interrogates, protect tallies) that may wait for
    // its ACK.
    static constexpr std::size_t maxOutbox = 16384;
    // The panel number of a lock that no SW-P-08 panel holds.
    static constexpr int otherPanel = 1023;

    Swp08Server(boost::asio::io_context& io, Studio& studio, int device,
                const boost::asio::ip::tcp::endpoint& at);

private:
    // A tally dump or list of names asked for: what it is, and how far it has gone.
    struct Listing {
        swp08::Command command; // the messages it is told in
        int nameLength = 0;     // of names
        int next = 1;           // the first destination or source not yet told
        int end = 0;            // the last one to tell
        bool operator==(const Listing& other) const {
            return command == other.command && nameLength == other.nameLength;
        }
    };
    struct Client : Session {
        Client(boost::asio::ip::tcp::socket s, boost::asio::io_context& io)
            : Session(std::move(s)), resend(io) {}
        // "127.0.0.1:50123, connection 3": this connection and no other, whatever its
        // panel number.
        std::string connection;
        // The panel number it protects as, once it protects.
        std::optional<int> panel;
        swp08::RequestReader reader;
        std::deque<swp08::Bytes> outbox; // answers, and the frame drawn last
        // The dumps and names it asked for, each drawn a message at a time: one of each
        // kind at the most, as each is drawn from the router when it goes.
        std::deque<Listing> listings;
        int tries = 0;
        bool waiting = false; // a frame is out, without its ACK
        boost::asio::steady_timer resend;
    };

    SessionPtr makeSession(boost::asio::ip::tcp::socket socket) override;
    void opened(const SessionPtr&) override {}
    void received(const SessionPtr& session, const char* bytes, std::size_t size) override;
    // Routes and protects; names are asked for.
    bool tells(PendingChanges::Kind kind) const override;
    void tell(const SessionPtr& session) override { sendNext(session); }
    bool waitsOn(const Session& session) const override;
    void closed(const SessionPtr& session) override;

    void answer(const SessionPtr& session, const swp08::Request& request);
    void list(const SessionPtr& session, const swp08::Request& request);
    // The next message of the client's listings or pending changes, if any is left.
    std::optional<swp08::Message> draw(Client& client) const;
    std::optional<swp08::Message> drawListing(Listing& listing) const;
    std::optional<swp08::Message> drawChange(Client& client) const;
    // The destination's protect as a message of `command` (a tally, CONNECTED or
    // DISCONNECTED).
    swp08::Message protectOf(int destination, swp08::Command command) const;
    // An answer to the client, in its turn.
    void post(const SessionPtr& session, const swp08::Message& message);
    void sendNext(const SessionPtr& session);
    void acknowledged(const SessionPtr& session, bool ack);
};

} // namespace zarn::host
