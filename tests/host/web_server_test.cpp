// The browser panel's server on the loopback, with a stand-in for the studio: its paths,
// its token, and the clients it drops (one that floods, one that stalls) while the others
// go on. Every wait is bounded.
#include "../support/test_names.h"
#include "serve/web_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace zarn::host;

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Answers at once: a tiny state, a pong for a ping, nothing for anything else; keeps the
// warnings.
class StandInStudio : public StudioAccess {
public:
    // Calls answer at once, on the caller's thread, with a fixed state text, which open below
    // expects as every socket's first message.
    void state(std::function<void(std::shared_ptr<const std::string>)> answer) override {
        answer(std::make_shared<const std::string>(R"({"type":"state"})"));
    }
    void message(const std::string& position, std::string text,
                 std::function<void(std::string)> answer) override {
        // Chooses the reply by the text. A ping gets a pong, any text beginning with
        // {"type":"heard" gets a fixed heard reply, who gets "position " and the socket's
        // position, and anything else gets an empty reply.
        std::string reply = text == R"({"type":"ping"})"               ? R"({"type":"pong"})"
                            : text.rfind(R"({"type":"heard")", 0) == 0 ? R"({"type":"heard"})"
                            : text == R"({"type":"who"})"              ? "position " + position
                                                                       : "";
        // Counts every message, whether answered or held, so a test can see how many the server
        // has passed on.
        ++heard;
        if (busy) { // a studio that is busy: the answers come when it is done
            // The answer is stored together with its reply, to be run later by the test on the
            // server's thread.
            held.emplace_back([answer, reply] { answer(reply); });
            return;
        }
        answer(reply);
    }
    // On the server's thread: whether messages wait, how many came, and their answers.
    bool busy = false;
    int heard = 0;
    // Answers are kept in arrival order, so running them front to back replies in the order the
    // messages came.
    std::vector<std::function<void()>> held;
    // The GET of /scenario below expects exactly this body.
    void scenario(std::function<void(std::string)> answer) override { answer("show\n"); }
    // The record: what was asked for, as text; none for device 9, as a serve that keeps
    // no state file answers.
    void record(RecordQuery query, bool csv,
                std::function<void(std::optional<std::string>, std::string)> answer) override {
        if (query.device == 9) {
            answer(std::nullopt, "nothing is recorded");
            return;
        }
        // The body names the format and query.who. With by=GALLERY%201 the test sees "json by
        // position GALLERY 1", and with no by it sees "csv by ", ending in a space.
        answer(std::string(csv ? "csv" : "json") + " by " + query.who, "");
    }
    void warn(std::string text) override {
        // warn may run on the server's thread while the test thread calls warned, so both take the
        // mutex, and warned hands back a copy.
        const std::lock_guard<std::mutex> lock(mutex);
        warnings.push_back(std::move(text));
    }
    std::vector<std::string> warned() {
        const std::lock_guard<std::mutex> lock(mutex);
        return warnings;
    }

private:
    std::mutex mutex;
    std::vector<std::string> warnings;
};

class WebServerTest : public testing::Test {
protected:
    void SetUp() override {
        // The token, one admitted origin and two positions form the rules that every access case
        // below is checked against.
        Access::Rules rules;
        rules.token = "secret";
        rules.origins = {"https://proxy.example"};
        // A admits the server's token; B has a token of its own.
        rules.positions = {{"A", ""}, {"B", "b-token"}};
        // Port 0 lets the system pick a free port, which port() then reads back for the clients.
        server =
            std::make_unique<WebServer>(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0),
                                        std::move(rules), files, studio);
        port = server->port();
        // io runs on its own thread, while each test acts as a blocking client on the test thread.
        thread = std::thread([this] { io.run(); });
    }
    void TearDown() override {
        // stop and io.stop are posted so they run on the server's thread, and join then waits for
        // run to return.
        net::post(io, [this] {
            server->stop();
            io.stop();
        });
        thread.join();
    }

    std::string here() const { return "127.0.0.1:" + std::to_string(port); }

    // A GET of `target`; `host` "" for this server's own address, `origin` "" for none.
    http::response<http::string_body> get(const std::string& target, std::string host = "",
                                          const std::string& origin = "") {
        net::io_context client;
        beast::tcp_stream stream(client);
        // Bounds every step of the exchange to 10 s, so a server that never answers fails the test
        // instead of hanging it.
        stream.expires_after(std::chrono::seconds(10));
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        http::request<http::string_body> request(http::verb::get, target, 11);
        request.set(http::field::host, host.empty() ? here() : host);
        if (!origin.empty()) {
            request.set(http::field::origin, origin);
        }
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return response;
    }

    // A socket to /ws; its first message is the state.
    std::unique_ptr<websocket::stream<tcp::socket>> open(net::io_context& client) {
        auto socket = std::make_unique<websocket::stream<tcp::socket>>(client);
        socket->next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        // Position A is admitted with the server's token, so the handshake succeeds and the
        // server's first message is the state.
        socket->handshake(here(), "/ws?position=A&token=secret");
        beast::flat_buffer buffer;
        socket->read(buffer);
        EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"type":"state"})");
        return socket;
    }

    // Whether a ping on `socket` is answered with a pong.
    static bool answers(websocket::stream<tcp::socket>& socket) {
        socket.write(net::buffer(std::string(R"({"type":"ping"})")));
        // Other messages may arrive ahead of the pong, so up to 100 are read, and a read that
        // fails throws rather than returning false.
        for (int reads = 0; reads < 100; ++reads) {
            beast::flat_buffer buffer;
            socket.read(buffer);
            if (beast::buffers_to_string(buffer.data()) == R"({"type":"pong"})") {
                return true;
            }
        }
        return false;
    }

    int connected() {
        std::promise<int> count;
        // The count is read on the server's thread through a post, and the promise carries it back
        // to the test thread.
        net::post(io, [&] { count.set_value(server->connected()); });
        return count.get_future().get();
    }

    net::io_context io; // the server's: its accept keeps it running until TearDown
    StandInStudio studio;
    // These are the only files served, so a path not listed here, such as /page/other.mjs, gets
    // 404.
    const std::vector<PageFile> files = {
        {"/", "text/html; charset=utf-8", "<html>page</html>"},
        {"/page/main.mjs", "text/javascript; charset=utf-8", "export {};"}};
    std::unique_ptr<WebServer> server;
    unsigned short port = 0;
    std::thread thread;
};

// Who may connect: a request's Host, Origin and token, over HTTP and for a WebSocket
// upgrade. "@" in a Host or origin stands for this server's port, "@+1" for another.
struct AccessCase {
    const char* name;
    const char* host;
    const char* origin; // "" for none
    const char* target;
    bool upgrade;
    // The status the server must send, with switching_protocols for an upgrade that is admitted.
    http::status status;
};

// The rows cover the Host check, the token in the query, the Origin of a socket, and positions. A
// position with its own token accepts only that token, and that token is refused for any other
// position.
const AccessCase accessCases[] = {
    {"the page at its own address", "127.0.0.1:@", "", "/?token=secret", false, http::status::ok},
    {"localhost", "localhost:@", "", "/?token=secret", false, http::status::ok},
    {"the v6 loopback", "[::1]:@", "", "/?token=secret", false, http::status::ok},
    {"a name that points here (rebinding)", "evil.example:@", "", "/?token=secret", false,
     http::status::forbidden},
    {"the session read through rebinding", "evil.example:@", "", "/scenario?token=secret", false,
     http::status::forbidden},
    {"no port, so port 80", "127.0.0.1", "", "/?token=secret", false, http::status::forbidden},
    {"another port", "127.0.0.1:@+1", "", "/?token=secret", false, http::status::forbidden},
    {"the host of an admitted origin", "proxy.example", "", "/?token=secret", false,
     http::status::ok},
    {"no token", "127.0.0.1:@", "", "/", false, http::status::forbidden},
    {"a wrong token", "127.0.0.1:@", "", "/?token=wrong", false, http::status::forbidden},
    {"the token among other parameters", "127.0.0.1:@", "", "/?x=1&token=secret", false,
     http::status::ok},
    {"a socket from the page", "127.0.0.1:@", "http://127.0.0.1:@", "/ws?position=A&token=secret",
     true, http::status::switching_protocols},
    {"a socket from the page at localhost", "127.0.0.1:@", "http://LOCALHOST:@",
     "/ws?position=A&token=secret", true, http::status::switching_protocols},
    {"a socket from a program (no origin)", "127.0.0.1:@", "", "/ws?position=A&token=secret", true,
     http::status::switching_protocols},
    {"a socket from an admitted origin", "proxy.example", "https://proxy.example/",
     "/ws?position=A&token=secret", true, http::status::switching_protocols},
    {"a socket from another site", "127.0.0.1:@", "http://evil.example",
     "/ws?position=A&token=secret", true, http::status::forbidden},
    {"a socket from another port of this machine", "127.0.0.1:@", "http://127.0.0.1:@+1",
     "/ws?position=A&token=secret", true, http::status::forbidden},
    {"a socket from a null origin", "127.0.0.1:@", "null", "/ws?position=A&token=secret", true,
     http::status::forbidden},
    {"a socket from our address under https", "127.0.0.1:@", "https://127.0.0.1:@",
     "/ws?position=A&token=secret", true, http::status::forbidden},
    {"a socket from a look-alike origin", "127.0.0.1:@", "http://127.0.0.1:@.evil.example",
     "/ws?position=A&token=secret", true, http::status::forbidden},
    {"a socket through rebinding", "evil.example:@", "http://evil.example:@",
     "/ws?position=A&token=secret", true, http::status::forbidden},
    {"a socket without the token", "127.0.0.1:@", "http://127.0.0.1:@", "/ws?position=A", true,
     http::status::forbidden},
    // Positions: a socket names one this server admits, with the token it wants.
    {"a socket without a position", "127.0.0.1:@", "", "/ws?token=secret", true,
     http::status::forbidden},
    {"a socket of a position not admitted", "127.0.0.1:@", "", "/ws?position=C&token=secret", true,
     http::status::forbidden},
    {"a socket of a position that is no name", "127.0.0.1:@", "", "/ws?position=%20A&token=secret",
     true, http::status::forbidden},
    {"a socket of a position with its own token", "127.0.0.1:@", "", "/ws?position=B&token=b-token",
     true, http::status::switching_protocols},
    {"a socket of that position with the server's token", "127.0.0.1:@", "",
     "/ws?position=B&token=secret", true, http::status::forbidden},
    {"a socket of another position with that token", "127.0.0.1:@", "",
     "/ws?position=A&token=b-token", true, http::status::forbidden},
    {"the page with a position's token", "127.0.0.1:@", "", "/?position=B&token=b-token", false,
     http::status::ok},
    {"the socket's path, without the upgrade", "127.0.0.1:@", "", "/ws?position=A&token=secret",
     false, http::status::upgrade_required},
    {"the socket's path of a position not admitted", "127.0.0.1:@", "",
     "/ws?position=C&token=secret", false, http::status::forbidden},
    {"a target that is no URL", "127.0.0.1:@", "", "/?token=secret&x=%zz", false,
     http::status::forbidden},
};

class WebServerAccess : public WebServerTest, public testing::WithParamInterface<AccessCase> {
protected:
    std::string withPort(const std::string& text) const {
        std::string out = text;
        for (const auto& [mark, value] :
             {std::pair<std::string, int>{"@+1", port + 1}, {"@", port}}) {
            // Replaces every occurrence, since a row may hold the mark in both host and origin or
            // more than once.
            for (std::size_t at; (at = out.find(mark)) != std::string::npos;) {
                out.replace(at, mark.size(), std::to_string(value));
            }
        }
        return out;
    }
};

TEST_P(WebServerAccess, LetsInOnlyThisServersOwnPages) {
    const AccessCase& c = GetParam();
    net::io_context client;
    beast::tcp_stream stream(client);
    stream.expires_after(std::chrono::seconds(10));
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request(http::verb::get, c.target, 11);
    request.set(http::field::host, withPort(c.host));
    // An empty origin leaves the header unset, as a program rather than a browser page would send
    // it.
    if (*c.origin != '\0') {
        request.set(http::field::origin, withPort(c.origin));
    }
    // These headers make a WebSocket upgrade request without the beast websocket stream, so a
    // refusal can be read as a plain HTTP response.
    if (c.upgrade) {
        request.set(http::field::connection, "Upgrade");
        request.set(http::field::upgrade, "websocket");
        request.set(http::field::sec_websocket_version, "13");
        request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    }
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    EXPECT_EQ(response.result(), c.status) << response;
    const std::vector<std::string> warned = studio.warned();
    if (c.status == http::status::forbidden) {
        // One transcript line, naming what was refused.
        ASSERT_EQ(warned.size(), 1u);
        // The warning must name the origin as sent after the port is filled in, or say no origin
        // when none was sent.
        const std::string named =
            *c.origin != '\0' ? "origin \"" + withPort(c.origin) + "\"" : "no origin";
        EXPECT_NE(warned[0].find(named), std::string::npos) << warned[0];
        EXPECT_EQ(response.body().rfind("refused: ", 0), 0u) << response.body();
    } else {
        EXPECT_TRUE(warned.empty()) << warned.front();
    }
    if (c.upgrade && c.status == http::status::forbidden) {
        // Nothing more comes: no state, no socket.
        beast::error_code error;
        buffer.clear();
        // After a refused upgrade the server sends nothing more, so a second read must fail
        // instead of yielding a state or a switch of protocols.
        http::read(stream, buffer, response, error);
        EXPECT_TRUE(error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WebServerAccess, testing::ValuesIn(accessCases), NameOfCase());

// A request too large to read is answered with why, not with a closed connection.
TEST_F(WebServerTest, AnswersAnOversizeRequestWithItsStatus) {
    // Sends raw bytes, so the request can break limits that a built request would not, and returns
    // only the status.
    const auto send = [&](const std::string& raw) {
        net::io_context client;
        beast::tcp_stream stream(client);
        stream.expires_after(std::chrono::seconds(10));
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        net::write(stream, net::buffer(raw));
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return response.result();
    };
    const std::string head = "GET /?token=secret HTTP/1.1\r\nHost: " + here() + "\r\n";
    // A 17 KiB header field gets 431, a 20000-byte body gets 413, and the same head alone gets
    // 200, which shows the head itself is accepted.
    EXPECT_EQ(send(head + "X-Pad: " + std::string(17 * 1024, 'x') + "\r\n\r\n"),
              http::status::request_header_fields_too_large);
    EXPECT_EQ(send(head + "Content-Length: 20000\r\n\r\n" + std::string(20000, 'x')),
              http::status::payload_too_large);
    EXPECT_EQ(send(head + "\r\n"), http::status::ok);
}

// The token rule: a server on the loopback needs none, one that any other machine may
// reach does, whatever address it listens on.
TEST(ServeAccess, WantsATokenOnlyBeyondTheLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", false}, {"127.0.0.53", false}, {"::1", false},     {"0.0.0.0", true},
        {"::", true},         {"192.0.2.7", true},   {"10.1.2.3", true}, {"fe80::1", true},
    };
    for (const auto& [address, wanted] : cases) {
        EXPECT_EQ(needsToken(net::ip::make_address(address)), wanted) << address;
    }
}

// On every interface, any IP address of the machine names it; a name still does not.
TEST(ServeAccess, OnEveryInterfaceTakesAddressesButNoNames) {
    const Access access(net::ip::make_address("0.0.0.0"), 8080, Access::Rules{"t", {}, {}});
    EXPECT_EQ(access.refusal("10.1.2.3:8080", std::nullopt, "/?token=t"), "");
    EXPECT_EQ(
        access.refusal("10.1.2.3:8080", "http://10.1.2.3:8080", "/ws?position=A&token=t", true),
        "");
    EXPECT_NE(access.refusal("router.example:8080", std::nullopt, "/?token=t"), "");
    EXPECT_NE(access.refusal("10.1.2.3:8080", "http://router.example:8080",
                             "/ws?position=A&token=t", true),
              "");
    // A host that passes still needs the token.
    EXPECT_NE(access.refusal("10.1.2.3:8080", std::nullopt, "/"), "") << "the token";
}

TEST_F(WebServerTest, ServesThePageTheScenarioTheRecordAndNothingElseAndWantsItsToken) {
    EXPECT_EQ(get("/?token=secret").body(), "<html>page</html>");
    const auto module = get("/page/main.mjs?token=secret");
    EXPECT_EQ(module.body(), "export {};");
    EXPECT_EQ(module[http::field::content_type], "text/javascript; charset=utf-8");
    // The page's headers must forbid framing by any site.
    EXPECT_NE(module["Content-Security-Policy"].find("frame-ancestors 'none'"),
              beast::string_view::npos)
        << "no other site frames the page";
    // A path holding .. is not resolved onto a listed file, so it gets 404 like any unlisted path.
    EXPECT_EQ(get("/page/../main.mjs?token=secret").result(), http::status::not_found);
    EXPECT_EQ(get("/page/other.mjs?token=secret").result(), http::status::not_found);
    EXPECT_EQ(get("/scenario?token=secret").body(), "show\n");
    EXPECT_EQ(get("/scenario?token=secret")[http::field::content_disposition],
              "attachment; filename=\"panel.scenario\"");
    EXPECT_EQ(get("/etc/passwd?token=secret").result(), http::status::not_found);
    // Without the token even the page gets 403.
    EXPECT_EQ(get("/").result(), http::status::forbidden);
    EXPECT_EQ(get("/record").result(), http::status::forbidden) << "the record wants the token";
    // The by parameter is URL-decoded before it reaches the studio, so %20 becomes a space.
    EXPECT_EQ(get("/record?token=secret&by=GALLERY%201").body(), "json by position GALLERY 1");
    const auto csv = get("/record?token=secret&format=csv&download=1");
    EXPECT_EQ(csv.body(), "csv by ");
    EXPECT_EQ(csv[http::field::content_type], "text/csv; charset=utf-8");
    EXPECT_EQ(csv[http::field::content_disposition], "attachment; filename=\"record.csv\"");
    // destination=4 alone gets 400, while device=9 reaches the studio and its missing record
    // becomes 404.
    EXPECT_EQ(get("/record?token=secret&destination=4").result(), http::status::bad_request);
    EXPECT_EQ(get("/record?token=secret&device=9").result(), http::status::not_found);
    EXPECT_EQ(get("/?token=wrong").result(), http::status::forbidden);
    EXPECT_EQ(get("/?x=1&token=secret").result(), http::status::ok);
}

// A message of 64 KiB reaches the studio; one byte more is answered with an error by the
// server itself.
TEST_F(WebServerTest, PassesOnMessagesOfUpTo64KiB) {
    net::io_context client;
    auto page = open(client);
    const auto answerTo = [&](std::size_t size) {
        std::string text = R"({"type":"heard","pad":")";
        // Builds a heard message of exactly size bytes: the prefix, then x padding, then the
        // closing quote and brace, two characters in all.
        text += std::string(size - text.size() - 2, 'x') + "\"}";
        page->write(net::buffer(text));
        beast::flat_buffer buffer;
        page->read(buffer);
        return beast::buffers_to_string(buffer.data());
    };
    // Exactly 65536 bytes gets through and draws the studio's fixed heard reply.
    EXPECT_EQ(answerTo(64 * 1024), R"({"type":"heard"})");
    // The studio hears which position the page works from.
    page->write(net::buffer(std::string(R"({"type":"who"})")));
    beast::flat_buffer who;
    page->read(who);
    EXPECT_EQ(beast::buffers_to_string(who.data()), "position A");
    // One byte more draws the server's error text, naming the 65536-byte limit, instead of the
    // studio's reply.
    EXPECT_NE(answerTo(64 * 1024 + 1).find("a message of more than 65536 bytes"),
              std::string::npos);
}

TEST_F(WebServerTest, DropsAFloodingClientAndTheOthersGoOn) {
    net::io_context client;
    auto calm = open(client);
    auto flood = open(client);
    // Both sockets are counted before the flood, so a later count of 1 means exactly one was
    // dropped.
    ASSERT_EQ(connected(), 2);
    const std::string ignored = R"({"type":"noise"})";
    bool dropped = false;
    for (int i = 0; i < 1000000 && !dropped; ++i) { // faster than the rate, whatever the machine
        beast::error_code error;
        flood->write(net::buffer(ignored), error);
        // A write error means the server has closed the flooding socket, and the loop stops there.
        dropped = static_cast<bool>(error);
    }
    // Polls for up to 10 s, because the count falls only once the server has handled the drop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connected() != 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(connected(), 1) << "the flooding client is dropped";
    EXPECT_TRUE(answers(*calm)) << "the other goes on";
}

// A studio that is busy holds up the page that sends to it, not the host's memory: what
// waits for it from one page is bounded, the page's socket is not read past that, and
// every message is done once the studio catches up.
TEST_F(WebServerTest, ReadsAPageNoFurtherThanTheStudioKeepsUp) {
    // Runs what on the server's thread and waits for its result, so the studio's busy, heard and
    // held are touched only there.
    const auto onServer = [this](auto what) {
        std::promise<decltype(what())> done;
        net::post(io, [&] { done.set_value(what()); });
        return done.get_future().get();
    };
    // From here on every message waits in held instead of being answered.
    onServer([this] { return studio.busy = true; });
    net::io_context client;
    auto socket = open(client);
    const std::string ping = R"({"type":"ping"})";
    // Writes 3000 pings, many more than maxWaitingMessages.
    for (int i = 0; i < 3000; ++i) {
        socket->write(net::buffer(ping));
    }
    int heard = 0;
    // Waits up to 4 s, 200 rounds of 20 ms, for the server to pass on maxWaitingMessages.
    for (int wait = 0; wait < 200 && heard < WebServer::maxWaitingMessages; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        heard = onServer([this] { return studio.heard; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time to read on, if it would
    // After a further pause the count must still equal the limit, which shows the server stopped
    // reading this socket instead of queueing more.
    EXPECT_EQ(onServer([this] { return studio.heard; }), WebServer::maxWaitingMessages);
    onServer([this] {
        studio.busy = false;
        // Runs the held answers in order, then clears them, so the server can read on and the
        // remaining pings are answered at once.
        for (const auto& answer : studio.held) {
            answer();
        }
        studio.held.clear();
        return true;
    });
    int pongs = 0;
    // Reads at most 3000 messages and counts the pongs, and every ping must have produced one.
    for (int reads = 0; reads < 3000 && pongs < 3000; ++reads) {
        beast::flat_buffer buffer;
        socket->read(buffer);
        pongs += beast::buffers_to_string(buffer.data()) == R"({"type":"pong"})" ? 1 : 0;
    }
    EXPECT_EQ(pongs, 3000) << "every message is done once the studio catches up";
}

TEST_F(WebServerTest, DropsAStalledClientAndTheOthersGoOn) {
    net::io_context client;
    auto calm = open(client);
    auto stalled = open(client); // reads nothing from now on
    ASSERT_EQ(connected(), 2);
    // 256 KiB broadcasts fill the stalled socket's buffers quickly, since that socket never reads.
    const std::string change(256 * 1024, 'x');
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string last = R"({"type":"last"})";
    std::thread reader([&] {
        // The calm page reads everything, up to the last broadcast, so that what the server
        // still had queued for it is all read before the ping below.
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code error;
            calm->read(buffer, error);
            if (error || beast::buffers_to_string(buffer.data()) == last) {
                return;
            }
        }
    });
    // Broadcasts every 2 ms on the server's thread until one client is dropped or 20 s pass.
    while (connected() == 2 && std::chrono::steady_clock::now() < until) {
        net::post(io, [&] { server->broadcast(change); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(connected(), 1) << "the stalled client is dropped";
    // The last marker lets the reader thread stop once every earlier broadcast has been read,
    // before answers sends its ping.
    net::post(io, [&] { server->broadcast(last); });
    reader.join();
    EXPECT_TRUE(answers(*calm)) << "the other goes on";
}

} // namespace
