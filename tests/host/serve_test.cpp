// The browser panel's side of zarn-host serve without a network: the socket messages it
// reads (and refuses), and the studio bridge, action in, changes out.
#include "../support/stand_in_links.h"
#include "../support/test_names.h"
#include "scenario/scenario.h"
#include "scenario/scenario_runner.h"
#include "serve/protocol.h"
#include "serve/studio_bridge.h"
#include "text/text_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace zarn::host;

namespace {

using json = nlohmann::ordered_json;

// One row of the message table: a name for the case, the raw socket text, and either nullptr when
// the text must parse or the start of the refusal it must produce.
struct MessageCase {
    const char* name;
    std::string text;
    // Only a prefix is checked, so a row pins the opening of the reason and leaves the rest of the
    // wording free.
    const char* error; // the start of the refusal; nullptr: it is read
};

// Each row is parsed on its own. The edge rows are built to an exact size: the 22 bytes before the
// pad plus the 2 after it come to 24. A pad of 65536 - 24 bytes therefore makes a message of
// exactly 65536 bytes, which is read, and 65536 - 23 makes 65537, which is refused. Integer fields
// accept 2147483647 and refuse 2147483648, and the id accepts 9007199254740991 and refuses one
// more.
const MessageCase messageCases[] = {
    {"press", R"({"type":"press","instance":"dest12","control":"Button"})", nullptr},
    {"release", R"({"type":"release","instance":"d","control":"Button","extra":1})", nullptr},
    {"route", R"({"type":"route","device":0,"destination":1,"source":2147483647})", nullptr},
    {"name", R"({"type":"name","device":1,"source":3,"name":"CAM 3"})", nullptr},
    {"ping", R"({"type":"ping"})", nullptr},
    {"a destination's name", R"({"type":"name","device":1,"destination":17,"name":"TX"})", nullptr},
    {"a name of both", R"({"type":"name","device":1,"destination":17,"source":2,"name":"TX"})",
     "name: a source or a destination, not both"},
    {"lock", R"({"type":"lock","device":1,"destination":17})", nullptr},
    {"a forced unlock", R"({"type":"unlock","device":1,"destination":17,"force":true})", nullptr},
    {"a forced lock", R"({"type":"lock","device":1,"destination":17,"force":true})",
     "lock: \"force\" wants true or false, and only in an unlock"},
    {"force as a text", R"({"type":"unlock","device":1,"destination":17,"force":"yes"})",
     "unlock: \"force\" wants true or false"},
    {"a lock of destination 0", R"({"type":"lock","device":1,"destination":0})",
     "lock: \"destination\" wants a number from 1"},
    {"fire", R"({"type":"fire","salvo":"TX: CAM 1"})", nullptr},
    {"fire of nothing", R"({"type":"fire","salvo":""})",
     "fire: \"salvo\" wants a text of 1 to 1024 bytes"},
    {"not json", "nonsense", "not a JSON object"},
    {"an array", "[1,2]", "not a JSON object"},
    {"no type", R"({"instance":"d"})", "\"type\" wants a text"},
    {"a number for type", R"({"type":3})", "\"type\" wants a text"},
    {"unknown type", R"({"type":"load","path":"/etc/passwd"})", "unknown type \"load\""},
    {"missing instance", R"({"type":"press","control":"Button"})",
     "press: \"instance\" wants a text"},
    {"empty control", R"({"type":"press","instance":"d","control":""})",
     "press: \"control\" wants a text of 1 to 1024 bytes"},
    {"long name",
     R"({"type":"name","device":1,"source":1,"name":")" + std::string(1025, 'x') + "\"}",
     "name: \"name\" wants a text of 1 to 1024 bytes"},
    {"destination 0", R"({"type":"route","device":1,"destination":0,"source":1})",
     "route: \"destination\" wants a number from 1"},
    {"source 0", R"({"type":"route","device":1,"destination":1,"source":0})",
     "route: \"source\" wants a number from 1"},
    {"negative device", R"({"type":"route","device":-1,"destination":1,"source":1})",
     "route: \"device\" wants a number from 0"},
    {"beyond int", R"({"type":"route","device":1,"destination":2147483648,"source":1})",
     "route: \"destination\" wants a number from 1 to 2147483647"},
    {"huge", R"({"type":"route","device":1,"destination":18446744073709551615,"source":1})",
     "route: \"destination\" wants a number"},
    {"a fraction", R"({"type":"route","device":1.5,"destination":1,"source":1})",
     "route: \"device\" wants a whole number"},
    {"a text for a number", R"({"type":"route","device":"1","destination":1,"source":1})",
     "route: \"device\" wants a whole number"},
    {"oversized", R"({"type":"ping","pad":")" + std::string(70 * 1024, 'x') + "\"}",
     "a message of more than 65536 bytes"},
    // The limit's edge: 64 KiB is read, one byte more is not.
    {"exactly 64 KiB", R"({"type":"ping","pad":")" + std::string(65536 - 24, 'x') + "\"}", nullptr},
    {"64 KiB and a byte", R"({"type":"ping","pad":")" + std::string(65536 - 23, 'x') + "\"}",
     "a message of more than 65536 bytes"},
    // An id, which the answer about the message carries back.
    {"an id", R"({"type":"route","device":1,"destination":2,"source":3,"id":9007199254740991})",
     nullptr},
    {"an id of 0", R"({"type":"ping","id":0})", "ping: \"id\" wants a number from 1"},
    {"an id beyond what a page holds exactly", R"({"type":"ping","id":9007199254740992})",
     "ping: \"id\" wants a number from 1 to 9007199254740991"},
    {"an id as a text", R"({"type":"ping","id":"7"})", "ping: \"id\" wants a whole number"},
};

// This is an empty parameterized fixture: every row of messageCases runs through the single test
// below.
class ServeMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(ServeMessages, AreReadOrRefusedWithAReason) {
    const MessageCase& c = GetParam();
    // parseClientMessage either fills action or leaves it empty and fills error; the test looks at
    // both sides of that split.
    const ParsedClientMessage parsed = parseClientMessage(c.text);
    if (c.error == nullptr) {
        // The parse error is streamed into the failure so that a row expected to parse shows why
        // it did not.
        EXPECT_TRUE(parsed.action) << parsed.error;
    } else {
        EXPECT_FALSE(parsed.action);
        // rfind with position 0 only matches at the very start, so comparing the result to 0 is a
        // starts-with test against the expected reason.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
    }
}

// NameOfCase supplies the test names; with it, each row is reported under its own name rather than
// an index.
INSTANTIATE_TEST_SUITE_P(Table, ServeMessages, testing::ValuesIn(messageCases), NameOfCase());

TEST(ServeMessages, CarryTheirFields) {
    // Device 2, destination 33 and source 5 are distinct, so a field copied into the wrong member
    // of the action would show up.
    const ParsedClientMessage route =
        parseClientMessage(R"({"type":"route","device":2,"destination":33,"source":5})");
    ASSERT_TRUE(route.action);
    EXPECT_EQ(route.action->kind, ClientAction::Kind::Route);
    EXPECT_EQ(route.action->device, 2);
    EXPECT_EQ(route.action->destination, 33);
    EXPECT_EQ(route.action->source, 5);
    // A 300-byte detail comes back as a 200-byte "message", so a long reason cannot grow the
    // answer sent to a page.
    EXPECT_EQ(errorMessage("why", std::string(300, 'x'))["message"].get<std::string>().size(),
              200u);
    // The id comes back with the answer, even when the message is refused.
    const ParsedClientMessage refused =
        parseClientMessage(R"({"type":"route","device":1,"destination":0,"source":1,"id":42})");
    // The destination of 0 refuses this message, but the parser still reads the id of 42. An error
    // answer can therefore name the request it refers to.
    EXPECT_FALSE(refused.action);
    EXPECT_EQ(refused.id, 42);
    EXPECT_EQ(errorMessage("why", "", refused.id)["id"], 42);
    // Without an id, the error answer carries no "id" key at all, rather than a placeholder.
    EXPECT_FALSE(errorMessage("why", "").contains("id"));
    EXPECT_EQ(pongMessage(7), json({{"type", "pong"}, {"id", 7}}));
}

// The demo, run as zarn-host serve runs it, watched by a bridge.
class Bridge : public testing::Test {
protected:
    // Every test starts from the demo after it has run through the same studio and transcript the
    // bridge watches, so the state the tests check is the demo's end state.
    void SetUp() override {
        std::ifstream file(DEMO_SCENARIO_PATH);
        std::ostringstream text;
        text << file.rdbuf();
        demo = text.str();
        // The components variable lets the demo's module lines find the component builds under
        // ZARN_COMPONENTS_DIR.
        ScenarioRunner runner(studio, transcript,
                              ScenarioSettings(Variables{{"components", ZARN_COMPONENTS_DIR}}));
        // run returns false on a failed scenario, and ASSERT stops SetUp, so no test runs against
        // a half-built studio.
        ASSERT_TRUE(runner.run(demo, "demo", "."));
        // Everything the demo itself changed is drained here and dropped. The first takeChanges in
        // a test then holds only what that test caused.
        bridge.takeChanges();
    }

    // The changes of `kind` in the last takeChanges.
    std::vector<json> changes(const json& message, const std::string& kind) {
        // The result is empty when the message has no "changes" key, which is the case for the
        // empty object takeChanges returns when nothing changed.
        std::vector<json> found;
        if (message.contains("changes")) {
            for (const json& change : message["changes"]) {
                if (change["change"] == kind) {
                    found.push_back(change);
                }
            }
        }
        return found;
    }

    // An action of a page at `position`.
    Error apply(const ClientAction& action, const std::string& position = "GALLERY 1") {
        // Position names the page's seat; locks, refusals and the written scenario are all
        // recorded under it, and tests pass a second position to act as another page.
        return bridge.apply(action, position);
    }

    // Members are built in declaration order, and each uses the one before it: the transcript
    // writes to out, the studio reports to the transcript, and the bridge watches both. Reordering
    // them would hand a member an unbuilt neighbour.
    std::ostringstream out;
    Transcript transcript{out, Transcript::Format::Text, true};
    Studio studio{transcript};
    std::string demo;
    // The bridge here is given an empty text as its third argument; the demo text is only passed
    // in for withDemo further down.
    StudioBridge bridge{studio, transcript, ""};
};

TEST_F(Bridge, GivesTheWholeStateFirst) {
    const json state = bridge.state();
    EXPECT_EQ(state["type"], "state");
    // The demo places six instances: four destination buttons and two source buttons, with dest12
    // first and the selected dest15 at index 3.
    ASSERT_EQ(state["instances"].size(), 6u);
    EXPECT_EQ(state["instances"][0]["instance"], "dest12");
    // Control 1 of dest12 is the Vid line, and its text matches the first route below, destination
    // 17 on source 3, named CAM 3.
    EXPECT_EQ(state["instances"][0]["controls"][1]["properties"]["text"], "CAM 3");
    EXPECT_EQ(state["instances"][3]["selected"], true);
    ASSERT_EQ(state["routers"].size(), 2u);
    const json& video = state["routers"][0];
    EXPECT_EQ(video["destinations"], 24) << "every destination of the router, to route";
    EXPECT_EQ(video["sources"], 8);
    // Names and routes are sent as [number, value] pairs, for example [17, "STUDIO A"] and [17,
    // 3], rather than as a full array indexed by number.
    EXPECT_EQ(video["destinationNames"][0], json({17, "STUDIO A"}));
    EXPECT_EQ(video["sourceNames"][0], json({1, "CAM 1"}));
    EXPECT_EQ(video["routes"][0], json({17, 3}));
    EXPECT_EQ(state["salvos"][0]["name"], "TX: CAM 1");
    // Each take is [device, destination, source], so this salvo sets destination 20 of router 1
    // and destination 36 of router 2, both to source 1.
    EXPECT_EQ(state["salvos"][0]["takes"], json({{1, 20, 1}, {2, 36, 1}}));
    EXPECT_FALSE(state["transcript"].empty()) << "the scenario's lines, for a late page";
}

TEST_F(Bridge, ARouteSendsItsChangeAndTheTallyNothingElse) {
    // The ClientAction fields are, in order, kind, instance, control, device, destination, source
    // and name, so this routes source 2 to destination 17 of router 1. An empty what() means the
    // action was accepted.
    EXPECT_EQ(apply({ClientAction::Kind::Route, "", "", 1, 17, 2, ""}).what(), "");
    const json message = bridge.takeChanges();
    EXPECT_EQ(message["type"], "changes");
    const std::vector<json> routes = changes(message, "route");
    ASSERT_EQ(routes.size(), 1u);
    // The comparison uses dump(), which makes key order part of what is checked; ordered_json
    // keeps keys in the order they were inserted.
    EXPECT_EQ(routes[0].dump(), R"({"change":"route","device":1,"destination":17,"source":2})");
    const std::vector<json> properties = changes(message, "property");
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].dump(), R"({"change":"property","instance":"dest12","control":"Vid",)"
                                    R"("property":"text","value":"CAM 2"})");
    // A route updates one tally property and never resends a whole instance.
    EXPECT_TRUE(changes(message, "instance").empty()) << "never the whole state per change";
    EXPECT_FALSE(changes(message, "line").empty());
    // Taking the changes drains them, so a second take with no action in between returns an empty
    // object.
    EXPECT_EQ(bridge.takeChanges(), json::object()) << "nothing more changed";
}

// A burst between two messages: each route and tally once, as it ended, and the last 500
// transcript lines with a count of the others before them.
TEST_F(Bridge, CoalescesABurstAndBoundsItsLines) {
    // With 1 + take % 3 the source cycles 1, 2, 3, so destination 17 changes 400 times before the
    // final take of source 2.
    for (int take = 0; take < 400; ++take) {
        ASSERT_EQ(apply({ClientAction::Kind::Route, "", "", 1, 17, 1 + take % 3, ""}).what(), "");
    }
    ASSERT_EQ(apply({ClientAction::Kind::Route, "", "", 1, 17, 2, ""}).what(), "");
    const json message = bridge.takeChanges();
    const std::vector<json> routes = changes(message, "route");
    // Only the final state of destination 17 comes out: a single route change with source 2 and a
    // single tally change with CAM 2, however many takes came before.
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0]["source"], 2);
    const std::vector<json> properties = changes(message, "property");
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0]["value"], "CAM 2");
    // The transcript lines are capped at 500, and the lines that were dropped are counted in a
    // single lines-skipped change rather than sent.
    EXPECT_EQ(changes(message, "line").size(), 500u);
    const std::vector<json> skipped = changes(message, "lines-skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_GT(skipped[0]["count"], 0);
}

// Each action of a page is an action of the studio's: what the components sent is kept
// for the last one alone, however long a page works.
TEST_F(Bridge, KeepsWhatComponentsSentForTheLastActionAlone) {
    for (int round = 0; round < 3; ++round) {
        // Error converts to true when it holds a reason, so ASSERT_FALSE here means the release
        // was accepted.
        ASSERT_FALSE(apply({ClientAction::Kind::Release, "dest12", "Button", 0, 0, 0, ""}));
    }
    // Three releases were made, but only the two commands dest12 sent during the last one are
    // kept.
    EXPECT_EQ(
        studio.view().sentDuringAction("dest12"),
        (std::vector<std::string>{"TP 'statesheet=selected' '1' 'Button'", "HN 'select=12'"}));
}

TEST_F(Bridge, AReleaseMovesTheSelection) {
    EXPECT_EQ(apply({ClientAction::Kind::Press, "dest12", "Button", 0, 0, 0, ""}).what(), "");
    // A press changes no selection; the selection only moves on the release.
    EXPECT_TRUE(changes(bridge.takeChanges(), "selected").empty()) << "it acts on release";
    EXPECT_EQ(apply({ClientAction::Kind::Release, "dest12", "Button", 0, 0, 0, ""}).what(), "");
    const std::vector<json> selected = changes(bridge.takeChanges(), "selected");
    // A selection move is sent as two changes: dest12 turning on first, then the previously
    // selected dest15 turning off.
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0],
              json({{"change", "selected"}, {"instance", "dest12"}, {"selected", true}}));
    EXPECT_EQ(selected[1],
              json({{"change", "selected"}, {"instance", "dest15"}, {"selected", false}}));
}

TEST_F(Bridge, ARenamedSourceReachesItsTallies) {
    // For NameSource, destination is 0 and source 3 is the source being renamed on router 1.
    EXPECT_EQ(apply({ClientAction::Kind::NameSource, "", "", 1, 0, 3, "CAMERA 3"}).what(), "");
    const json message = bridge.takeChanges();
    const std::vector<json> named = changes(message, "source");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].dump(), R"({"change":"source","device":1,"source":3,"name":"CAMERA 3"})");
    const std::vector<json> properties = changes(message, "property");
    ASSERT_EQ(properties.size(), 1u);
    // The rename reaches the tally of the destination routed to source 3, which is dest12's Vid
    // according to the state test.
    EXPECT_EQ(properties[0]["value"], "CAMERA 3");
}

// The source on air at Transmission renamed from the page: its tallies show the new name,
// and the page sees its button stay on air and the other one dark.
TEST_F(Bridge, ARenamedSourceOnAirKeepsItsButtonOnAir) {
    EXPECT_EQ(apply({ClientAction::Kind::NameSource, "", "", 1, 0, 2, "CAMERA 2"}).what(), "");
    // A single key can change several times in one message, and assigning into the map keeps only
    // the last value, which is the one the page ends up showing.
    std::map<std::string, std::string> shown; // "instance control property" to its last value
    for (const json& change : changes(bridge.takeChanges(), "property")) {
        shown[change["instance"].get<std::string>() + " " + change["control"].get<std::string>() +
              " " + change["property"].get<std::string>()] = change["value"];
    }
    EXPECT_EQ(shown["dest15 Vid text"], "CAMERA 2");
    EXPECT_EQ(shown["cam2 Tally text"], "ON AIR");
    // The renamed source 2 is the one routed to Transmission, so its button stays on_air after the
    // rename and cam1's stays idle.
    EXPECT_EQ(shown["cam2 Button statesheet"], "on_air");
    EXPECT_EQ(shown["cam1 Button statesheet"], "idle");
}

// This builds the lock, unlock, fire and naming actions, which need only some fields; every field
// it does not set keeps the ClientAction default.
ClientAction act(ClientAction::Kind kind, int device = 0, int destination = 0,
                 std::string name = "", bool force = false) {
    ClientAction action;
    action.kind = kind;
    action.device = device;
    action.destination = destination;
    action.name = std::move(name);
    action.force = force;
    return action;
}

TEST_F(Bridge, LocksBelongToThePositionThatTookThem) {
    EXPECT_EQ(apply(act(ClientAction::Kind::Lock, 1, 17)).what(), "");
    const std::vector<json> locks = changes(bridge.takeChanges(), "lock");
    ASSERT_EQ(locks.size(), 1u);
    // The holder string is "position " followed by the position name the page applied under.
    EXPECT_EQ(locks[0], json({{"change", "lock"},
                              {"device", 1},
                              {"destination", 17},
                              {"holder", "position GALLERY 1"}}));
    EXPECT_EQ(bridge.state()["routers"][0]["locks"], json({{17, "position GALLERY 1"}}));
    // The position that holds the lock can still route through it.
    EXPECT_EQ(apply({ClientAction::Kind::Route, "", "", 1, 17, 2, ""}).what(), "")
        << "the position's own lock";
    // Another position's take onto the lock is refused, and the refusal names the holder.
    EXPECT_EQ(apply({ClientAction::Kind::Route, "", "", 1, 17, 4, ""}, "GALLERY 2").what(),
              "destination 17 of router 1 is locked by position GALLERY 1");
    // Unlocking someone else's lock without force is refused; the exact wording is not checked,
    // only that there is one.
    EXPECT_NE(apply(act(ClientAction::Kind::Unlock, 1, 17), "GALLERY 2").what(), "")
        << "another's lock";
    EXPECT_EQ(apply(act(ClientAction::Kind::Unlock, 1, 17, "", true), "GALLERY 2").what(), "")
        << "broken";
    const json broken = bridge.takeChanges();
    // When a lock is broken it is reported as a lock change whose holder is empty.
    EXPECT_EQ(changes(broken, "lock").back()["holder"], "");
    EXPECT_NE(broken.dump().find("position GALLERY 2 breaks the lock position GALLERY 1 holds"),
              std::string::npos)
        << "and said so in the transcript";
    EXPECT_EQ(apply({ClientAction::Kind::Route, "", "", 1, 17, 4, ""}, "GALLERY 2").what(), "");
    const std::string scenario = bridge.scenario();
    // The scenario writes each action prefixed by its position. A refused action is written with
    // "refused" in front and the reason after "  # ", so that a replay expects the same refusal.
    EXPECT_NE(scenario.find("as \"GALLERY 1\" lock 1 17\n"
                            "as \"GALLERY 1\" route 1 17 2\n"
                            "as \"GALLERY 2\" refused route 1 17 4  # destination 17 of router 1 "
                            "is locked by position GALLERY 1\n"
                            "as \"GALLERY 2\" refused unlock 1 17  # "),
              std::string::npos)
        << scenario;
    // The forced unlock keeps force and names the holder it broke, and the take that follows it is
    // then accepted.
    EXPECT_NE(scenario.find("as \"GALLERY 2\" unlock 1 17 force  # breaks the lock of position "
                            "GALLERY 1\nas \"GALLERY 2\" route 1 17 4\n"),
              std::string::npos)
        << "a broken lock is kept with both positions: " << scenario;
}

// A salvo written one take a line is one change, made when the pages hear of it: every take
// as the salvo has it then, in the order written.
TEST_F(Bridge, ASalvoWrittenTakeByTakeReachesThePagesWhole) {
    for (int destination = 1; destination <= 3; ++destination) {
        // The salvo is defined one take at a time, straight on the studio, which is how a scenario
        // line would add it, instead of through the bridge.
        ASSERT_FALSE(studio.defineSalvo("ALL", {{1, destination, 1}}));
    }
    // Destination 2 of router 1 is taken again, so its source becomes 4 in the same place in the
    // list and no fourth take is added.
    ASSERT_FALSE(studio.defineSalvo("ALL", {{1, 2, 4}}));
    std::vector<json> salvos = changes(bridge.takeChanges(), "salvo");
    ASSERT_EQ(salvos.size(), 1u);
    // The four definitions come out as a single salvo change, carrying the whole salvo as it now
    // stands.
    EXPECT_EQ(salvos[0].dump(), R"({"change":"salvo","salvo":{"name":"ALL",)"
                                R"("takes":[[1,1,1],[1,2,4],[1,3,1]]}})");
    ASSERT_FALSE(studio.defineSalvo("ALL", {{2, 1, 2}}));
    salvos = changes(bridge.takeChanges(), "salvo");
    ASSERT_EQ(salvos.size(), 1u);
    // A take on router 2 is a different take even though it uses destination 1, so it is added at
    // the end.
    EXPECT_EQ(salvos[0]["salvo"]["takes"].dump(), "[[1,1,1],[1,2,4],[1,3,1],[2,1,2]]");
}

TEST_F(Bridge, ASalvoFiredIsOneActionWithItsOutcome) {
    EXPECT_EQ(apply(act(ClientAction::Kind::Fire, 0, 0, "TX: VTR 1")).what(), "");
    const json message = bridge.takeChanges();
    const std::vector<json> firings = changes(message, "firing");
    ASSERT_FALSE(firings.empty());
    EXPECT_EQ(firings.back()["state"], "done");
    // A firing reports its progress in states, and the last one carries the outcome; the two takes
    // show up as two route changes.
    EXPECT_EQ(firings.back()["outcome"], "done, 2 takes");
    EXPECT_EQ(changes(message, "route").size(), 2u);
    // An unknown salvo name is refused by name.
    EXPECT_EQ(apply(act(ClientAction::Kind::Fire, 0, 0, "nothing")).what(), "no salvo \"nothing\"");
}

TEST_F(Bridge, NamesADestination) {
    EXPECT_EQ(apply(act(ClientAction::Kind::NameDestination, 1, 23, "MON 3")).what(), "");
    const std::vector<json> named = changes(bridge.takeChanges(), "destination");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].dump(),
              R"({"change":"destination","device":1,"destination":23,"name":"MON 3"})");
    // The video router has 24 destinations, so destination 25 is out of range.
    EXPECT_NE(apply(act(ClientAction::Kind::NameDestination, 1, 25, "X")).what(), "")
        << "beyond the router";
}

TEST_F(Bridge, TalliesOfARouterAwayAreMarkedStaleAndBackWhenItIs) {
    StandInLinks links;
    studio.useLinks(&links);
    links.state = {LinkStatus::State::Away, "gone"};
    studio.linkEvents().linkAway(1, "gone");
    std::vector<json> stale = changes(bridge.takeChanges(), "stale");
    // All six buttons belong to router 1, so each of them becomes stale.
    ASSERT_EQ(stale.size(), 6u) << "the four destination buttons and the two source buttons";
    const json away = json::array({{{"device", 1}, {"why", "away"}}});
    EXPECT_EQ(stale[0], json({{"change", "stale"}, {"instance", "dest12"}, {"stale", away}}));
    EXPECT_EQ(bridge.state()["instances"][0]["stale"], away);
    EXPECT_EQ(bridge.state()["instances"][0]["controls"][1]["properties"]["text"], "CAM 3")
        << "the component's text is untouched";
    links.state = {LinkStatus::State::Up, ""};
    studio.linkEvents().linkUp(1, "back", RouterSize{24, 8}, 0);
    stale = changes(bridge.takeChanges(), "stale");
    ASSERT_EQ(stale.size(), 6u);
    // When the link comes back at full size (24 by 8), every stale list is emptied, and each
    // button is sent one change for that.
    EXPECT_EQ(stale[0]["stale"], json::array());
    // Back smaller: the buttons whose destinations it no longer has are stale, the others
    // not (Studio A to Transmission use 17 to 20; the source buttons, 20).
    studio.linkEvents().linkUp(1, "back smaller", RouterSize{18, 8}, 0);
    // When it comes back with 18 destinations, dest12 and dest13 (destinations 17 and 18) still
    // fit. dest14, dest15 and both camera buttons (which use 20) are now beyond the router.
    stale = changes(bridge.takeChanges(), "stale");
    std::vector<std::string> beyond;
    for (const json& change : stale) {
        if (!change["stale"].empty()) {
            EXPECT_EQ(change["stale"], json::array({{{"device", 1}, {"why", "beyond"}}}));
            beyond.push_back(change["instance"]);
        }
    }
    EXPECT_EQ(beyond, (std::vector<std::string>{"dest14", "dest15", "cam1", "cam2"}));
    studio.useLinks(nullptr);
}

TEST_F(Bridge, SaysWhatEachInstanceIsRegisteredFor) {
    // Each registration is [device, first, last]; dest12 registers destination 17 on router 1 and
    // 33 on router 2.
    EXPECT_EQ(bridge.state()["instances"][0]["registered"], json({{1, 17, 17}, {2, 33, 33}}));
    ASSERT_FALSE(apply({ClientAction::Kind::Press, "dest12", "Button", 0, 0, 0, ""}));
    // Pressing the button changes no registration, so no change is sent.
    EXPECT_TRUE(changes(bridge.takeChanges(), "registered").empty());
    studio.send("dest12", "destination_id=13");
    const std::vector<json> registered = changes(bridge.takeChanges(), "registered");
    ASSERT_FALSE(registered.empty());
    // Sending destination_id=13 moves both ranges up by one, to 18 and 34, and this goes out as a
    // single change listing the whole new set.
    EXPECT_EQ(registered.back(), json({{"change", "registered"},
                                       {"instance", "dest12"},
                                       {"registered", {{1, 18, 18}, {2, 34, 34}}}}));
}

TEST_F(Bridge, RefusesWhatCannotBeDoneAndChangesNothing) {
    // Each refusal is returned to the caller as an Error message.
    EXPECT_EQ(apply({ClientAction::Kind::Press, "ghost", "Button", 0, 0, 0, ""}).what(),
              "no instance \"ghost\" is placed");
    EXPECT_EQ(apply({ClientAction::Kind::Route, "", "", 9, 1, 1, ""}).what(),
              "no router 9 is defined");
    EXPECT_EQ(apply({ClientAction::Kind::NameSource, "", "", 9, 0, 1, "x"}).what(),
              "no router 9 is defined");
    // Only the transcript hears of them, each refusal with its position.
    const json message = bridge.takeChanges();
    std::size_t refusals = 0;
    for (const json& change : message["changes"]) {
        EXPECT_EQ(change["change"], "line") << change;
        // The comparison yields a bool, which counts as 0 or 1; a line counts as a refusal only if
        // it begins with the position prefix.
        refusals += change["line"]["text"].get<std::string>().rfind("position GALLERY 1: ", 0) == 0;
    }
    EXPECT_EQ(refusals, 3u) << message;
}

TEST_F(Bridge, WritesTheSessionAsAScenarioThatPasses) {
    ASSERT_FALSE(apply({ClientAction::Kind::Route, "", "", 1, 17, 2, ""}));
    ASSERT_FALSE(apply({ClientAction::Kind::Release, "dest12", "Button", 0, 0, 0, ""}));
    // Refusals are kept as refusals: a take onto another position's lock, a salvo whose
    // take fails there.
    ASSERT_FALSE(apply(act(ClientAction::Kind::Lock, 1, 20), "MCR"));
    // Destination 20 is held by MCR, so this take is refused; ASSERT_TRUE means an Error was
    // returned.
    ASSERT_TRUE(apply({ClientAction::Kind::Route, "", "", 1, 20, 2, ""}));
    // The salvo is refused because one of its two takes fails against that lock, as the expected
    // line below shows.
    ASSERT_TRUE(apply(act(ClientAction::Kind::Fire, 0, 0, "TX: VTR 1")));
    StudioBridge withDemo(studio, transcript, demo);
    const std::string scenario = bridge.scenario();
    EXPECT_NE(scenario.find("as \"GALLERY 1\" route 1 17 2\nas \"GALLERY 1\" release dest12 "
                            "Button\n"),
              std::string::npos)
        << scenario;
    EXPECT_NE(scenario.find("as \"GALLERY 1\" refused fire \"TX: VTR 1\"  # salvo TX: VTR 1: "
                            "1 of 2 takes failed"),
              std::string::npos)
        << scenario;
    // The written scenario also expects the final state, for example the Vid text of dest12 after
    // the route to source 2.
    EXPECT_NE(scenario.find("expect property dest12 Vid text \"CAM 2\""), std::string::npos);
    // Replayed after the demo, it passes.
    std::ostringstream replayed;
    Transcript quiet(replayed, Transcript::Format::Text, true);
    // The download is appended to the demo and run in a fresh scenario run; it has to pass.
    EXPECT_EQ(runScenarioText(demo + scenario, "download", ".", quiet,
                              Variables{{"components", ZARN_COMPONENTS_DIR}}),
              ScenarioOutcome::Passed)
        << replayed.str() << scenario;
}

// A name a page gives comes back from the Download as itself, however a scenario line
// would take it: blanks, quotes, backslashes, a #, a ${ that is no variable, other
// scripts. A name the studio refuses (a control character in it) is kept as a refusal and
// refused again, as is a press of an instance whose name holds a NUL.
TEST_F(Bridge, WritesEveryNameSoThatItsReplayReadsTheSame) {
    // Adjacent string literals join, so the BOM entry is one name. That makes 14 names in all, one
    // for each destination from 1 to 14, and the last one is an empty name.
    const std::string names[] = {
        "CAM 1",
        "  blanks at both ends  ",
        "a \"quoted\" name",
        "back\\slash",
        "ends in a backslash\\",
        "#not a comment",
        "${scenario}",
        "$${components}",
        "a ${nope",
        "Caf\xC3\xA9",
        "\xE6\x9D\xB1\xE4\xBA\xAC",
        "\xEF\xBB\xBF"
        "BOM first",
        "'single' %1",
        "",
    };
    // The explicit length 3 keeps the embedded NUL, which a plain const char* would end at.
    const std::string refused[] = {
        std::string("a\0b", 3), "a\rb", "a\nb", "DEL\x7F", "\tTAB", "\x1B[31m"};
    // Destination 16 receives only the refused names, so after the replay it has to still have no
    // name.
    const int unnamed = 16;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        ASSERT_EQ(
            apply(act(ClientAction::Kind::NameDestination, 1, static_cast<int>(i) + 1, names[i]))
                .what(),
            "")
            << visible(names[i]);
    }
    for (const std::string& name : refused) {
        EXPECT_EQ(apply(act(ClientAction::Kind::NameDestination, 1, unnamed, name)).what(),
                  "a destination name may not hold control characters")
            << visible(name);
    }
    EXPECT_TRUE(
        apply({ClientAction::Kind::Press, std::string("dest\0", 5), "Button", 0, 0, 0, ""}));
    EXPECT_EQ(studio.routers().destinationName(1, unnamed), nullptr);
    const std::string scenario = bridge.scenario();

    std::ostringstream replayed;
    Transcript quiet(replayed, Transcript::Format::Text, true);
    // The replay uses a studio of its own, so every name it shows comes only from the written
    // scenario.
    Studio again(quiet);
    {
        // The runner lives inside its own block, so it is destroyed before again.finish() is
        // called.
        ScenarioRunner runner(again, quiet,
                              ScenarioSettings(Variables{{"components", ZARN_COMPONENTS_DIR}}));
        ASSERT_TRUE(runner.run(demo + scenario, "download", ".")) << replayed.str() << scenario;
    }
    again.finish();
    // Expect lines in the scenario that fail are counted as transcript failures; a passing run is
    // not enough on its own, so zero failures is also required.
    EXPECT_EQ(quiet.failures(), 0) << replayed.str() << scenario;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string* name = again.routers().destinationName(1, static_cast<int>(i) + 1);
        ASSERT_NE(name, nullptr) << visible(names[i]);
        // Each name has to come back byte for byte, including blanks, quotes, backslashes and
        // sequences that look like variables.
        EXPECT_EQ(*name, names[i]) << scenario;
    }
    EXPECT_EQ(again.routers().destinationName(1, unnamed), nullptr) << scenario;
}

} // namespace
