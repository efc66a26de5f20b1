// The target of an HTTP request ("/ws?position=GALLERY%201&token=..."): its path and its
// query's parameters, percent-decoded ("+" read as a blank, as forms send it). Read with
// Boost.URL; a target that is no origin-form URL (a bad percent escape, say) is none.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::host {

struct RequestTarget {
    std::string path;
    // The first value of each parameter; a parameter without "=" has the empty value.
    std::map<std::string, std::string> parameters;

    // The parameter's value; null when the query does not hold it.
    const std::string* parameter(const std::string& key) const {
        const auto found = parameters.find(key);
        return found != parameters.end() ? &found->second : nullptr;
    }
};

// The target read; nothing when it is no origin-form target.
std::optional<RequestTarget> readRequestTarget(std::string_view target);

// The target of `path` (given as it goes on the wire) with these parameters, in order,
// each key and value percent-encoded: requestTarget("/", {{"position", "GALLERY 1"}})
// gives "/?position=GALLERY%201".
std::string requestTarget(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& parameters);

} // namespace zarn::host
