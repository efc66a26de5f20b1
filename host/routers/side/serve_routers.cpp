/*
 * Turns router-side command-line arguments into specs and opens one listening server per spec.
 * parseRouterSide splits out the device, an optional address and the port, and accepts only a
 * numeric address and a non-negative device. serveRouters checks each device against the studio,
 * builds a Videohub or SW-P-08 server for it and prints where it listens, stopping at the first
 * error.
 */
#include "routers/side/serve_routers.h"

#include "routers/side/swp08_server.h"
#include "routers/side/videohub_server.h"
#include "text/address.h"
#include "text/tokens.h"

namespace zarn::host {

namespace net = boost::asio;

std::optional<RouterSideSpec> parseRouterSide(const std::string& protocol, const std::string& text,
                                              std::string& error) {
    // The message is set first so that every failing return below leaves it set; it is cleared
    // only once the spec is good.
    error = "--" + protocol + " wants DEVICE:PORT or DEVICE@ADDRESS:PORT, not \"" + text + "\"";
    // DEVICE@ADDRESS:PORT, or DEVICE:PORT on the loopback.
    const std::size_t at = text.find('@');
    const std::size_t colon = text.find(':');
    const std::string device = text.substr(0, at != std::string::npos ? at : colon);
    const std::optional<HostPort> where = parseHostPort(
        at != std::string::npos ? text.substr(at + 1)
                                : "127.0.0.1" + text.substr(std::min(colon, text.size())),
        0);
    const std::optional<int> number = parseInt(device);
    boost::system::error_code bad;
    if (where) {
        // make_address takes only numeric IPv4 or IPv6 text, so a host name is refused here.
        net::ip::make_address(where->host, bad);
    }
    if (!where || !number || *number < 0 || bad) {
        return std::nullopt;
    }
    error.clear();
    RouterSideSpec spec;
    spec.protocol = protocol;
    spec.device = *number;
    spec.host = where->host;
    spec.port = where->port;
    return spec;
}

Error serveRouters(net::io_context& io, Studio& studio, const std::vector<RouterSideSpec>& specs,
                   std::vector<std::unique_ptr<RouterServer>>& servers, std::ostream& out,
                   const std::string& program) {
    for (const RouterSideSpec& spec : specs) {
        if (!studio.routers().defined(spec.device)) {
            return Error("the studio has no router " + std::to_string(spec.device) + " to serve");
        }
        const net::ip::tcp::endpoint at(net::ip::make_address(spec.host), spec.port);
        try {
            if (spec.protocol == "videohub") {
                servers.push_back(std::make_unique<VideohubServer>(io, studio, spec.device, at));
            } else {
                servers.push_back(std::make_unique<Swp08Server>(io, studio, spec.device, at));
            }
        } catch (const boost::system::system_error& failure) {
            // A system_error thrown while building a server becomes the returned Error; servers
            // built for earlier specs stay in `servers`.
            return Error("cannot listen on " + hostPortText(spec.host, spec.port) + " for router " +
                         std::to_string(spec.device) + ": " + failure.code().message());
        }
        // The server's own port() is printed, not the spec's, so a spec with port 0 does not print
        // 0.
        out << program << ": router " << spec.device << " (" << studio.routers().name(spec.device)
            << ") is served over " << spec.protocol << " at "
            << hostPortText(spec.host, servers.back()->port()) << std::endl;
    }
    return {};
}

} // namespace zarn::host
