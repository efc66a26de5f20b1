/*
 * Tests the alarm relay: with it enabled, an ActionAll event carrying "alarm=..." or an AckAll
 * event is kept from onControlEvent and fanned out instead. The component queries the host for
 * controls named with "alm_" on the event's panel. To each control it writes the alarm value, then
 * either reads back "value" and writes 4, writes a value, or does nothing more, as the action
 * decides. A RecordingHost answers the queries and records every command sent.
 */
#include "../support/debug_capture.h"
#include "../support/probe_component.h"
#include "../support/test_names.h"
#include <zarn_script_helper/testing/recording_host.h>

#include <zarn_script_helper/record_builders.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testing::_;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The alarm controls of the panel, what each reads back as its "value", and whether an
// acknowledgement resets it to 4.
struct AlarmControl {
    const char* id;
    const char* valueReply;
    bool acknowledgeResets;
};

// The replies differ per control so that the expected commands pin down which read-back values
// lead to the reset write.
const AlarmControl alarmControls[] = {
    {"alm_1", "value=1", true},
    {"alm_3", "value=3", false},
    {"alm_7", "value=7", true},
    {"alm_0", "value=0", false},
    {"alm_e", "value=", false},
    {"alm_n", "value=-1", true},
    {"alm_5", "value=5", false},
    {"alm_4", "value=4", false},
    {"alm_6", "value=6", true},
    {"alm_2", "value=2", false},
    // Names another property: reads as "", so nothing is written (and a debug line).
    {"alm_w", "Value=1", false},
};

enum class Path { Acknowledge, SetValue, AlarmOnly };

struct ActionCase {
    const char* name;
    const char* control; // "ActionAll" or "AckAll"
    const char* event;   // the event text
    const char* alarm;   // the "alarm" value every control receives
    Path path;
    const char* value; // for SetValue
};

// "ack", "4" and AckAll acknowledge; another single digit is written as the value, and one letter
// is written as "0". An empty value, two digits or "ACK" only reach the alarm property.
const ActionCase actionCases[] = {
    {"ack", "ActionAll", "alarm=ack", "ack", Path::Acknowledge, nullptr},
    {"AckAll", "AckAll", "", "4", Path::Acknowledge, nullptr},
    {"digit 4", "ActionAll", "alarm=4", "4", Path::Acknowledge, nullptr},
    {"digit 2", "ActionAll", "alarm=2", "2", Path::SetValue, "2"},
    {"digit 0", "ActionAll", "alarm=0", "0", Path::SetValue, "0"},
    {"one letter", "ActionAll", "alarm=x", "x", Path::SetValue, "0"},
    {"empty", "ActionAll", "alarm=", "", Path::AlarmOnly, nullptr},
    {"two digits", "ActionAll", "alarm=12", "12", Path::AlarmOnly, nullptr},
    {"capital ACK", "ActionAll", "alarm=ACK", "ACK", Path::AlarmOnly, nullptr},
};

// Builds the exact command sequence for a case, always on panel '1'. For "digit 2" and alm_1 it
// yields "TP 'alarm=2' '1' 'alm_1'", then "TP 'value=2' '1' 'alm_1'".
std::vector<std::string> expectedCommands(const ActionCase& c) {
    std::vector<std::string> sent = {"XI '1' 'alm_'"};
    for (const AlarmControl& control : alarmControls) {
        const std::string target = std::string("' '1' '") + control.id + "'";
        sent.push_back(std::string("TP 'alarm=") + c.alarm + target);
        if (c.path == Path::Acknowledge) {
            sent.push_back(std::string("TG '1' '") + control.id + "' 'value'");
            if (control.acknowledgeResets) {
                sent.push_back("TP 'value=4" + target);
            }
        } else if (c.path == Path::SetValue) {
            sent.push_back(std::string("TP 'value=") + c.value + target);
        }
    }
    return sent;
}

class AlarmRelay : public testing::TestWithParam<ActionCase> {
protected:
    void SetUp() override {
        // The reply to the query is the ids joined by commas, "alm_1,alm_3,...", in table order,
        // which fixes the order of the per-control commands.
        std::string list;
        for (const AlarmControl& control : alarmControls) {
            list += (list.empty() ? "" : ",") + std::string(control.id);
            host.answer(std::string("TG '1' '") + control.id + "' 'value'", control.valueReply);
        }
        host.answer("XI '1' 'alm_'", list);
        component.enableAlarmRelay();
    }

    RecordingHost host;
    testing::StrictMock<ProbeComponent> component{&host, ""};
};

TEST_P(AlarmRelay, PassesTheActionToEveryAlarmControl) {
    const ActionCase& c = GetParam();
    OwnedControlEvent event("1", c.control, c.event);
    DebugCapture debug;
    // StrictMock: the event must not reach onControlEvent.
    EXPECT_EQ(component.callback(event.record(), zarn_kind_control_event), nullptr);
    EXPECT_THAT(host.commands(), ElementsAreArray(expectedCommands(c)));
    // Only acknowledging reads "value", and only alm_w's unreadable reply logs, so there is one
    // debug line or none.
    EXPECT_EQ(debug.lines().size(), c.path == Path::Acknowledge ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, AlarmRelay, testing::ValuesIn(actionCases), NameOfCase());

// Matching needs both the "alarm" command under ActionAll and the exact control name, so
// lower-case "ackall" is passed on.
TEST(AlarmRelayEvents, OtherEventsStillReachOnControlEvent) {
    RecordingHost host;
    testing::StrictMock<ProbeComponent> component(&host, "");
    component.enableAlarmRelay();
    // ActionAll with another command, a control of another name, and letter case.
    OwnedControlEvent other("1", "ActionAll", "reset=1");
    OwnedControlEvent button("1", "Button", "button=released");
    OwnedControlEvent lower("1", "ackall", "");
    EXPECT_CALL(component, onControlEvent(_)).Times(3);
    component.callback(other.record(), zarn_kind_control_event);
    component.callback(button.record(), zarn_kind_control_event);
    component.callback(lower.record(), zarn_kind_control_event);
    // None of these events makes the relay send anything, not even the query.
    EXPECT_TRUE(host.commands().empty());
}

// An empty list and no reply at all both stop after the query, so no TP is sent to a control named
// "".
TEST(AlarmRelayEvents, NoControlsOrNoListSendsNothingAfterTheQuery) {
    for (const std::optional<std::string>& reply :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        RecordingHost host;
        host.answer("XI '1' 'alm_'", reply);
        testing::StrictMock<ProbeComponent> component(&host, "");
        // relayAlarm is called directly, without enableAlarmRelay, and still sends the query.
        component.relayAlarm("ack");
        EXPECT_THAT(host.commands(), ElementsAre("XI '1' 'alm_'"));
    }
}

} // namespace
