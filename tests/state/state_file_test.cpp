// The state file on its own: what it does with a file that is not a good database of
// this program, with a second opener, a file it cannot write, and its backups.
#include "state/state_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace zarn::host;

namespace {

// A folder of its own for each test, removed after it.
class StateFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = testing::TempDir() + "zarn_state.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        path_ = folder_ + "/studio.sqlite3";
    }
    void TearDown() override {
        chmod(path_.c_str(), 0600);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Opens path_; gives the error, and keeps the notes.
    Error open(StateFile& file) {
        return file.open(path_, [this](const std::string& note) { notes_.push_back(note); });
    }
    // A name kept in the file, read back; "" for none.
    static std::string nameOf(StateFile& file) {
        Error error;
        StateFile::Statement read = file.prepare("SELECT name FROM names", error);
        EXPECT_FALSE(error) << error;
        return read.step(error) ? read.text(0) : std::string();
    }
    static void keepName(StateFile& file, const std::string& name) {
        Error error;
        StateFile::Statement write =
            file.prepare("INSERT OR REPLACE INTO names VALUES (1, 'source', 1, ?1)", error);
        ASSERT_FALSE(error) << error;
        ASSERT_EQ(write.bind(1, name).run(), Error());
    }
    std::string notes() const {
        std::string all;
        for (const std::string& note : notes_) {
            all += note + "\n";
        }
        return all;
    }

    std::string folder_;
    std::string path_;
    std::vector<std::string> notes_;
};

TEST_F(StateFileTest, StartsAtTheSchemaThisProgramWritesAndKeepsWhatItIsGiven) {
    {
        StateFile file;
        ASSERT_EQ(open(file), Error());
        keepName(file, "CAM 1");
    }
    StateFile again;
    ASSERT_EQ(open(again), Error());
    EXPECT_EQ(nameOf(again), "CAM 1");
    Error error;
    StateFile::Statement version = again.prepare("PRAGMA user_version", error);
    ASSERT_TRUE(version.step(error));
    EXPECT_EQ(version.integer(0), StateFile::schemaVersion());
    EXPECT_EQ(notes(), "");
}

TEST_F(StateFileTest, RefusesASecondOpenerNamingTheProcessThatHoldsIt) {
    StateFile first;
    ASSERT_EQ(open(first), Error());
    StateFile second;
    const Error refused = open(second);
    EXPECT_EQ(refused.what(), "the state file " + path_ + " is in use by process " +
                                  std::to_string(getpid()) +
                                  ": one zarn-host at a time keeps a state file");
}

TEST_F(StateFileTest, RefusesAFileItCannotWrite) {
    {
        StateFile file;
        ASSERT_EQ(open(file), Error());
    }
    chmod(path_.c_str(), 0444);
    // Root writes any file: then the file is opened as nobody, who may use the folder and the
    // lock beside the file, but not write the file.
    const bool root = geteuid() == 0;
    if (root) {
        chmod(folder_.c_str(), 0777);
        chmod((path_ + "-lock").c_str(), 0666);
        ASSERT_EQ(seteuid(65534), 0);
        if (access(folder_.c_str(), W_OK | X_OK) != 0) {
            ASSERT_EQ(seteuid(0), 0);
            GTEST_SKIP() << "nobody cannot reach " << folder_;
        }
    }
    StateFile file;
    const Error refused = open(file);
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(refused.what(), "the state file " + path_ + " cannot be written");
}

// A file that is not a good database of this program: moved aside, and the newest good
// backup (or nothing) takes its place.
struct BadFile {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    const char* why;
};

void overwrite(const std::string& path, long at, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file << bytes;
}

const BadFile badFiles[] = {
    {"not a database",
     [](const std::string& path) { overwrite(path, 0, "this is not an SQLite file at all"); },
     "cannot be read (file is not a database)"},
    {"its header overwritten",
     [](const std::string& path) { overwrite(path, 0, std::string(100, '\xA5')); },
     "cannot be read (file is not a database)"},
    {"a newer schema",
     [](const std::string& path) {
         StateFile file;
         ASSERT_EQ(file.open(path, [](const std::string&) {}), Error());
         ASSERT_EQ(file.execute("PRAGMA user_version = 99"), Error());
     },
     "was written by a newer zarn-host (schema 99"},
    {"its pages overwritten",
     [](const std::string& path) {
         // The head of every page but the first: no table can be read.
         for (long page = 1; page < 16; ++page) {
             overwrite(path, page * 4096, std::string(16, 'Z'));
         }
     },
     "fails its check (*** in database main ***; "},
};

class BadStateFile : public StateFileTest, public testing::WithParamInterface<BadFile> {};

TEST_P(BadStateFile, IsMovedAsideForItsNewestGoodBackup) {
    {
        StateFile file;
        ASSERT_EQ(open(file), Error());
        keepName(file, "backed up");
        ASSERT_EQ(file.backup(), Error());
        keepName(file, "not backed up");
        ASSERT_EQ(file.execute("PRAGMA wal_checkpoint(TRUNCATE)"), Error());
    }
    GetParam().spoil(path_);
    StateFile file;
    ASSERT_EQ(open(file), Error()) << notes();
    EXPECT_EQ(nameOf(file), "backed up") << notes();
    EXPECT_NE(notes().find("the state file " + path_ + " " + GetParam().why), std::string::npos)
        << notes();
    EXPECT_NE(notes().find("moved aside to " + path_ + ".bad-"), std::string::npos) << notes();
    EXPECT_NE(notes().find("starts from its backup " + path_ + ".backup-1"), std::string::npos)
        << notes();
}

INSTANTIATE_TEST_SUITE_P(Table, BadStateFile, testing::ValuesIn(badFiles));

} // namespace
