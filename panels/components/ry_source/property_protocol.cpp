// ry_source: the parent's commands.
#include "ry_source.h"

// Each row ties a command key to the text it stores and the procedure run when that text changes;
// allProperties lists the rows in this order.
const ry_source::Property ry_source::properties[7] = {
    {"router_id", &ry_source::router_id, &ry_source::follow},
    {"destination_id", &ry_source::destination_id, &ry_source::follow},
    {"source_id", &ry_source::source_id, &ry_source::retally},
    {"source_name", &ry_source::source_name, &ry_source::retally},
    {"name", &ry_source::name, &ry_source::showName},
    {"onair", &ry_source::onair, &ry_source::showTally},
    {"offair", &ry_source::offair, &ry_source::showTally},
};

zarn_string ry_source::onParentCommand(const ParsedCommandView& command) {
    const zarn_string key = command.command();
    const zarn_string value = command.value();
    if (key == "return") {
        if (value == "all") {
            return allProperties();
        }
        if (value == "on_air") {
            // Reports onAir as last judged, without judging again.
            return zarn_string("on_air=%1").arg(onAir ? 1 : 0);
        }
        return zarn_string();
    }
    if (key == "_events") {
        return zarn_string("taken=*");
    }
    // A value equal to the held text runs nothing; any other is stored before its procedure runs,
    // so the procedure reads the new text.
    for (const Property& property : properties) {
        if (key == property.key) {
            zarn_string& held = this->*property.text;
            if (held != value) {
                held = value;
                (this->*property.changed)();
            }
            return zarn_string();
        }
    }
    // An unknown key is answered with the empty text, like every setter.
    return zarn_string();
}

zarn_string ry_source::allProperties() const {
    zarn_stringlist lines;
    for (const Property& property : properties) {
        lines << zarn_string("%1=%2").arg(property.key).arg(this->*property.text);
    }
    return lines.toString('\n');
}
