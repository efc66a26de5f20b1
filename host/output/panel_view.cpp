/*
 * Turns a PanelView snapshot into either a text drawing for the terminal or one ordered JSON
 * object. Both walk the same instances and links, and small helpers take a control's "text"
 * property as its caption and list the rest beside it.
 */
#include "output/panel_view.h"

namespace zarn::host {

namespace {

// Each property but "text" becomes two spaces then name=value, in the order properties() gives
// them; an empty value shows as "" so it still reads as a value.
std::string otherProperties(const Control& control) {
    std::string text;
    for (const auto& [name, value] : control.properties()) {
        if (name != "text") {
            text += "  " + name + "=" + (value.empty() ? "\"\"" : value);
        }
    }
    return text;
}

// The control's "text" property, or an empty caption when it has none.
std::string caption(const Control& control) {
    const std::string* text = control.find("text");
    return text != nullptr ? *text : "";
}

// Pads on the right up to `width` and never cuts: a 20-character caption in a width of 16 stays 20
// long and pushes the rest of its line along.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace

std::string drawPanel(const PanelView& view) {
    std::string out = "panel view\n";
    for (const LinkView& link : view.links) {
        out += "  router " + std::to_string(link.device) + " " + link.name + ": " + link.link +
               ", " + link.status + "\n";
    }
    // The placeholder comes after the router lines, so linked routers show even when nothing is
    // placed.
    if (view.instances.empty()) {
        return out + "  (nothing placed)\n";
    }
    for (const InstanceView& instance : view.instances) {
        out += std::string(instance.selected ? "  * " : "    ") + instance.name;
        if (!instance.group.empty()) {
            out += "  (group " + instance.group + ")";
        }
        out += "\n";
        if (instance.controls.empty()) {
            out += "      (shows no panel)\n";
            continue;
        }
        const Control& button = instance.controls.front();
        out += "      [ " + padded(caption(button), 16) + " ]" + otherProperties(button) + "\n";
        for (std::size_t i = 1; i < instance.controls.size(); ++i) {
            const Control& label = instance.controls[i];
            // The id and its colon take at least five columns and the caption fourteen: id "1" and
            // caption "PGM" give "        1:   PGM" once the trailing spaces are cut.
            std::string line = "        " + padded(label.id + ": ", 5) +
                               padded(caption(label), 14) + otherProperties(label);
            // Removes the padding left when a label has no other properties; the ": " after the id
            // means find_last_not_of never gives npos here.
            line.erase(line.find_last_not_of(' ') + 1);
            out += line + "\n";
        }
    }
    return out;
}

nlohmann::ordered_json panelJson(const PanelView& view) {
    nlohmann::ordered_json instances = nlohmann::ordered_json::array();
    for (const InstanceView& instance : view.instances) {
        nlohmann::ordered_json controls = nlohmann::ordered_json::array();
        for (const Control& control : instance.controls) {
            nlohmann::ordered_json properties = nlohmann::ordered_json::object();
            for (const auto& [name, value] : control.properties()) {
                // Should properties() give a name twice, the later value wins.
                properties[name] = value;
            }
            controls.push_back({{"id", control.id}, {"properties", std::move(properties)}});
        }
        instances.push_back({{"instance", instance.name},
                             {"group", instance.group},
                             {"selected", instance.selected},
                             {"panel", instance.panelId},
                             {"controls", std::move(controls)}});
    }
    nlohmann::ordered_json out = {{"type", "panel"}, {"instances", std::move(instances)}};
    // The "links" key exists only once the first push_back turns the missing key into an array, so
    // a view with no links has no "links" key.
    for (const LinkView& link : view.links) {
        out["links"].push_back({{"device", link.device},
                                {"name", link.name},
                                {"link", link.link},
                                {"status", link.status}});
    }
    return out;
}

} // namespace zarn::host
