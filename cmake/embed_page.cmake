# Writes OUTPUT, a C++ file that defines zarn::host::pageFiles(), from the files of the
# folder ROOT: index.html served at "/", every other file at "/page/<its name>".
#   cmake -DROOT=<folder> -DOUTPUT=<file.cpp> -P embed_page.cmake
file(GLOB files RELATIVE ${ROOT} ${ROOT}/*.html ${ROOT}/*.mjs ${ROOT}/*.css)
list(SORT files)
set(delimiter "zarn_page")
set(entries "")
foreach(name IN LISTS files)
    file(READ ${ROOT}/${name} body)
    string(FIND "${body}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${name} holds )${delimiter}\", which ends the raw string it goes in")
    endif()
    if(name STREQUAL "index.html")
        set(path "/")
    else()
        set(path "/page/${name}")
    endif()
    if(name MATCHES "\\.html$")
        set(type "text/html; charset=utf-8")
    elseif(name MATCHES "\\.mjs$")
        set(type "text/javascript; charset=utf-8")
    else()
        set(type "text/css; charset=utf-8")
    endif()
    string(APPEND entries
           "        {\"${path}\", \"${type}\",\n         R\"${delimiter}(${body})${delimiter}\"},\n")
endforeach()
set(text "// Written when zarn-host is built, from host/serve/page/: the browser panel's files.
#include \"serve/page_files.h\"

namespace zarn::host {

const std::vector<PageFile>& pageFiles() {
    static const std::vector<PageFile> files = {
${entries}    };
    return files;
}

} // namespace zarn::host
")
# Written only when it changes, so that nothing is rebuilt for nothing.
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} before)
endif()
if(NOT "${before}" STREQUAL "${text}")
    file(WRITE ${OUTPUT} "${text}")
endif()
