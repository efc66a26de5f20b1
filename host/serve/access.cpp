/*
 * Decides whether a request may be served: refusal checks the Host header first, then any Origin,
 * then the query's token and position, and gives the first reason found or "" when none applies.
 * The constructor normalises each admitted origin once, lower case and without trailing slashes,
 * and keeps its authority so that a proxy's forwarded Host matches by plain string comparison.
 * namesThisServer accepts only localhost or a literal IP address, and only on the listening port.
 * Nothing changes after construction, so every check reads just the rules and the listening
 * address.
 */
#include "serve/access.h"

#include "serve/request_target.h"
#include "studio/positions.h"
#include "text/address.h"

#include <algorithm>
#include <cctype>

namespace zarn::host {

namespace net = boost::asio;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast through unsigned char keeps std::tolower defined for bytes with the high bit
        // set.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The authority of "scheme://authority", with the scheme; false for anything else.
bool splitOrigin(std::string_view origin, std::string& scheme, std::string_view& authority) {
    const std::size_t colon = origin.find("://");
    // A colon at 0 refuses "://host", which has no scheme.
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    scheme = lower(origin.substr(0, colon));
    authority = origin.substr(colon + 3);
    return !authority.empty() && authority.find('/') == std::string_view::npos;
}

std::string withoutSlash(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

bool needsToken(const net::ip::address& address) {
    return !address.is_loopback();
}

Access::Access(net::ip::address address, unsigned short port, Rules rules)
    : address_(std::move(address)), port_(port), token_(std::move(rules.token)),
      positions_(std::move(rules.positions)) {
    for (const std::string& origin : rules.origins) {
        // Normalised here the same way admitted() normalises the page's origin, so the two compare
        // as plain strings.
        const std::string admitted = withoutSlash(lower(origin));
        origins_.push_back(admitted);
        std::string scheme;
        std::string_view authority;
        // An origin that does not split, such as "null", is still kept in origins_ but adds no
        // proxy Host.
        if (splitOrigin(admitted, scheme, authority)) {
            proxyAuthorities_.emplace_back(authority);
        }
    }
}

bool Access::namesThisServer(std::string_view authority, unsigned short defaultPort) const {
    const std::optional<Authority> named = parseAuthority(authority);
    // Without a port the default applies: with defaultPort 80, "localhost" matches only a server
    // listening on port 80.
    if (!named || named->port.value_or(defaultPort) != port_) {
        return false;
    }
    const std::string host = lower(named->host);
    if (host == "localhost") {
        return true;
    }
    boost::system::error_code notAnAddress;
    const net::ip::address address = net::ip::make_address(host, notAnAddress);
    if (notAnAddress) {
        return false; // a name that is not ours: what a rebinding attack sends
    }
    // On a server bound to every interface any literal address passes, because a DNS name was
    // already turned away above.
    return address.is_loopback() || address == address_ || address_.is_unspecified();
}

bool Access::admitted(std::string_view origin) const {
    const std::string given = withoutSlash(lower(origin));
    return std::find(origins_.begin(), origins_.end(), given) != origins_.end();
}

std::string Access::queryRefusal(std::string_view targetText, bool socket) const {
    const std::optional<RequestTarget> target = readRequestTarget(targetText);
    if (!target) {
        return "its target is no URL path and query";
    }
    // The tokens that admit this request: a position's own for its socket; otherwise the
    // server's, and for a request that is no socket any position's.
    std::vector<std::string> tokens;
    const auto add = [&tokens](const std::string& token) {
        // Empty tokens are skipped, so a position without a token of its own never lets a
        // "?token=" with an empty value through.
        if (!token.empty()) {
            tokens.push_back(token);
        }
    };
    const std::string* position = target->parameter("position");
    if (socket) {
        if (position == nullptr) {
            return "a socket names its operator position (/ws?position=NAME)";
        }
        if (const Error bad = refusesPositionName(*position)) {
            return bad.what();
        }
        const auto admitted = positions_.find(*position);
        // With no positions listed, any name that refusesPositionName accepts passes; otherwise
        // the name must be one of the map's keys.
        if (!positions_.empty() && admitted == positions_.end()) {
            return "position \"" + *position + "\" is not one this server admits";
        }
        // A position's own token replaces the server's for its socket rather than adding to it.
        if (admitted != positions_.end() && !admitted->second.empty()) {
            add(admitted->second);
        } else {
            add(token_);
        }
    } else {
        add(token_);
        for (const auto& [name, own] : positions_) {
            add(own);
        }
    }
    const std::string* token = target->parameter("token");
    // When no token is wanted at all, every request passes; otherwise the query's token must equal
    // one of them exactly.
    if (tokens.empty() ||
        (token != nullptr && std::find(tokens.begin(), tokens.end(), *token) != tokens.end())) {
        return "";
    }
    return "it lacks the token";
}

std::string Access::refusal(std::string_view host, std::optional<std::string_view> origin,
                            std::string_view target, bool socket) const {
    const std::string proxied = lower(host);
    // The Host is lowered to match proxyAuthorities_, which the constructor lowered.
    const bool proxy = std::find(proxyAuthorities_.begin(), proxyAuthorities_.end(), proxied) !=
                       proxyAuthorities_.end();
    if (!proxy && !namesThisServer(host, 80)) {
        return "its Host \"" + std::string(host.substr(0, 200)) +
               "\" names no address of this server";
    }
    if (origin && !admitted(*origin)) {
        std::string scheme;
        std::string_view authority;
        if (!splitOrigin(*origin, scheme, authority) || scheme != "http" ||
            !namesThisServer(authority, 80)) {
            return "its origin \"" + std::string(origin->substr(0, 200)) +
                   "\" is not this server's page";
        }
    }
    // Host and Origin are checked before the query, so a refused Host is reported even when the
    // token is also wrong.
    return queryRefusal(target, socket);
}

} // namespace zarn::host
