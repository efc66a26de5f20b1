// What operators change, kept and laid over a studio the scenario made again: names,
// locks with their holders, routes, salvos, always-arm marks and take modes come back;
// what no longer fits is dropped with a line.
#include "../support/stand_in_links.h"
#include "output/transcript.h"
#include "state/state_keeper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace zarn::host;

namespace {

// Each test gets a folder of its own under the test temp folder, removed after it, so that a state
// file left by one test is never opened by another; notes_ gathers the lines restore gives.
class StateKeeperTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the made name over the XXXXXX in place, which is why it is handed
        // folder.data(); the ASSERT stops the test when no folder could be made.
        std::string folder = testing::TempDir() + "zarn_keeper.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code form of remove_all reports a failure into `ignored` rather than throwing
        // out of TearDown.
        std::filesystem::remove_all(folder_, ignored);
    }

    // A studio as a scenario makes it: router 1 of `destinations` x 8, and two salvos.
    struct Run {
        // Each Run is a fresh studio, as a restart would have it; building a second Run over the
        // same path() is how a test starts the program again.
        explicit Run(int destinations)
            : transcript(out, Transcript::Format::Text, true), studio(transcript) {
            studio.defineRouter(1, "Hub", RouterSize{destinations, 8});
            // Salvo A takes destination 1 of router 1 to source 1, and B destination 2 to source
            // 2, so every run starts with A and B as the scenario makes them, for restore to
            // replace with the file's list.
            EXPECT_EQ(studio.defineSalvo("A", {{1, 1, 1}}), Error());
            EXPECT_EQ(studio.defineSalvo("B", {{1, 2, 2}}), Error());
        }
        // Names in the order the studio's list holds them, so a test can check where moveSalvo put
        // a salvo.
        std::vector<std::string> salvos() const {
            std::vector<std::string> names;
            for (const Salvo& salvo : studio.state().salvos.all()) {
                names.push_back(salvo.name);
            }
            return names;
        }
        // Declared in this order because members are built in declaration order: transcript writes
        // to out, and studio is built on transcript.
        std::ostringstream out;
        Transcript transcript;
        Studio studio;
    };

    std::string path() const { return folder_ + "/studio.sqlite3"; }
    std::string folder_;
    std::vector<std::string> notes_;
};

TEST_F(StateKeeperTest, LaysWhatWasFlushedOverTheStudioAgain) {
    {
        Run run(16);
        StateFile file;
        ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
        StateKeeper keeper(run.studio, file);
        ASSERT_EQ(run.studio.nameSource(1, 2, "CAM 2"), Error());
        ASSERT_EQ(run.studio.nameDestination(1, 3, "PGM"), Error());
        ASSERT_EQ(run.studio.route(1, 3, 2), Error());
        // Destination 16 exists only while the router has 16 destinations; the restart below has
        // 8, so this is the one route the note counts as dropped.
        ASSERT_EQ(run.studio.route(1, 16, 8), Error());
        ASSERT_EQ(run.studio.lock(1, 3, LockChange::Lock, "position MCR"), Error());
        ASSERT_EQ(run.studio.nameSource(1, 5, "gone"), Error());
        // Changes made with a keeper attached wait until flush writes them; flush empties what
        // waits.
        EXPECT_TRUE(keeper.pending());
        ASSERT_EQ(keeper.flush(), Error());
        EXPECT_FALSE(keeper.pending());
        // Changed and not flushed: not kept.
        ASSERT_EQ(run.studio.nameSource(1, 2, "not flushed"), Error());
    }
    // The router is smaller now: its last destination's route no longer fits.
    Run run(8);
    StateFile file;
    ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
    StateKeeper keeper(run.studio, file);
    // Restore lays the file over the studio and reports each thing it drops through the callback,
    // here into notes_.
    ASSERT_EQ(keeper.restore([this](const std::string& note) { notes_.push_back(note); }), Error());
    const Routers& routers = run.studio.routers();
    ASSERT_NE(routers.sourceName(1, 2), nullptr);
    EXPECT_EQ(*routers.sourceName(1, 2), "CAM 2");
    ASSERT_NE(routers.destinationName(1, 3), nullptr);
    EXPECT_EQ(*routers.destinationName(1, 3), "PGM");
    EXPECT_EQ(routers.routed(1, 3), 2);
    ASSERT_NE(routers.lockHolder(1, 3), nullptr);
    EXPECT_EQ(*routers.lockHolder(1, 3), "position MCR");
    EXPECT_EQ(notes_, std::vector<std::string>{"the state file's 1 routes of router 1 are dropped: "
                                               "they no longer fit the studio"});
    EXPECT_FALSE(keeper.pending()) << "what was laid over is not written again";
}

TEST_F(StateKeeperTest, KeepsTheSalvosWholeAndHowOperatorsTake) {
    {
        Run run(16);
        StateFile file;
        ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
        StateKeeper keeper(run.studio, file);
        ASSERT_EQ(keeper.restore([](const std::string&) {}), Error());
        // A take mode set before the first flush must be written by it even though no salvo
        // changed.
        ASSERT_EQ(run.studio.takeMode("MCR", "arm"), Error());
        ASSERT_EQ(keeper.flush(), Error()); // no salvo in it
        // Made, edited, moved and deleted, over two flushes.
        ASSERT_EQ(run.studio.replaceSalvo("C", {{1, 3, 3}, {1, 16, 4}}), Error());
        // Replacing the unknown salvo C adds it, giving A, B, C; moving it to 0 gives C, A, B, and
        // deleting A below leaves C, B, the order checked after the restart.
        ASSERT_EQ(run.studio.moveSalvo("C", 0), Error());
        ASSERT_EQ(run.studio.alwaysArm(1, 5, true), Error());
        ASSERT_EQ(run.studio.alwaysArm(1, 6, true), Error());
        ASSERT_EQ(keeper.flush(), Error());
        ASSERT_EQ(run.studio.deleteSalvo("A"), Error());
        ASSERT_EQ(run.studio.replaceSalvo("B", {{1, 2, 5}}), Error());
        // Always-arm goes on for destinations 5 and 6, then off for 6, so only {5} is kept.
        ASSERT_EQ(run.studio.alwaysArm(1, 6, false), Error());
        ASSERT_EQ(keeper.flush(), Error());
        EXPECT_EQ(run.salvos(), (std::vector<std::string>{"C", "B"}));
    }
    // The scenario makes A and B again; the file's list takes their place. The router is
    // smaller: C's take of destination 16 no longer fits.
    Run run(8);
    StateFile file;
    ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
    StateKeeper keeper(run.studio, file);
    ASSERT_EQ(keeper.restore([this](const std::string& note) { notes_.push_back(note); }), Error());
    EXPECT_EQ(run.salvos(), (std::vector<std::string>{"C", "B"}));
    // Of C's two takes, {1, 16, 4} names destination 16, which a router of 8 does not have; only
    // {1, 3, 3} comes back, and the note counts 1 take lost.
    EXPECT_EQ(run.studio.state().salvos.find("C")->takes, (std::vector<SalvoTake>{{1, 3, 3}}));
    EXPECT_EQ(run.studio.state().salvos.find("B")->takes, (std::vector<SalvoTake>{{1, 2, 5}}));
    EXPECT_EQ(run.studio.state().preferences.alwaysArmed(1), (std::set<int>{5}));
    EXPECT_EQ(run.studio.state().preferences.takeMode("MCR"), "arm");
    EXPECT_EQ(notes_, std::vector<std::string>{"the state file's salvos lose 1 takes that no "
                                               "longer fit the studio's routers"});
    EXPECT_FALSE(keeper.pending());
}

TEST_F(StateKeeperTest, ALinkedRoutersOwnReportWinsOverWhatWasSaved) {
    {
        Run run(16); // router 1 simulated then
        StateFile file;
        ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
        StateKeeper keeper(run.studio, file);
        ASSERT_EQ(run.studio.route(1, 3, 2), Error());
        ASSERT_EQ(run.studio.lock(1, 4, LockChange::Lock, "position MCR"), Error());
        ASSERT_EQ(keeper.flush(), Error());
    }
    // Router 1 is a real router's now, which reports destination 3 on source 7.
    Run run(16);
    StandInLinks links;
    run.studio.useLinks(&links);
    // The router's report comes in before restore, so restore finds router 1 linked and drops both
    // the saved route of destination 3 and the saved lock of destination 4, noting locks before
    // routes.
    run.studio.linkEvents().reportedRoutes(1, {{3, 7}});
    StateFile file;
    ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
    StateKeeper keeper(run.studio, file);
    ASSERT_EQ(keeper.restore([this](const std::string& note) { notes_.push_back(note); }), Error());
    EXPECT_EQ(run.studio.routers().routed(1, 3), 7);
    EXPECT_EQ(run.studio.routers().lockHolder(1, 4), nullptr);
    EXPECT_EQ(notes_, (std::vector<std::string>{
                          "the state file's 1 locks of router 1 are dropped: the router is "
                          "linked, and its own report wins",
                          "the state file's 1 routes of router 1 are dropped: the router is "
                          "linked, and its own report wins"}));
    // What the router reports is not the studio's to keep.
    run.studio.linkEvents().reportedRoutes(1, {{3, 8}});
    // A route the router reports leaves nothing waiting to flush.
    EXPECT_FALSE(keeper.pending());
    // links is destroyed before run, so the studio is handed nullptr before links goes.
    run.studio.useLinks(nullptr);
}

TEST_F(StateKeeperTest, ForgetsWhatIsUndone) {
    {
        Run run(16);
        StateFile file;
        ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
        StateKeeper keeper(run.studio, file);
        ASSERT_EQ(run.studio.lock(1, 4, LockChange::Lock, "position A"), Error());
        ASSERT_EQ(keeper.flush(), Error());
        ASSERT_EQ(run.studio.lock(1, 4, LockChange::Unlock, "position A"), Error());
        // The second flush has to remove the lock the first one wrote; if it did not, restore
        // would bring back a lock that was undone.
        ASSERT_EQ(keeper.flush(), Error());
    }
    Run run(16);
    StateFile file;
    ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
    StateKeeper keeper(run.studio, file);
    ASSERT_EQ(keeper.restore([](const std::string&) {}), Error());
    EXPECT_EQ(run.studio.routers().lockHolder(1, 4), nullptr);
}

// A flush the file refuses keeps all that waits, rolled back whole when it failed part-way;
// the next one writes it, with what changed in between. Refused at its start (a connection
// that may only read), or part-way (a trigger refuses the names after the routes are
// written, as a full disk refuses a page).
struct Refusal {
    // Shown in the test's name.
    const char* name;
    // SQL run on the open file just before the flush, to make it refuse.
    const char* refuse;
    // SQL that undoes `refuse`, so the second flush can write.
    const char* allow;
    // The text expected after "cannot be written: " in the flush's error.
    const char* why;
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

// The trigger is TEMP, so it lives only on this connection and is never written into the file; it
// fires on names, which are written after the routes, so the routes already written in that flush
// must be rolled back with it.
const Refusal refusals[] = {
    {"at_the_start", "PRAGMA query_only = 1", "PRAGMA query_only = 0",
     "attempt to write a readonly database"},
    {"part_way",
     "CREATE TEMP TRIGGER refuse BEFORE INSERT ON names BEGIN SELECT RAISE(ABORT, 'refused'); "
     "END",
     "DROP TRIGGER refuse", "refused"},
};

// How many rows the file's table holds.
std::int64_t rowsOf(StateFile& file, const std::string& table) {
    Error error;
    // The table name is joined into the SQL as it is given; only the literal names of this file
    // are passed.
    StateFile::Statement count = file.prepare(("SELECT COUNT(*) FROM " + table).c_str(), error);
    // When the step fails the EXPECT reports it, and the count read below means nothing.
    EXPECT_TRUE(count.step(error)) << error;
    return count.integer(0);
}

class StateKeeperRefused : public StateKeeperTest, public testing::WithParamInterface<Refusal> {};

TEST_P(StateKeeperRefused, KeepsWhatWaitsForTheNextFlush) {
    {
        Run run(16);
        StateFile file;
        ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
        StateKeeper keeper(run.studio, file);
        ASSERT_EQ(run.studio.nameSource(1, 2, "CAM 2"), Error());
        ASSERT_EQ(run.studio.route(1, 3, 2), Error());
        ASSERT_EQ(file.execute(GetParam().refuse), Error());
        EXPECT_EQ(keeper.flush().what(),
                  "the state file " + path() + " cannot be written: " + GetParam().why);
        EXPECT_TRUE(keeper.pending());
        // Zero rows in both tables shows the failed flush wrote nothing, including for the
        // part_way case where routes were inserted before names were refused.
        EXPECT_EQ(rowsOf(file, "routes") + rowsOf(file, "names"), 0) << "half a flush is kept";
        // A change made between the refused flush and the next one must be written with what still
        // waits, not in place of it.
        ASSERT_EQ(run.studio.lock(1, 3, LockChange::Lock, "position MCR"), Error());
        ASSERT_EQ(file.execute(GetParam().allow), Error());
        ASSERT_EQ(keeper.flush(), Error());
        EXPECT_FALSE(keeper.pending());
    }
    Run run(16);
    StateFile file;
    ASSERT_EQ(file.open(path(), [](const std::string&) {}), Error());
    StateKeeper keeper(run.studio, file);
    ASSERT_EQ(keeper.restore([](const std::string&) {}), Error());
    const Routers& routers = run.studio.routers();
    ASSERT_NE(routers.sourceName(1, 2), nullptr);
    EXPECT_EQ(*routers.sourceName(1, 2), "CAM 2");
    EXPECT_EQ(routers.routed(1, 3), 2);
    ASSERT_NE(routers.lockHolder(1, 3), nullptr);
    EXPECT_EQ(*routers.lockHolder(1, 3), "position MCR");
}

INSTANTIATE_TEST_SUITE_P(Table, StateKeeperRefused, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
