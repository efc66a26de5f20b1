// The tokens of a served studio survive a restart: made up once, read back after.
#include "state/kept_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

using namespace zarn::host;

namespace {

TEST(KeptTokens, AreTheFirstOnesMadeUpEveryTimeAfter) {
    std::string folder = testing::TempDir() + "zarn_tokens.XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/studio.sqlite3";
    const auto start = [&](std::string server, std::map<std::string, std::string> positions) {
        StateFile file;
        EXPECT_EQ(file.open(path, [](const std::string&) {}), Error());
        EXPECT_EQ(keepTokens(file, server, positions), Error());
        positions[""] = server;
        return positions;
    };
    using Tokens = std::map<std::string, std::string>;
    EXPECT_EQ(start("first", {{"GALLERY 1", "g1"}}), (Tokens{{"", "first"}, {"GALLERY 1", "g1"}}));
    // Started again with other made-up tokens, and a position more: the kept ones win.
    EXPECT_EQ(start("second", {{"GALLERY 1", "other"}, {"MCR", "m"}}),
              (Tokens{{"", "first"}, {"GALLERY 1", "g1"}, {"MCR", "m"}}));
    // Where none is wanted (the loopback), none is given.
    EXPECT_EQ(start("", {{"MCR", ""}}), (Tokens{{"", ""}, {"MCR", ""}}));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
