/*
 * Parses written network addresses and writes them back. Both parsers share splitHost, which
 * separates the host (without v6 brackets) from what follows it. parseHostPort then demands a port
 * at or above a caller-given minimum, while parseAuthority also accepts nothing after the host.
 * hostPortText writes the bracketed form that parseHostPort reads back.
 */
#include "text/address.h"

namespace zarn::host {

namespace {

// "host[:port]" or "[v6][:port]": the host without its brackets, and what follows it
// (":port", or nothing). False for an empty host, an unclosed bracket or a v6 address
// without brackets.
bool splitHost(std::string_view text, std::string& host, std::string_view& rest) {
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // close == 1 is "[]", an empty bracketed host; text after "]" is left in rest for portOf,
        // so "[::1]x" is refused there, not here.
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
        return true;
    }
    const std::size_t colon = text.find(':');
    // A second colon outside brackets means an unbracketed v6 address, refused; so is a leading
    // colon, as in ":80".
    if (colon == 0 ||
        (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)) {
        return false;
    }
    host = std::string(text.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    return !host.empty();
}

// ":port" with a port of 0 to 65535 in decimal.
std::optional<unsigned short> portOf(std::string_view rest) {
    // At most five digits after the colon keep port far from unsigned overflow, so the range test
    // after the loop suffices: ":99999" passes here and is refused there.
    if (rest.size() < 2 || rest.size() > 6 || rest.front() != ':') {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char c : rest.substr(1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port > 65535) {
        return std::nullopt;
    }
    return static_cast<unsigned short>(port);
}

} // namespace

std::optional<HostPort> parseHostPort(std::string_view text, unsigned leastPort) {
    HostPort address;
    std::string_view rest;
    if (!splitHost(text, address.host, rest)) {
        return std::nullopt;
    }
    const std::optional<unsigned short> port = portOf(rest);
    if (!port || *port < leastPort) {
        return std::nullopt;
    }
    address.port = *port;
    return address;
}

std::optional<Authority> parseAuthority(std::string_view text) {
    Authority authority;
    std::string_view rest;
    if (!splitHost(text, authority.host, rest)) {
        return std::nullopt;
    }
    if (!rest.empty()) {
        authority.port = portOf(rest);
        if (!authority.port) {
            return std::nullopt;
        }
    }
    return authority;
}

std::string hostPortText(const std::string& host, unsigned short port) {
    // Any colon marks a v6 host: ("fe80::1", 9990) gives "[fe80::1]:9990".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace zarn::host
