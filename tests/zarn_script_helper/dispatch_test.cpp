/*
 * Drives zarn_script_helper::callback with each record kind and checks which virtual method it
 * reaches, what the view shows and what goes back to the host. The strict mocks make any call that
 * is not expected fail. Revertive, control event, parent command, timer and the two message kinds
 * each reach their own method. Unknown kinds and null records are ignored, and exceptions never
 * leave callback. The lifecycle tests check that destroying a component sends "AS" last, whether
 * it was built directly or by create.
 */
#include "../support/debug_capture.h"
#include "../support/probe_component.h"
#include <zarn_script_helper/testing/recording_host.h>

#include <zarn_script_helper/record_builders.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing::_;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Return;
using testing::StrictMock;

// The timer id travels as the pointer's integer value, not as an address, so negative ids must
// round-trip too.
void* timerWord(int id) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
}

class Dispatch : public testing::Test {
protected:
    RecordingHost host;
    // The constructor's text becomes instancePath, as the Lifecycle tests show.
    StrictMock<ProbeComponent> component{&host, "panels/one"};
};

TEST_F(Dispatch, RevertiveReachesOnRevertiveThroughAView) {
    OwnedRevertive revertive(2, 33, "CAM 4");
    EXPECT_CALL(component, onRevertive(_)).WillOnce([](const RevertiveRecordView& view) {
        EXPECT_EQ(view.device(), 2);
        EXPECT_EQ(view.index(), 33);
        EXPECT_STREQ(view.text().data(), "CAM 4");
        EXPECT_EQ(view.text().length(), 5u);
        return 7;
    });
    // onRevertive's 7 is not handed back; callback gives nullptr for a revertive.
    EXPECT_EQ(component.callback(revertive.record(), zarn_kind_revertive), nullptr);
}

// The event text is split at '=' into command and value. A null panel, control or event, and an
// empty event text, all read as "".
TEST_F(Dispatch, ControlEventFieldsAndNullTextsReadAsEmpty) {
    struct Case {
        const char* panel;
        const char* control;
        const char* eventText; // null: the record has no event
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"1", "Button", "button=released", {"1", "Button", "button", "released"}},
        {"2", "ActionAll", "alarm=ack", {"2", "ActionAll", "alarm", "ack"}},
        {nullptr, nullptr, nullptr, {"", "", "", ""}},
        {"1", "Button", "", {"1", "Button", "", ""}},
    };
    for (const Case& c : cases) {
        OwnedParsedCommand event(c.eventText);
        // With no event text the record's event pointer is null, though `event` is still built for
        // every case.
        ControlEvent record{0, 0, c.panel, c.control,
                            c.eventText != nullptr ? event.get() : nullptr};
        std::vector<std::string> seen;
        // Each iteration sets a fresh single expectation, which the callback below must meet
        // before the next one is set.
        EXPECT_CALL(component, onControlEvent(_)).WillOnce([&](const ControlEventView& view) {
            seen = {view.panel().data(), view.control().data(), view.eventCommand().data(),
                    view.eventValue().data()};
        });
        EXPECT_EQ(component.callback(&record, zarn_kind_control_event), nullptr);
        EXPECT_EQ(seen, c.seen);
    }
}

TEST_F(Dispatch, NullRecordsAreIgnored) {
    // StrictMock: any call of onRevertive or onControlEvent fails the test.
    EXPECT_EQ(component.callback(nullptr, zarn_kind_revertive), nullptr);
    EXPECT_EQ(component.callback(nullptr, zarn_kind_control_event), nullptr);
}

TEST_F(Dispatch, ParentCommandIsParsedAndAnsweredWithAnOwnedCopy) {
    EXPECT_CALL(component, onParentCommand(_)).WillOnce([](const ParsedCommandView& view) {
        EXPECT_STREQ(view.command(), "return");
        EXPECT_STREQ(view.value(), "all");
        return zarn_string("a=1\nb=2");
    });
    // A writable array, so that splitting in place would show; the check after the call asserts
    // the host's text is unchanged.
    char text[] = "return=all";
    EXPECT_EQ(askComponent(component, text), "a=1\nb=2");
    EXPECT_STREQ(text, "return=all") << "the host's text must stay as it was";
}

// An empty reply comes back as nullptr. Otherwise the host gets a NUL-terminated copy, which it
// returns with zarn_kind_give_back to have it released.
TEST_F(Dispatch, ParentReplySizes) {
    EXPECT_CALL(component, onParentCommand(_))
        .WillOnce(Return(zarn_string("")))
        .WillOnce(Return(zarn_string("x")));
    EXPECT_EQ(component.callback(const_cast<char*>("k=v"), zarn_kind_parent_command), nullptr);

    void* reply = component.callback(const_cast<char*>("k=v"), zarn_kind_parent_command);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(static_cast<char*>(reply)[0], 'x');
    EXPECT_EQ(static_cast<char*>(reply)[1], '\0');
    component.callback(reply, zarn_kind_give_back);
}

// Null and empty parent text both parse to an empty command and value, and the method is still
// called.
TEST_F(Dispatch, NullOrEmptyParentTextStillReachesOnParentCommand) {
    EXPECT_CALL(component, onParentCommand(_))
        .Times(2)
        .WillRepeatedly([](const ParsedCommandView& view) {
            EXPECT_STREQ(view.command(), "");
            EXPECT_STREQ(view.value(), "");
            return zarn_string();
        });
    EXPECT_EQ(component.callback(nullptr, zarn_kind_parent_command), nullptr);
    EXPECT_EQ(component.callback(const_cast<char*>(""), zarn_kind_parent_command), nullptr);
}

TEST_F(Dispatch, TimerIdTravelsInTheDataWord) {
    testing::InSequence order;
    // Zero, a negative id and INT_MAX cover the ends of the int range, and InSequence checks they
    // arrive in order.
    for (int id : {1, 7, 0, -3, 2147483647}) {
        EXPECT_CALL(component, onTimer(id));
    }
    for (int id : {1, 7, 0, -3, 2147483647}) {
        EXPECT_EQ(component.callback(timerWord(id), zarn_kind_timer), nullptr);
    }
}

TEST_F(Dispatch, DataWordsOfKindsSixAndSevenArePassedOn) {
    int word = 0;
    // Both message kinds pass the data word through unchanged as the view's data().
    EXPECT_CALL(component, onRecordMessage(_)).WillOnce([&](const RecordMessageView& view) {
        EXPECT_EQ(view.data(), &word);
    });
    EXPECT_CALL(component, onValueMessage(_)).WillOnce([&](const ValueMessageView& view) {
        EXPECT_EQ(view.data(), &word);
    });
    EXPECT_EQ(component.callback(&word, zarn_kind_record_message), nullptr);
    EXPECT_EQ(component.callback(&word, zarn_kind_value_message), nullptr);
}

TEST_F(Dispatch, OtherKindsAndANullGiveBackDoNothing) {
    char text[] = "destination_id=12";
    // Unknown kinds, including 0, negatives and INT_MAX, return nullptr and reach no method or
    // host.
    for (int kind : {0, 8, 9, -1, 255, 2147483647}) {
        EXPECT_EQ(component.callback(text, kind), nullptr) << kind;
    }
    EXPECT_EQ(component.callback(nullptr, zarn_kind_give_back), nullptr);
    EXPECT_THAT(host.events(), IsEmpty());
}

// With the relay off, alarm actions are ordinary control events.
TEST_F(Dispatch, AlarmActionsGoToOnControlEventWhileTheRelayIsOff) {
    OwnedControlEvent action("1", "ActionAll", "alarm=2");
    OwnedControlEvent ack("1", "AckAll", "ack");
    EXPECT_CALL(component, onControlEvent(_)).Times(2);
    component.callback(action.record(), zarn_kind_control_event);
    component.callback(ack.record(), zarn_kind_control_event);
    EXPECT_THAT(host.commands(), IsEmpty()) << "the relay must stay idle";
}

TEST_F(Dispatch, NothingIsThrownIntoTheHostAndTheDebugOutputSaysWhatEscaped) {
    DebugCapture debug;
    EXPECT_CALL(component, onParentCommand(_))
        .WillOnce([](const ParsedCommandView&) -> zarn_string {
            throw std::runtime_error("component failure");
        });
    EXPECT_CALL(component, onTimer(_)).WillOnce([](int) { throw 42; });
    EXPECT_EQ(component.callback(const_cast<char*>("k=v"), zarn_kind_parent_command), nullptr);
    EXPECT_EQ(component.callback(timerWord(1), zarn_kind_timer), nullptr);
    // Each report names the method and the kind number. A thrown value that is no std::exception
    // gets a fixed text, and callback still returns nullptr.
    EXPECT_THAT(debug.lines(),
                ElementsAre(ZARN_ESCAPED_EXCEPTION "onParentCommand (kind 3): component failure",
                            ZARN_ESCAPED_EXCEPTION
                            "onTimer (kind 4): an exception that is no std::exception"));
}

// NiceMock, since destruction may call methods this test does not expect.
TEST(Lifecycle, DestructionSendsASLastAndOnlyWithAHost) {
    RecordingHost host;
    {
        testing::NiceMock<ProbeComponent> component(&host, "");
        component.hostNotify("select=1");
    }
    // "AS" comes after everything the component sent while alive.
    EXPECT_THAT(host.commands(), ElementsAre("HN 'select=1'", "AS"));

    // Without a host nothing is sent anywhere and nothing fails.
    testing::NiceMock<ProbeComponent> orphan(nullptr, nullptr);
    // A null text reads as an empty instance path.
    EXPECT_STREQ(orphan.instancePath, "");
}

TEST(Lifecycle, FactoryHelperGivesAWorkingComponent) {
    RecordingHost host;
    zarn_client_callback* made =
        zarn_script_helper::create<testing::NiceMock<ProbeComponent>>(&host, "path");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(static_cast<ProbeComponent*>(made)->instancePath, "path");
    // Deleting through the zarn_client_callback pointer still runs the component's destructor,
    // which sends "AS".
    delete made;
    EXPECT_THAT(host.commands(), ElementsAre("AS"));
}

} // namespace
