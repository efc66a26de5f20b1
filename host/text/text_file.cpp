/*
 * Reads bounded regular files and turns text into lines or quotable messages. On POSIX the file is
 * opened without blocking, judged through fstat on that same descriptor, and only then read, with
 * the limit enforced again while reading. Elsewhere the path is checked through std::filesystem
 * before an ifstream reads it. On any error the returned text is emptied, and textLines and
 * visible serve lines and messages independently.
 */
#include "text/text_file.h"

#include "text/utf8.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarn::host {

namespace {

std::string quoted(const std::string& path) {
    return "\"" + visible(path) + "\"";
}

#if !defined(_WIN32)
std::string kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return "a file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a file";
}
#endif

// Why a file of this kind and size is not what is wanted ("is a FIFO, not a module"), or "".
std::string reason(const std::string& kind, unsigned long long size, unsigned long long limit,
                   const char* what) {
    // Any other kind is named as it is: "a link to nothing" gives "is a link to nothing, not a
    // layout".
    if (kind == "nothing") {
        return "is not there";
    }
    if (kind != "a file") {
        return "is " + kind + ", not " + std::string(what);
    }
    if (size > limit) {
        return "is larger than " + std::to_string(limit) + " bytes, the most " + std::string(what) +
               " may be";
    }
    return "";
}

std::string refusal(const std::string& path, const std::string& kind, unsigned long long size,
                    unsigned long long limit, const char* what) {
    const std::string why = reason(kind, size, limit, what);
    // An empty reason stays empty, so the result turns straight into an Error meaning nothing
    // wrong.
    return why.empty() ? why : quoted(path) + " " + why;
}

} // namespace

std::string kindOfPath(const std::string& path) {
#if !defined(_WIN32)
    struct stat status {};
    // stat follows links; when it fails, lstat tells a dangling link from no entry at all.
    if (stat(path.c_str(), &status) != 0) {
        struct stat link {};
        return lstat(path.c_str(), &link) == 0 ? "a link to nothing" : "nothing";
    }
    return kindOfMode(status.st_mode);
#else
    std::error_code ignored;
    const auto status = std::filesystem::status(path, ignored);
    switch (status.type()) {
    case std::filesystem::file_type::regular:
        return "a file";
    case std::filesystem::file_type::directory:
        return "a folder";
    case std::filesystem::file_type::not_found:
        return "nothing";
    default:
        return "not a file";
    }
#endif
}

Error whyNotAFile(const std::string& path, unsigned long long limit, const char* what) {
    std::error_code unknown;
    const std::string kind = kindOfPath(path);
    // Only a regular file's size is asked for, and a failed query counts as 0, so that file passes
    // the limit.
    const auto size = kind == "a file" ? std::filesystem::file_size(path, unknown) : 0;
    return Error(reason(kind, unknown ? 0 : size, limit, what));
}

Error refusesFile(const std::string& path, unsigned long long limit, const char* what) {
    const Error why = whyNotAFile(path, limit, what);
    return why ? Error(quoted(path) + " " + why.what()) : why;
}

TextFile readTextFile(const std::string& path, unsigned long long limit, const char* what) {
    TextFile file;
#if !defined(_WIN32)
    // Opened without waiting (a FIFO would wait for a writer), then looked at as opened.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all, nor can what is not there: say what it is.
        const std::string kind = kindOfPath(path);
        // A regular file that still would not open leaves the kind with nothing to say, so the
        // message falls back to "cannot read".
        file.error = Error(kind != "a file" ? refusal(path, kind, 0, limit, what)
                                            : "cannot read " + quoted(path));
        return file;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        file.error = Error("cannot read " + quoted(path));
        return file;
    }
    // Judged on the opened descriptor, so a path swapped after open cannot get a folder or FIFO
    // read.
    file.error = Error(refusal(path, kindOfMode(status.st_mode),
                               static_cast<unsigned long long>(status.st_size), limit, what));
    if (file.error) {
        close(fd);
        return file;
    }
    // Read as blocking as any file, and never past the limit, whatever the file became.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            file.error = Error("cannot read " + quoted(path));
            break;
        }
        if (n == 0) {
            break;
        }
        file.text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so the text can grow up to one buffer past the limit before
        // the read stops and is refused.
        if (file.text.size() > limit) {
            file.error = Error(refusal(path, "a file", file.text.size(), limit, what));
            break;
        }
    }
    close(fd);
#else
    file.error = refusesFile(path, limit, what);
    if (!file.error) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || in.bad()) {
            file.error = Error("cannot read " + quoted(path));
        }
        file.text = text.str();
        // It may have grown since it was looked at.
        if (!file.error && file.text.size() > limit) {
            file.error = Error(refusal(path, "a file", file.text.size(), limit, what));
        }
    }
#endif
    // No partial text leaves with an error.
    if (file.error) {
        file.text.clear();
    }
    return file;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // "/a" gives "" because its only slash is at 0; "a/b/" gives "a/b".
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> textLines(std::string_view text) {
    // Only a byte order mark at the very start is dropped; one elsewhere stays in its line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\n' && c != '\r') {
            continue;
        }
        lines.emplace_back(text.substr(start, at - start));
        // CR then LF is stepped over as one ending; a CR alone still ends a line.
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            ++at;
        }
        start = at + 1;
    }
    // A final line ending adds no empty line, and empty text gives no lines; "a\n\nb" still gives
    // an empty middle line.
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

std::string visible(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (isControl(text[at])) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
            ++at;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        // A whole UTF-8 sequence, or a byte that begins none.
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        const std::string_view sequence = text.substr(at, length);
        // A cut-off or invalid sequence escapes only its lead byte and moves on by one, so the
        // bytes after it are judged afresh.
        if (length == 1 || sequence.size() < length || !isUtf8(sequence)) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
            ++at;
            continue;
        }
        // Decoding EF BB BF: 0xEF & 0x0F = 0xF, then 0xF << 6 | 0x3B = 0x3FB, then 0x3FB << 6 |
        // 0x3F = 0xFEFF.
        unsigned point = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t i = 1; i < length; ++i) {
            point = point << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
        }
        const bool hidden = (point >= 0x80 && point <= 0xA0) || point == 0xAD ||
                            (point >= 0x200B && point <= 0x200F) ||
                            (point >= 0x2028 && point <= 0x202E) ||
                            (point >= 0x2060 && point <= 0x2064) || point == 0xFEFF;
        if (hidden) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%04X}", point);
            out += escape;
        } else {
            out += sequence;
        }
        at += length;
    }
    return out;
}

} // namespace zarn::host
