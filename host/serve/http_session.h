// One HTTP connection of the web server (web_server.h): the page and its files, the
// session as a scenario, or the way into a page's WebSocket (web_session.h), each request
// held first to who may connect (access.h). Runs on the server's thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace zarn::host {

class WebServer;

// Serves the requests that come on `socket` until it closes; the connection keeps itself
// alive for as long as it is served. `server` outlives it.
void serveHttp(boost::asio::ip::tcp::socket&& socket, WebServer& server);

} // namespace zarn::host
