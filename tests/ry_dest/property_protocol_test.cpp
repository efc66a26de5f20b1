/*
 * Checks how a ry_dest component answers parent commands and stores the texts it is sent. A table
 * of query texts fixes the exact reply to each, or that no reply comes at all. The other tests set
 * properties with set(), which expects no reply, and read them back with ask(). They also check
 * which sets send TP commands to the Vid, Aud and Button controls. sent() drains the recorded
 * commands, so each expectation covers only what went out since the previous call.
 */
#include "../support/test_names.h"
#include "ry_dest_fixture.h"

#include <optional>

using namespace zarn::host;

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The reply to return=all on a new component lists every stored property in a fixed order, joined
// by newlines with none at the end. Ids start at 0, buttonaction starts at release and the
// appearance texts start empty.
const char* const initialAll = "destination_id=0\npackage_name_id=0\npackage_xpts_id=0\n"
                               "video_matrix_id=0\naudio_matrix_id=0\nbuttonaction=release\n"
                               "buttonstyle=\nbuttonhigh=\nbuttonlow=\nvideotallystate=\n"
                               "audiotallystate=";

// One query text and the reply it must get; name is handed to NameOfCase to label the instantiated
// case.
struct ReturnCase {
    const char* name;
    const char* command;
    std::optional<std::string> reply; // nullopt: no reply at all
};

// Every query form on a new component.
const ReturnCase returnCases[] = {
    {"all", "return=all", initialAll},
    {"destination_id", "return=destination_id", "destination_id=0"},
    {"video_id", "return=video_id", "video_id=0"},
    {"audio_id", "return=audio_id", "audio_id=0"},
    {"other properties have no single form", "return=package_name_id", std::nullopt},
    {"empty value", "return=", std::nullopt},
    {"no value", "return", std::nullopt},
    {"sub-parts are ignored", "return.x.y=video_id", "video_id=0"},
    {"capital key", "Return=all", std::nullopt},
    {"blank before the =", "return =all", std::nullopt},
    {"blank after the =", "return= all", std::nullopt},
    {"events", "_events", "select=*"},
    {"events with a value", "_events=anything", "select=*"},
    {"commands", "_commands", "index=[value]"},
    {"commands with a value", "_commands=1", "index=[value]"},
    {"unknown command", "colour=red", std::nullopt},
    {"empty text", "", std::nullopt},
    {"index", "index=5", std::nullopt},
    {"a set command", "buttonstyle=x", std::nullopt},
};

// Runs AnswersExactly once per row of returnCases, each on a fresh component from the fixture.
class RyDestReturn : public RyDestTest, public testing::WithParamInterface<ReturnCase> {};

TEST_P(RyDestReturn, AnswersExactly) {
    // Compares optional with optional, so a reply where none is expected fails just as a wrong
    // text does. return= answers video_id and audio_id although return=all does not list them.
    EXPECT_EQ(ask(GetParam().command), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Table, RyDestReturn, testing::ValuesIn(returnCases), NameOfCase());

TEST_F(RyDestTest, NullParentTextGetsNoReply) {
    // A null parent text gets a null reply and leaves every stored property as it was, as the
    // unchanged return=all below shows.
    EXPECT_EQ(component->callback(nullptr, zarn_kind_parent_command), nullptr);
    EXPECT_EQ(ask("return=all"), initialAll);
}

TEST_F(RyDestTest, EveryPropertyIsStoredAsSentAndReturned) {
    // The crosspoint answer is given first because setting the destination, the table and both
    // matrices triggers RN 8 1 12. Its 17,33 is what video_id and audio_id report later.
    host.answer("RN 8 1 12", "17,33");
    for (const char* text :
         {"destination_id=12", "package_name_id=7", "package_xpts_id=8", "video_matrix_id=1",
          "audio_matrix_id=2", "buttonaction=press", "buttonstyle=a=b.c", "buttonhigh=hi",
          "buttonlow= lo", "videotallystate=v.1", "audiotallystate=a 2"}) {
        set(text);
    }
    // Each text comes back byte for byte, with a second =, dots, a leading blank and an inner
    // blank. Nothing after the first = is split or trimmed.
    EXPECT_EQ(ask("return=all"),
              "destination_id=12\npackage_name_id=7\npackage_xpts_id=8\nvideo_matrix_id=1\n"
              "audio_matrix_id=2\nbuttonaction=press\nbuttonstyle=a=b.c\nbuttonhigh=hi\n"
              "buttonlow= lo\nvideotallystate=v.1\naudiotallystate=a 2");
    // video_id is the index from the crosspoint reply (17), not video_matrix_id (1).
    EXPECT_EQ(ask("return=video_id"), "video_id=17") << "the matrix index, not the device";
    EXPECT_EQ(ask("return=audio_id"), "audio_id=33");
    EXPECT_EQ(ask("return=destination_id"), "destination_id=12");
}

TEST_F(RyDestTest, NonNumbersAreStoredUnchangedAndReadAsZero) {
    set("destination_id=twelve");
    set("video_matrix_id=1x");
    // The two clears come from the destination change, as in the routing tests. No RN follows
    // because no table is set, and video_matrix_id=1x sends nothing.
    EXPECT_THAT(sent(), ElementsAre("TP 'text=' '1' 'Vid'", "TP 'text=' '1' 'Aud'"));
    // The text is returned as it was set, even though it counts as 0 where a number is needed.
    EXPECT_EQ(ask("return=destination_id"), "destination_id=twelve");
}

TEST_F(RyDestTest, ButtonActionTakesOnlyPressOrRelease) {
    struct Step {
        const char* value;
        const char* line;
    };
    // Each step's expected line is the state after that set. Anything but exactly press or
    // release, including an empty value and a capitalised Release, keeps the previous value.
    const Step steps[] = {{"press", "buttonaction=press"},     {"other", "buttonaction=press"},
                          {"", "buttonaction=press"},          {"Release", "buttonaction=press"},
                          {"release", "buttonaction=release"}, {"press", "buttonaction=press"}};
    for (const Step& step : steps) {
        set((std::string("buttonaction=") + step.value).c_str());
        // value_or("") turns a missing reply into a failed find below rather than an exception.
        const std::string all = ask("return=all").value_or("");
        EXPECT_NE(all.find(step.line), std::string::npos) << step.value;
    }
    // Six sets are made, and buttonaction is only stored.
    EXPECT_THAT(sent(), IsEmpty()) << "buttonaction touches no control";
}

TEST_F(RyDestTest, AppearanceWritesGoToTheirControls) {
    set("videotallystate=vid_on");
    set("audiotallystate=aud_on");
    set("buttonstyle=wide");
    set("buttonstyle="); // back to empty: a change
    // Tally states go to Vid and Aud as statesheet=, and buttonstyle goes to Button as
    // stylesheet=. Going from wide back to empty is a change and sends an empty stylesheet.
    EXPECT_THAT(sent(),
                ElementsAre("TP 'statesheet=vid_on' '1' 'Vid'", "TP 'statesheet=aud_on' '1' 'Aud'",
                            "TP 'stylesheet=wide' '1' 'Button'", "TP 'stylesheet=' '1' 'Button'"));
    // The same texts again, and an empty style on an empty style, send nothing.
    for (const char* text : {"videotallystate=vid_on", "audiotallystate=aud_on",
                             "buttonstyle=", "buttonhigh=", "buttonlow="}) {
        set(text);
    }
    // A value equal to the stored one sends nothing, and so do empty buttonhigh and buttonlow on
    // their empty starting values.
    EXPECT_THAT(sent(), IsEmpty());
    set("buttonstyle.x=sub");
    // buttonstyle.x is handled as buttonstyle, as return.x.y is handled as return in the table
    // above.
    EXPECT_THAT(sent(), ElementsAre("TP 'stylesheet=sub' '1' 'Button'"))
        << "sub-parts do not change the key";
}

} // namespace
