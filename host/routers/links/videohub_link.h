// A studio router linked to a router over the Videohub Ethernet protocol. On connecting it
// reads the router's dump (device, input labels, routing) and is up once it has all three;
// then it follows the router's updates: labels of inputs (source names), of outputs and
// monitoring outputs (destination names), routing and locks. A take is a routing block,
// and the route changes when the router's own update says so, not on its ACK; a lock
// request is a lock block, and the lock changes when the router's update says so. One
// request is out at a time, each waiting for its ACK (ACKs name no request); a request
// without an ACK in time ends the connection, and the next dump puts the state right. A
// ping keeps an idle link alive.
//
// Numbers count from 1 here; output 0 on the wire is destination 1, input 0 source 1.
// The monitoring outputs come after the video outputs: monitoring output 0 of a router of
// 40 outputs is destination 41. Labels, routes and locks beyond the sizes the device block
// gives are reported and passed over. A lock is this link's ('O'), another client's
// ('L'), or none ('U').
#pragma once

#include "routers/codecs/videohub_codec.h"
#include "routers/links/router_link.h"
#include "text/error.h"

#include <deque>
#include <map>
#include <string>
#include <utility>

namespace zarn::host {

class VideohubLink : public RouterLink {
public:
    VideohubLink(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
                 RouterLinkEvents& events, const LinkTimings& timings);

    Error take(int destination, int source) override;
    Error takeAll(const std::vector<std::pair<int, int>>& takes) override;
    Error lock(int destination, LockChange change) override;

private:
    void connected() override;
    void received(const char* bytes, std::size_t size) override;
    void lost(const std::string& why) override;

    void handle(const videohub::Message& message);
    void readDevice(const videohub::Message& message);
    // Numbers from 0 on the wire, from `first` in the studio, up to `count` of them.
    std::map<int, std::string> readLabels(const videohub::Message& message, int first, int count,
                                          const char* what);
    std::map<int, int> readRoutes(const videohub::Message& message, int first, int count);
    std::map<int, std::string> readLocks(const videohub::Message& message, int first, int count);
    // Why a destination cannot be asked for.
    Error refusesDestination(int destination) const;
    void answered(bool ack);
    void maybeUp();
    void request(std::string text, std::string what);
    void sendNext();
    void restartIdle();

    boost::asio::steady_timer answerTimer_;
    boost::asio::steady_timer idleTimer_;
    videohub::BlockReader reader_;
    std::string model_;
    bool present_ = false;
    bool haveDevice_ = false;
    bool haveLabels_ = false;
    bool haveRouting_ = false;
    int inputs_ = -1; // unknown until the device block
    int outputs_ = -1;
    int monitoring_ = 0;
    RouterState state_;
    std::deque<std::pair<std::string, std::string>> requests_; // text, what it is
    bool waiting_ = false;                                     // for the ACK of requests_.front()
};

} // namespace zarn::host
