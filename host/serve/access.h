// Who may use zarn-host serve: every HTTP request and every WebSocket upgrade is held to
// these rules before anything is done for it, so that no page of another web site the
// operator opens (cross-site WebSocket hijacking) and no name that a DNS server points at
// this machine (rebinding) reaches the studio.
//
//   Host     must name this server with its port: the address listened on, 127.0.0.1,
//            localhost or [::1]; on an address of every interface (0.0.0.0, ::) any IP
//            address (a name cannot be trusted, an address can); or the host of an
//            admitted origin (a reverse proxy's, as it forwards it).
//   Origin   when present, must be the page's own: http:// and a Host as above, or one
//            of the admitted origins (--allow-origin). "null" is no origin of ours.
//            Browsers always send one with a WebSocket; a request without it comes from
//            a program on a machine that may reach the server, not from a page, and
//            passes as it always did.
//   token    when the server listens beyond the loopback, every request's query must
//            hold ?token=<token>, which is made up when it starts and printed; where
//            positions have tokens of their own, any of theirs lets a page load.
//   position a socket names the operator position it works from (/ws?position=NAME, a
//            name as positions.h has it); where the server admits only some positions
//            (--position), one of those; and a position with a token of its own wants
//            that token, no other.
//
// Pure: texts in, a verdict out; the server (web_server.h) applies it.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::host {

// Whether a server listening on `address` wants a token: one beyond the loopback does.
bool needsToken(const boost::asio::ip::address& address);

class Access {
public:
    // Who may connect, besides the page's own origin on this server's address.
    struct Rules {
        // Wanted in every request's query; "" for none.
        std::string token;
        // Origins admitted besides the page's own, such as "https://panel.example.com".
        std::vector<std::string> origins;
        // The positions a socket may name, each with its own token ("" for none); every
        // well-formed name when empty.
        std::map<std::string, std::string> positions;
    };

    // For a server listening on `address` and `port`.
    Access(boost::asio::ip::address address, unsigned short port, Rules rules);

    // Why a request with this Host, Origin (none when absent) and target may not be
    // served, or "" when it may; a `socket` (a WebSocket upgrade) is held to the position
    // rules too.
    std::string refusal(std::string_view host, std::optional<std::string_view> origin,
                        std::string_view target, bool socket = false) const;

private:
    // Whether `authority` ("127.0.0.1:8080", "[::1]:8080", "localhost:8080") names this
    // server; without a port it names port `defaultPort`.
    bool namesThisServer(std::string_view authority, unsigned short defaultPort) const;
    bool admitted(std::string_view origin) const;
    // Why the query's token or position refuses the request, or "".
    std::string queryRefusal(std::string_view target, bool socket) const;

    boost::asio::ip::address address_;
    unsigned short port_;
    std::string token_;
    std::map<std::string, std::string> positions_;
    std::vector<std::string> origins_;          // lower case, without a trailing slash
    std::vector<std::string> proxyAuthorities_; // the hosts of `origins_`, lower case
};

} // namespace zarn::host
