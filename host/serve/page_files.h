// The browser panel's files, built into zarn-host from host/serve/page/ when it is built:
// index.html at "/", and everything it loads (its ES modules, its styles) under "/page/".
// Nothing is read from the disk while serving.
#pragma once

#include <string_view>
#include <vector>

namespace zarn::host {

struct PageFile {
    std::string_view path; // "/", "/page/main.mjs"
    std::string_view type; // the Content-Type it is served with
    std::string_view body;
};

// Every file of the page, in no particular order.
const std::vector<PageFile>& pageFiles();

} // namespace zarn::host
