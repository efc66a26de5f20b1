// The router side: one router of the studio served over TCP to control software, which
// switches it and hears of its changes as it would from a router. This is the part every
// protocol shares: the listening socket, the connections and what waits to be written to
// each, and the studio's changes of the router, which wait for each client as pending
// changes (pending_changes.h) until the protocol tells them in its own messages
// (videohub_server.h, swp08_server.h) as the client takes what it is sent.
//
// Limits: 16 clients at once (one more is closed at once: the protocols have no way to
// say "busy"), unless one of them has sent nothing for maxSilence, which is closed for the
// newcomer; a client that has sent nothing for maxIdle is closed. A client is judged by its
// pace, not by the size of what the studio did: while anything waits for it, it must take
// something (read, or ACK a frame) at least once every maxStall, or it is dropped; a time
// when this thread was busy (a large salvo, say) counts as one watch's second at the most,
// as the client could take nothing then. What it
// is sent in answer to what it sends counts to its backlog, and one that lets more than
// maxBacklog bytes wait unread, besides one dump of the router, is dropped; the router's
// changes wait as pending changes, at most one of each route, name and lock, however
// many the studio makes at once. The transcript says so each time. When the system has
// no descriptor left for a new connection, accepting waits (0.05 s, doubling up to 1 s)
// and the transcript says so once, instead of trying again at once.
//
// Everything runs on the thread that runs the io_context and the studio; the studio's
// routes change only through Studio::route, so that its instances hear of a take from
// the router side as they would of any other.
#pragma once

#include "net/accept_backoff.h"
#include "routers/codecs/router_bounds.h"
#include "routers/side/pending_changes.h"
#include "studio/studio.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <string>

namespace zarn::host {

class RouterServer : public StudioObserver {
public:
    static constexpr std::size_t maxClients = 16;
    // A client that has sent nothing for maxSilence gives its place to a new one when
    // maxClients are connected; one that has sent nothing for maxIdle is closed.
    static constexpr std::chrono::seconds maxSilence{5};
    static constexpr std::chrono::seconds maxIdle{600};
    // A client that lets this much wait unread is dropped.
    static constexpr std::size_t maxBacklog = 8u << 20;
    // A client that takes nothing for this long while something waits for it is dropped.
    static constexpr std::chrono::seconds maxStall{10};
    // How a client shows that it takes what it is sent.
    enum class Pace {
        Reads, // each write that completes
        Acks,  // each frame it ACKs (the protocol calls took())
    };

    // Listens at `at` for the studio's router `device`, served over `protocol` (its name
    // in the transcript); throws boost::system::system_error when it cannot.
    RouterServer(boost::asio::io_context& io, Studio& studio, int device, const char* protocol,
                 const boost::asio::ip::tcp::endpoint& at, Pace pace);
    ~RouterServer() override;
    RouterServer(const RouterServer&) = delete;
    RouterServer& operator=(const RouterServer&) = delete;

    unsigned short port() const;
    int device() const { return device_; }
    // Closes the socket and every connection.
    void stop();

    // The studio's changes; those of this router go to every client.
    void routed(int device, int destination, int source) override;
    void sourceNamed(int device, int source, const std::string& name) override;
    void destinationNamed(int device, int destination, const std::string& name) override;
    void lockChanged(int device, int destination) override;

protected:
    // Tells the studio what a client did (its record of who did what): `action` as a
    // scenario line of this router, such as "route 1 17 2", and why it was refused if it was.
    void act(const std::string& holder, const std::string& action, int destination,
             const Error& refused);
    // "<verb> <device> <number>[ <rest>]": an action on this router as a scenario line.
    std::string line(const char* verb, int number, const std::string& rest = "") const;

    struct Session {
        explicit Session(boost::asio::ip::tcp::socket s);
        virtual ~Session() = default;
        boost::asio::ip::tcp::socket socket;
        std::string peer; // "127.0.0.1:50123", for the transcript
        // Who the client is to the studio's locks: the protocol's name for it.
        std::string holder;
        std::deque<std::string> queue;
        std::size_t backlog = 0;  // of what queue holds, the bytes that count to the limit
        std::deque<bool> counted; // whether each of queue counts
        char buffer[16384];
        bool open = true;
        std::chrono::steady_clock::time_point heard; // when it last sent anything
        // Whether it took something since the watch last looked, and for how long things
        // have waited for it since it last took one.
        bool progressed = false;
        // Whether something was sent for it to take since the watch last looked (a frame
        // may have waited and been passed over between two looks).
        bool waited = false;
        std::chrono::steady_clock::duration stalled{};
        // What of the router it has yet to be told of.
        PendingChanges pending;
    };
    using SessionPtr = std::shared_ptr<Session>;

    // What a protocol does: a session for a new client, what it sends first, what it
    // makes of what the client sends, which of the router's changes it tells, and the
    // telling of them.
    virtual SessionPtr makeSession(boost::asio::ip::tcp::socket socket) = 0;
    virtual void opened(const SessionPtr& session) = 0;
    virtual void received(const SessionPtr& session, const char* bytes, std::size_t size) = 0;
    virtual bool tells(PendingChanges::Kind kind) const = 0;
    // Tells the client of its pending changes, as much as it can take now; called when one
    // is added and when the client's queue empties. Each one's value is the router's now.
    virtual void tell(const SessionPtr& session) = 0;
    // Whether something waits for the client to take it; by default, anything queued.
    virtual bool waitsOn(const Session& session) const;
    // The client is gone, its locks let go of.
    virtual void closed(const SessionPtr& /*session*/) {}

    // The client took something (Pace::Acks): its pace is kept.
    static void took(Session& session);
    // Something was sent for the client to take (Pace::Acks: a frame), which it must.
    static void waited(Session& session);
    // Adds a change for every client that hears of it, and tells each what it can take.
    void changed(PendingChanges::Kind kind, int number);

    // Queues `bytes` for the client; `counted` false for a dump (what it is sent on
    // connecting, or asks for), which is as large as the router: one such waits besides
    // the client's backlog, and any other counts to it.
    void send(const SessionPtr& session, std::string bytes, bool counted = true);
    // Closes the connection; a non-empty `why` drops the client, with a transcript line.
    // The locks the client held are let go of, as a router does when a panel goes.
    void close(const SessionPtr& session, const std::string& why = "");
    const std::list<SessionPtr>& sessions() const { return sessions_; }
    // The studio's router as the protocols bound its clients' requests.
    RouterBounds bounds() const;
    // "router 1 (Hub) over videohub at 127.0.0.1:9990"
    std::string where() const;

    boost::asio::io_context& io_;
    Studio& studio_;
    int device_;
    const char* protocol_;

private:
    void accept();
    void acceptLater(const boost::system::error_code& error);
    // At maxClients: closes the client that has sent nothing for longest, if that is at
    // least maxSilence, for a new one; false when none has been silent that long.
    bool makeRoom();
    // Closes the clients that have sent nothing for maxIdle, or have taken nothing for
    // maxStall of what waits for them; runs while any is connected.
    void watch();
    void read(const SessionPtr& session);
    void write(const SessionPtr& session);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptTimer_;
    AcceptBackoff backoff_;
    Pace pace_;
    boost::asio::steady_timer watchTimer_;
    bool watching_ = false;
    std::chrono::steady_clock::time_point watched_; // when the watch last looked
    std::list<SessionPtr> sessions_;
    bool stopped_ = false;
};

} // namespace zarn::host
