// The one reader of addresses: every form a link, a router side, --listen and a Host
// header take, and what it refuses.
#include "text/address.h"

#include <gtest/gtest.h>

using namespace zarn::host;

namespace {

TEST(Addresses, ReadHostAndPortInEveryForm) {
    struct Case {
        const char* text;
        unsigned leastPort;
        const char* host; // nullptr: refused
        unsigned short port;
    };
    const Case cases[] = {
        {"10.0.0.5:9990", 1, "10.0.0.5", 9990},
        {"router.example:2008", 1, "router.example", 2008},
        {"[::1]:9990", 1, "::1", 9990},
        {"[fe80::1%eth0]:1", 1, "fe80::1%eth0", 1},
        {"127.0.0.1:65535", 1, "127.0.0.1", 65535},
        {"127.0.0.1:0", 0, "127.0.0.1", 0},
        {"127.0.0.1:0", 1, nullptr, 0},
        {"127.0.0.1:65536", 0, nullptr, 0},
        {"::1:9990", 1, nullptr, 0}, // a v6 address wants its brackets
        {"[::1]", 1, nullptr, 0},
        {"[::1]9990", 1, nullptr, 0},
        {"[::1:9990", 1, nullptr, 0},
        {"[]:9990", 1, nullptr, 0},
        {":9990", 1, nullptr, 0},
        {"host", 1, nullptr, 0},
        {"host:", 1, nullptr, 0},
        {"host:+1", 1, nullptr, 0},
        {"host:1x", 1, nullptr, 0},
        {"host:1234567", 1, nullptr, 0},
        {"", 1, nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::optional<HostPort> read = parseHostPort(c.text, c.leastPort);
        if (c.host == nullptr) {
            EXPECT_FALSE(read) << c.text;
            continue;
        }
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->host, c.host) << c.text;
        EXPECT_EQ(read->port, c.port) << c.text;
        // Written back, it reads the same.
        const std::optional<HostPort> again =
            parseHostPort(hostPortText(read->host, read->port), c.leastPort);
        ASSERT_TRUE(again) << c.text;
        EXPECT_EQ(again->host, read->host);
    }
}

// A Host header's or an origin's authority: the port may be left out.
TEST(Addresses, ReadAnAuthorityWithOrWithoutItsPort) {
    struct Case {
        const char* text;
        const char* host; // nullptr: refused
        int port;         // -1: none given
    };
    const Case cases[] = {
        {"localhost:8080", "localhost", 8080},
        {"localhost", "localhost", -1},
        {"[::1]", "::1", -1},
        {"[::1]:0", "::1", 0},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"127.0.0.1:65536", nullptr, 0},
        {"::1", nullptr, 0},
        {"evil.example:80:80", nullptr, 0},
        {"host:", nullptr, 0},
        {"[::1]x", nullptr, 0},
        {"[]", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::optional<Authority> read = parseAuthority(c.text);
        if (c.host == nullptr) {
            EXPECT_FALSE(read) << c.text;
            continue;
        }
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->host, c.host) << c.text;
        EXPECT_EQ(read->port ? int{*read->port} : -1, c.port) << c.text;
    }
}

} // namespace
