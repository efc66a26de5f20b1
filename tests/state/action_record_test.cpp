// The record of who did what: written at a flush, searched by destination, holder and time
// (newest first), and kept within its span and size.
#include "state/action_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace zarn::host;

namespace {

// Each test gets a fresh temporary folder, a StateFile opened in it and an ActionRecord that
// already holds five written actions.
class ActionRecordTest : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = testing::TempDir() + "zarn_record.XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in the buffer and creates the folder, so the
        // string's own writable storage is passed.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        // The second argument takes a callback with a string, and this one ignores it.
        ASSERT_EQ(file_.open(folder_ + "/studio.sqlite3", [](const std::string&) {}), Error());
        // Five actions, a second apart.
        const std::vector<Act> acts = {
            {"position A", "route 1 17 2", 1, 17, "done"},
            {"position B", "route 1 17 3", 1, 17, "refused: locked by position A"},
            {"videohub client 127.0.0.1:5", "route 1 4 1", 1, 4, "done"},
            {"position A", "fire \"X\"", -1, 0, "done"},
            {"position A", "route 2 17 1", 2, 17, "done"},
        };
        for (std::size_t i = 0; i < acts.size(); ++i) {
            // The actions get times 1000 through 5000 in list order, so route 2 17 1 is the newest
            // and comes first in every search below.
            record_.add(acts[i], 1000 * static_cast<std::int64_t>(i + 1));
        }
        write();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void write() {
        // begin, write and commit form one transaction. written() follows the commit, so it runs
        // only after the actions are stored.
        ASSERT_EQ(file_.begin(), Error());
        ASSERT_EQ(record_.write(file_), Error());
        ASSERT_EQ(file_.commit(), Error());
        record_.written();
    }
    // Searches the file and returns just the action texts, in the order the search gives them.
    std::vector<std::string> found(const RecordQuery& query) {
        std::vector<RecordEntry> entries;
        EXPECT_EQ(record_.search(file_, query, entries), Error());
        std::vector<std::string> actions;
        for (const RecordEntry& entry : entries) {
            actions.push_back(entry.act.action);
        }
        return actions;
    }

    std::string folder_;
    StateFile file_;
    ActionRecord record_;
};

TEST_F(ActionRecordTest, FindsByDestinationHolderAndTimeNewestFirst) {
    struct Case {
        const char* what;
        RecordQuery query;
        std::vector<std::string> actions;
    };
    // Builds a query whose limit defaults to 1000, above the five actions, so only the row that
    // passes a limit is capped.
    const auto query = [](std::optional<int> device, std::optional<int> destination,
                          std::string who, std::int64_t from, std::int64_t to,
                          std::size_t limit = 1000) {
        RecordQuery made;
        made.device = device;
        made.destination = destination;
        made.who = std::move(who);
        made.from = from;
        made.to = to;
        made.limit = limit;
        return made;
    };
    // from and to are both inclusive, so 2000 to 3000 finds the second and third actions. The fire
    // action, with device -1, appears only when no device is asked for.
    const Case cases[] = {
        {"everything",
         query({}, {}, "", 0, INT64_MAX),
         {"route 2 17 1", "fire \"X\"", "route 1 4 1", "route 1 17 3", "route 1 17 2"}},
        {"a destination", query(1, 17, "", 0, INT64_MAX), {"route 1 17 3", "route 1 17 2"}},
        {"a router",
         query(1, {}, "", 0, INT64_MAX),
         {"route 1 4 1", "route 1 17 3", "route 1 17 2"}},
        {"a position",
         query({}, {}, "position A", 0, INT64_MAX),
         {"route 2 17 1", "fire \"X\"", "route 1 17 2"}},
        {"a time, both ends in", query({}, {}, "", 2000, 3000), {"route 1 4 1", "route 1 17 3"}},
        {"all of them", query(1, 17, "position B", 2000, 2000), {"route 1 17 3"}},
        {"at most", query({}, {}, "", 0, INT64_MAX, 2), {"route 2 17 1", "fire \"X\""}},
        {"nothing", query(3, {}, "", 0, INT64_MAX), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.query), c.actions) << c.what;
    }
    std::vector<RecordEntry> entries;
    // The single match keeps the time and outcome it was added with.
    ASSERT_EQ(record_.search(file_, query(1, 17, "position B", 0, INT64_MAX), entries), Error());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].time, 2000);
    EXPECT_EQ(entries[0].act.outcome, "refused: locked by position A");
}

TEST_F(ActionRecordTest, KeepsItsSpanAndSize) {
    // Older than 2.5 s before t = 5 s: the first two go.
    ASSERT_EQ(record_.prune(file_, 5000, std::chrono::milliseconds(2500), 100), Error());
    EXPECT_EQ(found({}).size(), 3u);
    // At most two: the oldest goes.
    ASSERT_EQ(record_.prune(file_, 5000, std::chrono::milliseconds(5000), 2), Error());
    EXPECT_EQ(found({}), (std::vector<std::string>{"route 2 17 1", "fire \"X\""}));
}

TEST_F(ActionRecordTest, SaysHowManyActionsItCouldNotHoldForOneFlush) {
    // Three more than maxPending are added before a single write, so three cannot be held.
    for (std::size_t i = 0; i < ActionRecord::maxPending + 3; ++i) {
        record_.add({"position A", "press p b", -1, 0, "done"}, 9000);
    }
    write();
    EXPECT_FALSE(record_.pending());
    RecordQuery here;
    here.who = "here";
    std::vector<RecordEntry> entries;
    ASSERT_EQ(record_.search(file_, here, entries), Error());
    ASSERT_EQ(entries.size(), 1u);
    // The write adds one entry under who "here" whose outcome counts the three actions that were
    // lost.
    EXPECT_EQ(entries[0].act.outcome, "3 actions are not recorded: more than 65536 came at once");
}

} // namespace
