#include "serve/request_target.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url_view.hpp>
// Boost.URL's definitions, compiled here: this is the program's one user of the library.
#include <boost/url/src.hpp>

namespace zarn::host {

std::optional<RequestTarget> readRequestTarget(std::string_view target) {
    const auto parsed = boost::urls::parse_origin_form(target);
    if (!parsed) {
        return std::nullopt;
    }
    RequestTarget read;
    read.path = std::string(parsed->encoded_path());
    for (const auto& parameter : parsed->params()) {
        read.parameters.emplace(parameter.key, parameter.value); // the first one stands
    }
    return read;
}

std::string requestTarget(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& parameters) {
    // Each key and value with everything but the unreserved characters percent-encoded: a
    // "+" too, which the reader takes for a blank.
    std::string target = path;
    char separator = '?';
    for (const auto& [key, value] : parameters) {
        target += separator + boost::urls::encode(key, boost::urls::unreserved_chars) + "=" +
                  boost::urls::encode(value, boost::urls::unreserved_chars);
        separator = '&';
    }
    return target;
}

} // namespace zarn::host
