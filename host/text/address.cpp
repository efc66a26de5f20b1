#include "text/address.h"

namespace zarn::host {

std::optional<HostPort> parseHostPort(std::string_view text, unsigned leastPort) {
    HostPort address;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) {
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0 ||
            text.find(':', colon + 1) != std::string_view::npos) {
            return std::nullopt; // no port, no host, or a v6 address without brackets
        }
        address.host = std::string(text.substr(0, colon));
        rest = text.substr(colon);
    }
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
    if (port < leastPort || port > 65535) {
        return std::nullopt;
    }
    address.port = static_cast<unsigned short>(port);
    return address;
}

std::string hostPortText(const std::string& host, unsigned short port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace zarn::host
