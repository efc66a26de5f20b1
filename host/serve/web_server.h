// The browser panel's server: the page over HTTP and the live studio over a WebSocket, on
// Boost.Beast. Everything here runs on the thread that runs its io_context; what it needs
// of the studio it asks through StudioAccess, whose answers come back on that thread.
//
//   GET /            the page (with ?token=... when a token is needed, and ?position=...)
//   GET /page/...    the files the page loads (page_files.h)
//   GET /scenario    the session in the browser as a scenario file, to download
//   GET /record      the record of who did what, searched (record_export.h has the
//                    parameters), as JSON, or as CSV with format=csv; with download=1, a
//                    file to save; 404 when serve keeps no state file
//   GET /ws          the WebSocket of a position (/ws?position=NAME): the studio's state
//                    first, then its changes; without an upgrade, 426 when the socket
//                    would be admitted and 403 with the reason when not, so that a page
//                    whose socket was refused can say why
//   anything else    404
//
// Who may connect is access.h's: a request that its rules refuse gets 403, nothing is
// done for it, and the transcript says who was refused (the Host, the origin).
//
// Limits: a request whose head or body is over 16 KiB gets 431 or 413 (http_session.h); at
// most 1000 pages at once, counted from their upgrade request (one more gets 503, unless it
// comes from this machine and a page has sent nothing for 5 s: the one silent longest is
// closed for it); a page that has sent nothing for maxIdle is closed (the page pings every
// 2 s). The states pages get first may hold maxFirstStates at once, all pages together:
// past it, a new page waits for its state until one is written (the newest waiting first),
// and a page that has taken nothing of its state for maxStateWait while another waits is
// dropped. A page's own limits are
// web_session.h's. Each kind of closing or dropping is said once in the transcript. When
// the system has no descriptor left for a connection, accepting waits (accept_backoff.h)
// instead of trying again at once, and the transcript says so once.
#pragma once

#include "net/accept_backoff.h"
#include "serve/access.h"
#include "serve/page_files.h"
#include "state/action_record.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::host {

// What the server asks of the studio. Each call returns at once; `answer` is called on
// the server's thread later.
class StudioAccess {
public:
    virtual ~StudioAccess() = default;
    // The studio's whole state, as a JSON text, which pages that come at once share.
    virtual void state(std::function<void(std::shared_ptr<const std::string>)> answer) = 0;
    // A socket message of a page at `position`, as it came: the answer, once the studio
    // has done with it, is a JSON text for that page alone (an error, a pong), or "" for
    // nothing; it comes for every message.
    virtual void message(const std::string& position, std::string text,
                         std::function<void(std::string)> answer) = 0;
    // The session as a scenario file.
    virtual void scenario(std::function<void(std::string)> answer) = 0;
    // The record of who did what that `query` matches, as CSV text or JSON; `answer` gets
    // the text, or nothing and why (no state file is kept, the file cannot be read).
    virtual void record(RecordQuery query, bool csv,
                        std::function<void(std::optional<std::string>, std::string)> answer) = 0;
    // A warning for the studio's transcript, such as a request that was refused.
    virtual void warn(std::string text) = 0;
};

class WebSession;

class WebServer {
public:
    static constexpr int maxPages = 1000;
    // What of one page's messages may wait for the studio: past either, its socket is not
    // read until the studio has caught up.
    static constexpr int maxWaitingMessages = 1000;
    static constexpr std::size_t maxWaitingBytes = 4u << 20;
    // At maxPages, a page of this machine's takes the place of the page that has sent
    // nothing for longest, if that is at least maxSilence.
    static constexpr std::chrono::seconds maxSilence{5};
    // A page that has sent nothing for this long is closed.
    static constexpr std::chrono::seconds maxIdle{300};
    // What the states pages get first may hold at once, all pages together.
    static constexpr std::size_t maxFirstStates = 32u << 20;
    // A page that takes nothing of its first state for this long, while another page waits
    // for its own, is dropped.
    static constexpr std::chrono::seconds maxStateWait{10};

    // Listens on `endpoint` (port 0: one the system picks), admitting whom `rules` admit;
    // serves `files` (not owned: they outlive the server).
    WebServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
              Access::Rules rules, const std::vector<PageFile>& files, StudioAccess& studio);
    ~WebServer();

    unsigned short port() const;
    // Sends `message` (a JSON text) to every page connected and up to date.
    void broadcast(const std::string& message);
    // Stops accepting and closes every connection.
    void stop();

    // For the sessions.
    StudioAccess& studio() { return studio_; }
    // The page's file at `path`; null for none.
    const PageFile* file(std::string_view path) const;
    const Access& access() const { return *access_; }
    // A page upgraded: it gets the studio's state (WebSession::begin) when the first states
    // held leave room for it, at once or later.
    void askState(const std::shared_ptr<WebSession>& session);
    // A page's first state of `size` bytes is written, or never will be.
    void firstStateDone(std::size_t size);
    // A page that has its state hears every change, until it leaves.
    void join(const std::shared_ptr<WebSession>& session);
    void leave(WebSession* session);
    // Pages counted from their upgrade request on, until their session is gone.
    int connected() const { return *pages_; }
    // A page's place, held for the life of its session.
    std::shared_ptr<void> admitPage();
    // At maxPages: closes the page silent longest for a page of this machine's (`local`);
    // false when there is none to close.
    bool makeRoom(bool local);

private:
    void accept();
    void acceptLater(const boost::system::error_code& error);
    // Lets the pages that wait for their state have it while there is room.
    void giveStates();
    // Closes idle pages, and drops a page slow to take its state while others wait; runs
    // while any page is open or waits.
    void watch();
    // Says `text` in the transcript the first time only.
    void sayOnce(bool& said, const std::string& text);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptTimer_;
    AcceptBackoff backoff_;
    std::optional<Access> access_;
    const std::vector<PageFile>& files_;
    StudioAccess& studio_;
    std::set<std::shared_ptr<WebSession>> sessions_;
    std::shared_ptr<int> pages_ = std::make_shared<int>(0);
    std::size_t firstStates_ = 0; // bytes of first states not yet written
    // Held here while they wait: nothing else of theirs is under way.
    std::deque<std::shared_ptr<WebSession>> awaitingState_;
    boost::asio::steady_timer watchTimer_;
    bool watching_ = false;
    bool saidCrowded_ = false;
    bool saidIdle_ = false;
    bool saidSlowState_ = false;
    bool stopped_ = false;
};

} // namespace zarn::host
