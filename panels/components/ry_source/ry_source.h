// ry_source: the source button.
//
// One button for one source of one router destination, on panel "1" of the layout
// "ry_source.zarn_ui" (controls "Button" and "Tally"). Released, it takes its source to
// its destination ("RT") and tells the parent "taken=<destination>,<source>"; it follows
// the destination's revertives and shows "ON AIR" in "Tally" (and its on-air sheet on
// "Button") while the destination carries its source.
//
// A revertive carries the routed source's name, and a source renamed on the router keeps
// its routes. So when the destination carries a text that is neither empty nor
// source_name, and only then, the button asks the host for its source's name now
// ("RN router 0 source", an extension of zarn's hosts; see zarn_client_callback.h) and is
// on air when the text is that; a host that answers null leaves it off air.
//
// The parent's commands (key=value), answered with the empty text unless said:
//   router_id, destination_id, source_id
//       the router device, its destination and the button's source: stored as texts; a
//       new router or destination registers for and polls that destination
//   source_name       what a revertive of the destination says while the source is on it
//                     (the source's name on the router; its number when not given); the
//                     host's name of the source now stands for it once renamed (above)
//   name              the button's caption ("text" of "Button")
//   onair, offair     the statesheets of "Button" while on air and while not
//   return=all        the seven properties, one "key=value" line each
//   return=on_air     "on_air=1" or "on_air=0"
//   _events           "taken=*"
// A value equal to the stored text changes nothing; texts are compared, not numbers.
#pragma once

#include <zarn_script_helper/zarn_script_helper.h>

class ry_source : public zarn_script_helper {
public:
    // Asks the host to show "ry_source.zarn_ui" on panel "1"; sends nothing else.
    ry_source(zarn_client_callback* host, const char* instancePath);

protected:
    void onControlEvent(const ControlEventView& event) override;
    int onRevertive(const RevertiveRecordView& revertive) override;
    zarn_string onParentCommand(const ParsedCommandView& command) override;
    // Stops every timer that ticks: the component starts none of its own.
    void onTimer(int timerId) override;

private:
    // A property text and what a new text of it does.
    struct Property {
        const char* key;
        zarn_string ry_source::*text;
        void (ry_source::*changed)();
    };
    static const Property properties[7];

    zarn_string allProperties() const;
    // Panel "1", the number 1 in decimal: the only panel the component addresses.
    static constexpr char panel[] = "1";

    // The destination followed: registered for and polled, the old one dropped.
    void follow();
    // Judges again whether the destination carries the source (carriesSource), and shows
    // it: after a revertive, and after a change of what the judgment reads.
    void retally();
    // Shows the tally as last judged (onAir), in the statesheets set now.
    void showTally();
    // Whether the destination carries the button's source: its last revertive says
    // sourceText(), or what the host calls the source now ("RN", sent only when the
    // revertive says something else and not nothing).
    bool carriesSource();
    void showName();
    // What a revertive says while the button's source is on the destination.
    zarn_string sourceText() const;

    // Property texts, exactly as the parent last set them.
    zarn_string router_id;
    zarn_string destination_id;
    zarn_string source_id;
    zarn_string source_name;
    zarn_string name;
    zarn_string onair;
    zarn_string offair;

    // The followed destination's last revertive text, and whether a registration is open.
    zarn_string carried;
    int registeredRouter = 0;
    bool onAir = false;
};
