// The one reader of network addresses, for every place an address is written: a router
// link's ("10.0.0.5:9990", "router.example:2008", "[fe80::1]:9990"), a router side's
// ("1:9990", "1@0.0.0.0:9990", "1@[::1]:9990") and serve's --listen ("127.0.0.1:8080").
// and the authority of an HTTP Host header or Origin ("localhost:8080", "[::1]",
// "example.com"). A v6 address is written in brackets, which are not part of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarn::host {

struct HostPort {
    std::string host; // a name, a v4 address or a v6 one (without its brackets)
    unsigned short port = 0;
};

// "host:port" or "[v6]:port", with a port from `leastPort` to 65535; nothing for
// anything else (no port, an empty host, an unclosed bracket, a v6 address without
// brackets, a port that is no number).
std::optional<HostPort> parseHostPort(std::string_view text, unsigned leastPort = 1);

// An HTTP Host header's or an origin's authority: "host", "host:port", "[v6]" or
// "[v6]:port" with a port from 0 to 65535; nothing for anything else.
struct Authority {
    std::string host; // without brackets
    std::optional<unsigned short> port;
};
std::optional<Authority> parseAuthority(std::string_view text);

// "host:port", bracketing a v6 host: the way parseHostPort reads it back.
std::string hostPortText(const std::string& host, unsigned short port);

} // namespace zarn::host
