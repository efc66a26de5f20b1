// A studio router linked to one matrix and level of a router over SW-P-08. On connecting
// it asks for the tally dump, the source names of its matrix and level and the
// destination names of its matrix, ACKs every frame the router sends (a malformed one
// gets a NAK), and is up once its requests are ACKed and the replies have stopped coming
// for a moment (the protocol says nothing of how many there are). Then it follows the
// router's CONNECTED messages and protect broadcasts, and asks the protect state of its
// destinations one by one whenever nothing else waits (those of its size when its line
// gives one, else those the tally dump named). A take is a CONNECT, and the route changes
// when the router's CONNECTED says so; a lock is a PROTECT CONNECT as the link's panel
// number, an unlock a PROTECT DISCONNECT. One frame is out at a time: without an ACK in
// time, or with a NAK, it is sent again, five times at the most, and then the connection
// is made again. An interrogate keeps an idle link alive.
//
// Numbers count from 1 here and from 0 on the wire; numbers above 1023 and matrices or
// levels above 16 go in the extended messages, which are read whichever way they come.
// Messages of other matrices and levels are passed over. The protocol cannot tell a
// router's size: the link takes its line's, or every number SW-P-08 carries (65536), and
// passes over what lies beyond.
#pragma once

#include "routers/codecs/swp08_codec.h"
#include "routers/links/router_link.h"
#include "text/error.h"

#include <deque>
#include <map>
#include <string>

namespace zarn::host {

class Swp08Link : public RouterLink {
public:
    Swp08Link(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
              RouterLinkEvents& events, const LinkTimings& timings);

    Error take(int destination, int source) override;
    Error takeAll(const std::vector<std::pair<int, int>>& takes) override;
    Error lock(int destination, LockChange change) override;

private:
    struct Outgoing {
        swp08::Bytes frame;
        std::string what;
        int tries = 0;
    };

    void connected() override;
    void received(const char* bytes, std::size_t size) override;
    void lost(const std::string& why) override;

    void handle(const swp08::Message& message);
    bool ours(const swp08::Message& message) const;
    void routed(int destination, int source, std::map<int, int>& routes);
    // Names from the wire, numbered from `first` (from 0), into `into` (from 1).
    std::map<int, std::string> named(const swp08::Message& message, int first, bool sources);
    void protected_(const swp08::Message& message);
    // Asks the next destination's protect state, when nothing else waits.
    void sweepProtects();
    void stateArrived();
    void answered(bool ack);
    void send(const swp08::Message& message, std::string what);
    void sendNext();
    void restartIdle();

    // The numbers the router uses: its line's size, or all SW-P-08 numbers.
    RouterSize size_;
    // What one message held beyond that size, reported once for the message.
    struct {
        std::size_t count = 0;
        int first = 0;
        void add(int number) { first = count++ == 0 ? number : first; }
    } beyond_;
    boost::asio::steady_timer resendTimer_;
    boost::asio::steady_timer quietTimer_;
    boost::asio::steady_timer idleTimer_;
    swp08::FrameReader reader_;
    RouterState state_;
    // The destinations whose protect state is still to be asked, the last first.
    std::vector<int> unasked_;
    std::deque<Outgoing> outbox_;
    bool waiting_ = false; // for the ACK of outbox_.front()
    bool asked_ = false;   // the requests for the state are ACKed
};

} // namespace zarn::host
