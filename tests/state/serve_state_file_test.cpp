// zarn-host serve and troubles of its state file: a write-ahead log cut inside its last
// frame, a second serve on the same file, and a disk that fills (RLIMIT_FSIZE). Each time
// the host's answer, and nothing a page was told of is lost.
#include "../state/served_state.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace served;

using ServeStateFile = StateFolder;

// The answers of SQLite's own check of the database at `path`, joined.
std::string integrityOf(const std::string& path) {
    sqlite3* database = nullptr;
    std::string said;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            database, "PRAGMA integrity_check",
            [](void* to, int, char** values, char**) {
                *static_cast<std::string*>(to) += values[0] != nullptr ? values[0] : "";
                return 0;
            },
            &said, nullptr);
    } else {
        said = sqlite3_errmsg(database);
    }
    sqlite3_close_v2(database);
    return said;
}

// How many lines of `text` hold `part`.
int linesWith(const std::string& text, const std::string& part) {
    int lines = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
        ++lines;
    }
    return lines;
}

// A write-ahead log of WAL frames, each a 24-byte head and a page, after a 32-byte head
// that gives the page size.
std::uint32_t walPageSize(const std::string& wal) {
    std::ifstream file(wal, std::ios::binary);
    unsigned char head[12] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    return std::uint32_t(head[8]) << 24 | std::uint32_t(head[9]) << 16 |
           std::uint32_t(head[10]) << 8 | head[11];
}

// Killed after five names, each its own commit, the log is cut inside its last frame, as a
// disk that lost the end of a write leaves it: serve starts on it as it is, and has the
// four names whose frames are whole.
TEST_F(ServeStateFile, StartsOnALogCutInsideItsLastFrameWithWhatItsWholeFramesHold) {
    {
        Serve serve(scenario(), state());
        Page page(serve.port());
        for (int destination = 1; destination <= 5; ++destination) {
            const std::string name = "T" + std::to_string(destination);
            page.send(nameDestination(destination, name));
            ASSERT_TRUE(page.hears(R"("name":")" + name + R"(")")) << serve.output();
        }
        serve.kill();
    }
    const std::string wal = state() + "-wal";
    const std::uintmax_t size = std::filesystem::file_size(wal);
    const std::uint32_t pageSize = walPageSize(wal);
    ASSERT_GE(pageSize, 512u);
    ASSERT_EQ((size - 32) % (24 + pageSize), 0u) << "a log of whole frames";
    ASSERT_GT(size, 32u + 5 * (24 + pageSize)) << "the names are in the log";
    std::filesystem::resize_file(wal, size - pageSize / 2);

    Serve again(scenario(), state());
    Page page(again.port());
    const std::map<int, std::string> whole = {{1, "T1"}, {2, "T2"}, {3, "T3"}, {4, "T4"}};
    EXPECT_EQ(page.view().destinationNames, whole) << page.state();
    EXPECT_EQ(again.output().find("moved aside"), std::string::npos) << again.output();
    EXPECT_EQ(again.process().stop(SIGTERM), 0) << again.output();
    EXPECT_EQ(integrityOf(state()), "ok");
}

// A second serve on the file is refused at once, naming the file as it was given and the
// process that holds it; the first goes on, and keeps what its page was told.
TEST_F(ServeStateFile, RefusesASecondServeNamingTheFileAndItsHolder) {
    const std::string given = folder_ + "/./studio.sqlite3"; // the same file, said otherwise
    {
        Serve first(scenario(), state());
        Page page(first.port());
        page.send(nameDestination(1, "KEPT"));
        ASSERT_TRUE(page.hears(R"("name":"KEPT")")) << first.output();
        Process second({ZARN_HOST_PATH, "serve", "--quiet", "--state", given, "--listen",
                        "127.0.0.1:0", scenario()});
        EXPECT_EQ(second.wait(), 2) << second.output();
        EXPECT_NE(second.output().find("zarn-host serve: the state file " + given +
                                       " is in use by process " +
                                       std::to_string(first.process().pid())),
                  std::string::npos)
            << second.output();
        page.send(nameDestination(2, "AFTER"));
        ASSERT_TRUE(page.hears(R"("name":"AFTER")")) << first.output();
        first.kill();
    }
    Serve again(scenario(), state());
    Page page(again.port());
    const std::map<int, std::string> told = {{1, "KEPT"}, {2, "AFTER"}};
    EXPECT_EQ(page.view().destinationNames, told) << page.state();
}

// A disk that fills: serve may write no file past 128 KiB (its log starts near 53 KiB), a
// first name fits, and a burst of 400 names of 250 bytes cannot. The pages hear nothing
// that could not be written (not the pong that follows the names, not a new page's state),
// the transcript says so once, and serve goes on holding the changes: killed, or let write
// again (and then the pages hear them all).
struct FullDisk {
    const char* name;
    bool writableAgain;
};

void PrintTo(const FullDisk& disk, std::ostream* out) {
    *out << disk.name;
}

const FullDisk fullDisks[] = {{"killed_while_full", false}, {"written_again", true}};

class ServeStateFull : public StateFolder, public testing::WithParamInterface<FullDisk> {};

// Lets the process write files as large as its hard limit allows.
bool liftFileSizeLimit(pid_t process) {
    rlimit limit{};
    if (prlimit(process, RLIMIT_FSIZE, nullptr, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return prlimit(process, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

TEST_P(ServeStateFull, TellsThePagesOnlyWhatIsWritten) {
    constexpr int names = 400;
    constexpr rlim_t fileSize = 128 * 1024;
    writeScenario("router 1 \"Hub\" size " + std::to_string(names) + " 8\n");
    RouterView told;
    {
        Serve serve(scenario(), state(), fileSize);
        Page page(serve.port());
        page.send(nameDestination(1, "FIRST"));
        ASSERT_TRUE(page.hears(R"("name":"FIRST")")) << serve.output();
        for (int destination = 2; destination <= names; ++destination) {
            page.send(nameDestination(destination, "D" + std::to_string(destination) + " " +
                                                       std::string(240, 'x')));
        }
        page.send(R"({"type":"ping","id":7})");
        const std::optional<std::string> full = serve.process().lineWith("cannot be written");
        ASSERT_TRUE(full) << serve.output();
        EXPECT_NE(full->find("the state file " + state() + " cannot be written: "),
                  std::string::npos)
            << *full;
        EXPECT_NE(full->find("changes are held from the pages until it can be"), std::string::npos)
            << *full;
        // A page that comes now is not given its state either: it would hold them.
        Page late(serve.port(), "GALLERY", false);
        // What the retries (every second) bring: nothing, not the pong.
        EXPECT_FALSE(page.hearsBeforeQuiet(R"("type":"pong")", 2500ms)) << serve.output();
        EXPECT_LT(page.view().destinationNames.size(), std::size_t(names));
        EXPECT_FALSE(late.hearsBeforeQuiet(R"("type":"state")", 100ms))
            << late.view().destinationNames.size();
        ASSERT_TRUE(serve.process().running()) << serve.output();
        if (GetParam().writableAgain) {
            ASSERT_TRUE(liftFileSizeLimit(serve.process().pid()));
            EXPECT_TRUE(
                serve.process().lineWith("the state file " + state() + " can be written again"))
                << serve.output();
            EXPECT_TRUE(page.hears(R"({"type":"pong","id":7})")) << serve.output();
            EXPECT_EQ(page.view().destinationNames.size(), std::size_t(names));
            EXPECT_TRUE(late.hears(R"({"type":"state")")) << serve.output();
            EXPECT_EQ(late.view().destinationNames.size(), std::size_t(names));
        }
        told = page.view();
        const std::string output = serve.output();
        EXPECT_EQ(linesWith(output, "cannot be written"), 1) << output;

        serve.kill();
    }
    Serve again(scenario(), state());
    Page page(again.port());
    EXPECT_EQ(again.output().find("moved aside"), std::string::npos) << again.output();
    for (const auto& [destination, name] : told.destinationNames) {
        const auto kept = page.view().destinationNames.find(destination);
        ASSERT_NE(kept, page.view().destinationNames.end()) << "destination " << destination;
        EXPECT_EQ(kept->second, name) << "destination " << destination;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ServeStateFull, testing::ValuesIn(fullDisks),
                         [](const testing::TestParamInfo<FullDisk>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
