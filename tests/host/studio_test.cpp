// The studio's own bookkeeping, checked directly: the replies it hands out and takes back,
// the registrations it keeps, and the panel it shows.
#include "scenario/scenario.h"
#include "scenario/scenario_runner.h"
#include "studio/routers.h"
#include "studio/salvos.h"
#include "studio/studio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace zarn::host;

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::string ranges(const Routers& routers, int instance, int device) {
    std::string text;
    for (const DestinationRange& range : routers.registrations(instance, device)) {
        text += (text.empty() ? "" : ",") + std::to_string(range.first) + "-" +
                std::to_string(range.last);
    }
    return text;
}

TEST(Routers, KeepEachInstancesRangesPerDevice) {
    Routers routers;
    routers.registerRange(2, 1, {17, 17}, false);
    routers.registerRange(0, 1, {10, 20}, false);
    routers.registerRange(1, 1, {1, 1000}, false); // a wide range
    routers.registerRange(0, 1, {15, 30}, true);   // overlaps its own
    routers.registerRange(0, 2, {17, 17}, false);
    EXPECT_THAT(routers.registeredFor(1, 17), ElementsAre(0, 1, 2)) << "placement order, each once";
    EXPECT_THAT(routers.registeredFor(1, 25), ElementsAre(0, 1));
    EXPECT_THAT(routers.registeredFor(1, 1001), IsEmpty());
    EXPECT_THAT(routers.registeredFor(2, 17), ElementsAre(0));
    EXPECT_EQ(ranges(routers, 0, 1), "10-20,15-30");

    routers.registerRange(0, 1, {40, 40}, false); // the plain form replaces
    EXPECT_EQ(ranges(routers, 0, 1), "40-40");
    EXPECT_THAT(routers.registeredFor(1, 17), ElementsAre(1, 2));

    routers.unregister(0, 1); // RU drops that device and no other
    EXPECT_EQ(ranges(routers, 0, 1), "");
    EXPECT_EQ(ranges(routers, 0, 2), "17-17");
    EXPECT_THAT(routers.registeredFor(1, 40), ElementsAre(1));

    routers.unregisterAll(1); // AS drops every device's
    EXPECT_THAT(routers.registeredFor(1, 500), IsEmpty());
    EXPECT_THAT(routers.registeredFor(1, 17), ElementsAre(2));
    EXPECT_THAT(routers.registeredFor(2, 17), ElementsAre(0));
}

// A component linked into the test: it answers every parent command with a buffer of its
// own and keeps account of which come back.
class CountingComponent : public zarn_client_callback {
public:
    static std::set<void*> out;
    static int strangers; // give-backs of pointers it never handed out

    void* callback(void* data, int kind) override {
        if (kind == zarn_kind_parent_command) {
            char* reply = new char[3]{'o', 'k', '\0'};
            out.insert(reply);
            return reply;
        }
        if (kind == zarn_kind_give_back && data != nullptr) {
            if (out.erase(data) == 0) {
                ++strangers;
            } else {
                delete[] static_cast<char*>(data);
            }
        }
        return nullptr;
    }
};
std::set<void*> CountingComponent::out;
int CountingComponent::strangers = 0;

zarn_client_callback* makeCounting(zarn_client_callback*, const char*) {
    return new CountingComponent;
}

// A salvo gathers its takes over many definitions, as a scenario writes it one take a line:
// a destination taken again takes the new source in its place, and a definition that would
// pass the limit is refused whole.
TEST(Salvos, GatherTakesOverManyDefinitionsUpToTheLimit) {
    Salvos salvos;
    for (int destination = 1; destination <= static_cast<int>(Salvos::maxTakes); ++destination) {
        ASSERT_FALSE(salvos.define("ALL", {{1, destination, 1}})) << destination;
    }
    const Salvo& all = *salvos.find("ALL");
    EXPECT_FALSE(salvos.define("ALL", {{1, 7, 2}, {1, 7, 3}})) << "retakes add no take";
    ASSERT_EQ(all.takes.size(), Salvos::maxTakes);
    EXPECT_EQ(all.takes[6], (SalvoTake{1, 7, 3}));
    EXPECT_EQ(all.takes.back().destination, static_cast<int>(Salvos::maxTakes));
    EXPECT_EQ(salvos.define("ALL", {{1, 8, 4}, {2, 1, 1}}).what(),
              "a salvo has at most 65536 takes");
    EXPECT_EQ(all.takes.size(), Salvos::maxTakes);
    EXPECT_EQ(all.takes[7].source, 1) << "nothing of a refused definition is kept";

    // The same destination number of another router is another take.
    ASSERT_FALSE(salvos.define("TWO", {{1, 5, 1}, {2, 5, 1}}));
    ASSERT_FALSE(salvos.define("TWO", {{1, 5, 2}}));
    EXPECT_THAT(salvos.find("TWO")->takes, ElementsAre(SalvoTake{1, 5, 2}, SalvoTake{2, 5, 1}));
}

// A page edits salvos: replaced whole, deleted and moved; a refused change leaves them as
// they were, and the takes of all salvos together are bounded.
TEST(Salvos, AreReplacedDeletedAndMovedWithinTheirLimits) {
    Salvos salvos;
    const auto names = [&] {
        std::vector<std::string> all;
        for (const Salvo& salvo : salvos.all()) {
            all.push_back(salvo.name);
        }
        return all;
    };
    ASSERT_FALSE(salvos.define("A", {{1, 1, 1}, {1, 2, 1}}));
    ASSERT_FALSE(salvos.define("B", {{1, 3, 1}}));
    ASSERT_FALSE(salvos.replace("C", {{1, 4, 1}}));
    ASSERT_FALSE(salvos.replace("A", {{1, 9, 2}}));
    EXPECT_THAT(salvos.find("A")->takes, ElementsAre(SalvoTake{1, 9, 2}));
    ASSERT_FALSE(salvos.move("C", 0));
    EXPECT_THAT(names(), ElementsAre("C", "A", "B"));
    ASSERT_FALSE(salvos.move("C", 99));
    EXPECT_THAT(names(), ElementsAre("A", "B", "C"));
    ASSERT_FALSE(salvos.remove("B"));
    EXPECT_THAT(names(), ElementsAre("A", "C"));
    EXPECT_EQ(salvos.find("C")->takes[0].destination, 4) << "found by name after the move";
    EXPECT_EQ(salvos.remove("B").what(), "no salvo \"B\"");

    // All of them hold at most maxAllTakes: one more is refused, and no salvo is made.
    salvos.clear();
    std::vector<SalvoTake> full;
    for (int destination = 1; destination <= static_cast<int>(Salvos::maxTakes); ++destination) {
        full.push_back({1, destination, 1});
    }
    for (std::size_t i = 0; i < Salvos::maxAllTakes / Salvos::maxTakes; ++i) {
        ASSERT_FALSE(salvos.replace("S" + std::to_string(i), full)) << i;
    }
    EXPECT_EQ(salvos.define("ONE MORE", {{1, 1, 1}}).what(),
              "the salvos of a studio have at most 1048576 takes in all");
    EXPECT_EQ(salvos.find("ONE MORE"), nullptr);
    ASSERT_FALSE(salvos.replace("S0", {{1, 1, 1}})) << "a salvo made smaller frees its takes";
    EXPECT_FALSE(salvos.define("ONE MORE", {{1, 1, 1}}));
}

TEST(Studio, GivesEveryParentReplyBackOnce) {
    std::ostringstream discarded;
    Transcript transcript(discarded, Transcript::Format::Text, true);
    Studio studio(transcript);
    ASSERT_EQ(
        studio.addModule("counting", std::make_unique<ComponentModule>("counting", &makeCounting))
            .what(),
        "");
    ASSERT_EQ(studio.place("c", "counting", "", "").what(), "");
    for (const char* text : {"a=1", "b", "c=3"}) {
        EXPECT_EQ(studio.send("c", text), std::optional<std::string>("ok"));
        EXPECT_THAT(CountingComponent::out, IsEmpty()) << "after " << text;
    }
    EXPECT_EQ(CountingComponent::strangers, 0);
    studio.finish();
}

// A link that comes back reports the router's whole state again: only the destinations
// that changed while it was away get a revertive.
TEST(LinkReports, AWholeStateAgainRevertsOnlyWhatChanged) {
    std::ostringstream discarded;
    Transcript transcript(discarded, Transcript::Format::Text, true);
    Studio studio(transcript);
    ScenarioRunner runner(studio, transcript,
                          ScenarioSettings(Variables{{"probe", HOST_PROBE_PATH}}));
    ASSERT_TRUE(runner.run("router 1 size 8 8\nmodule probe ${probe}\nplace p probe\n"
                           "send p \"send=RR 1 1 3\"\n",
                           "revertives", "."));
    RouterLinkEvents& link = studio.linkEvents();
    link.reportedRoutes(1, {{1, 1}, {2, 2}, {3, 3}});
    studio.beginAction();
    link.reportedRoutes(1, {{1, 1}, {2, 5}, {3, 3}});
    EXPECT_THAT(studio.view().sentDuringAction("p"), ElementsAre("HN 'rev=1,2,5'"));
    studio.beginAction();
    link.reportedLocks(1, {{3, "MCR"}, {4, ""}});
    link.reportedLocks(1, {{3, "MCR"}});
    EXPECT_EQ(discarded.str().find("destination 4"), std::string::npos) << "it was no one's";
    EXPECT_EQ(studio.routers().lockAs(1, 3, Routers::here), LockView::Other);
    studio.finish();
}

// "RN device 0 source" is the router's text of that source, what a revertive carries
// while it is routed (a source button asks for it after a rename); every other database
// is its entries'.
TEST(Studio, AnswersDatabase0FromTheRoutersAndOthersFromTheirEntries) {
    std::ostringstream discarded;
    Transcript transcript(discarded, Transcript::Format::Text, true);
    Studio studio(transcript);
    ScenarioRunner runner(studio, transcript,
                          ScenarioSettings(Variables{{"probe", HOST_PROBE_PATH}}));
    ASSERT_TRUE(runner.run("router 1 size 8 4\nsource 1 2 \"CAM 2\"\nsource 1 3 \"CAM 3\"\n"
                           "source 1 3 \"CAMERA 3\"\nentry 1 1 2 table\n"
                           "module probe ${probe}\nplace p probe\n",
                           "names", "."));
    const struct {
        const char* command;
        const char* reply; // "(null)": none
        const char* what;
    } cases[] = {
        {"RN 1 0 2", "CAM 2", "a named source"},
        {"RN 1 0 3", "CAMERA 3", "a renamed source: the name it has now"},
        {"RN 1 0 1", "1", "a source without a name: its number, as its revertives say"},
        {"RN 1 0 5", "(null)", "beyond the router's four sources"},
        {"RN 1 0 0", "(null)", "source 0"},
        {"RN 2 0 1", "(null)", "no router 2"},
        {"RN 1 1 2", "table", "another database: its entries"},
        {"RN 1 1 3", "(null)", "another database without that entry"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(studio.send("p", std::string("send=") + c.command),
                  std::optional<std::string>(c.reply))
            << c.command << ": " << c.what;
    }
    studio.finish();
}

// A linked router that reports a new name for the source on air: the revertive carries
// it, and the source's button stays on air.
TEST(LinkReports, ARenamedSourceKeepsItsButtonOnAir) {
    std::ostringstream out;
    Transcript transcript(out, Transcript::Format::Text, true);
    Studio studio(transcript);
    ScenarioRunner runner(studio, transcript,
                          ScenarioSettings(Variables{{"components", ZARN_COMPONENTS_DIR}}));
    ASSERT_TRUE(runner.run("router 1 size 8 8\nsource 1 1 \"CAM 1\"\nsource 1 2 \"CAM 2\"\n"
                           "route 1 1 1\nmodule ry_source ${components}/ry_source/ry_source\n"
                           "place cam1 ry_source router_id=1 destination_id=1 source_id=1 "
                           "\"source_name=CAM 1\"\n"
                           "place cam2 ry_source router_id=1 destination_id=1 source_id=2 "
                           "\"source_name=CAM 2\"\n",
                           "rename", "."))
        << out.str();
    studio.linkEvents().reportedNames(1, {{1, "CAMERA 1"}, {2, "CAM 2"}});
    EXPECT_EQ(studio.send("cam1", "return=on_air"), std::optional<std::string>("on_air=1"));
    EXPECT_EQ(studio.send("cam2", "return=on_air"), std::optional<std::string>("on_air=0"));
    studio.finish();
}

TEST(PanelView, DrawsTheDemoWithItsSelectedButton) {
    std::ifstream file(DEMO_SCENARIO_PATH);
    std::ostringstream text;
    text << file.rdbuf();
    std::ostringstream out;
    Transcript transcript(out, Transcript::Format::Text, false);
    ASSERT_EQ(runScenarioText(text.str(), "demo", ".", transcript,
                              Variables{{"components", ZARN_COMPONENTS_DIR}}),
              ScenarioOutcome::Passed)
        << out.str();
    const std::string whole = out.str();
    const std::size_t last = whole.rfind("panel view\n");
    ASSERT_NE(last, std::string::npos);
    const std::string drawn = whole.substr(last, whole.find("\n  destroying", last) - last + 1);
    EXPECT_EQ(drawn, "panel view\n"
                     "    dest12  (group studio)\n"
                     "      [ Studio A         ]  statesheet=idle  stylesheet=wide\n"
                     "        Vid: CAM 3           statesheet=\"\"\n"
                     "        Aud: MIC 1           statesheet=\"\"\n"
                     "    dest13  (group studio)\n"
                     "      [ Studio B         ]  statesheet=idle  stylesheet=wide\n"
                     "        Vid: CAM 1           statesheet=\"\"\n"
                     "        Aud: MIC 2           statesheet=\"\"\n"
                     "    dest14  (group studio)\n"
                     "      [ Edit 1           ]  statesheet=idle  stylesheet=wide\n"
                     "        Vid: VTR 1           statesheet=\"\"\n"
                     "        Aud: VTR 1 A         statesheet=\"\"\n"
                     "  * dest15  (group studio)\n"
                     "      [ Transmission     ]  statesheet=selected  stylesheet=wide\n"
                     "        Vid: CAM 2           statesheet=on_air\n"
                     "        Aud: MIC 3           statesheet=on_air\n"
                     "    cam1\n"
                     "      [ CAM 1            ]  statesheet=idle  stylesheet=\"\"\n"
                     "        Tally:\n"
                     "    cam2\n"
                     "      [ CAM 2            ]  statesheet=on_air  stylesheet=\"\"\n"
                     "        Tally: ON AIR\n");
}

} // namespace
