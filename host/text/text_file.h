// The files the host reads (scenarios, layouts, modules), read only as what they claim to
// be: a regular file of a bounded size. A folder, a FIFO, a device or a socket is refused
// with its kind, before anything is read or opened for real (a FIFO would block, a device
// could be read for ever). Text is cut into lines however the file ends them.
#pragma once

#include "text/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarn::host {

// What a path names: "a file", "a folder", "a FIFO", "a device", "a socket", "a link to
// nothing", or "nothing" when there is nothing there.
std::string kindOfPath(const std::string& path);

// Why the file at `path` cannot be read as a regular file of at most `limit` bytes: "is a
// FIFO, not a scenario", "is not there", "is larger than ..." (`what` names the kind of
// file wanted), or no Error when it can. refusesFile puts the quoted
// path in front of it.
Error whyNotAFile(const std::string& path, unsigned long long limit, const char* what);
Error refusesFile(const std::string& path, unsigned long long limit, const char* what);

struct TextFile {
    std::string text;
    Error error; // why it could not be read: the text is then empty
};

// The whole regular file at `path` of at most `limit` bytes, checked as refusesFile does
// on the file it opened (so that nothing swapped in between is read).
TextFile readTextFile(const std::string& path, unsigned long long limit, const char* what);

// The folder of the file at `path`, as written: "a/b/c.txt" gives "a/b", "c.txt" gives ".".
// Both / and \ end a folder.
std::string folderOf(const std::string& path);

// The lines of `text`: LF, CRLF and a CR alone each end a line; a UTF-8 byte order mark at
// the start is passed over. "a\r\nb\rc\n" gives {"a", "b", "c"}.
std::vector<std::string> textLines(std::string_view text);

// `text` as an error message may quote it: control characters as \xNN, and what does not
// show on a terminal (a byte order mark, no-break and zero-width spaces, C1 controls,
// bytes that are no UTF-8) as \u{FEFF} or \xNN. visible("\xEF\xBB\xBFroute") gives
// "\u{FEFF}route".
std::string visible(std::string_view text);

} // namespace zarn::host
