/*
 * Sends and receives single packets on a packet socket, optionally carrying one file descriptor as
 * SCM_RIGHTS ancillary data, and renders raw bytes as escaped text for reports.
 */
#include "check/test_channel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/uio.h>
#endif

namespace zarn::host {

#if !defined(_WIN32)

// The whole packet goes as one iovec, and true means sendmsg reported every byte. EINTR is
// retried, while a partial send or any other error gives false. MSG_NOSIGNAL makes a closed peer
// return an error instead of raising SIGPIPE.
bool sendPacket(int fd, const std::string& packet, int handed) {
    iovec part{const_cast<char*>(packet.data()), packet.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Sized and aligned for exactly one int descriptor; it is attached only when `handed` is not
    // negative, otherwise msg_control stays null.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (handed >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &handed, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return sent == static_cast<ssize_t>(packet.size());
    }
}

// Reads at most maxPacket bytes, and MSG_CMSG_CLOEXEC marks any received descriptor close-on-exec.
// A result of 0 (peer closed) or an error other than EINTR gives nullopt.
std::optional<std::string> receivePacket(int fd, int* handed) {
    char buffer[maxPacket];
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (handed != nullptr) {
        *handed = -1;
    }
    ssize_t received = 0;
    do {
        received = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        return std::nullopt;
    }
    // Only the first SCM_RIGHTS descriptor is reported; `*handed` was set to -1 above so that
    // "none" reads as -1 on every path.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
            if (handed != nullptr && *handed < 0) {
                *handed = fd;
            }
        }
    }
    return std::string(buffer, static_cast<std::size_t>(received));
}

#endif

// Backslash and quote are escaped too, so the text can sit inside quotes unambiguously. For
// example "a\nb" becomes a\x0Ab. Input longer than 80 bytes shows its first 80 followed by "...".
std::string shownBytes(const std::string& bytes) {
    std::string shown;
    for (const char c : bytes.substr(0, 80)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '"') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return bytes.size() > 80 ? shown + "..." : shown;
}

} // namespace zarn::host
