/*
 * Holds the panels an instance has shown and the control properties behind the "TP", "TG" and "XI"
 * commands. A Panel reads controls from its shared layout until one is changed. On the first
 * change the control is copied into changed_, and from then on at() returns the copy. Panels keeps
 * panels in the order they were first shown and finds them by id with a linear search.
 */
#include "studio/panels.h"

namespace zarn::host {

const Control& Panel::at(std::size_t position) const {
    const auto changed = changed_.find(position);
    // A copy this panel changed wins over the layout's shared control.
    return changed != changed_.end() ? changed->second : layout_->controls[position];
}

const Control* Panel::control(std::string_view controlId) const {
    // A position equal to the control count is taken to mean the layout has no such control.
    const std::size_t at = layout_->position(controlId);
    return at != size() ? &this->at(at) : nullptr;
}

Control* Panel::changeable(std::string_view controlId) {
    const std::size_t at = layout_->position(controlId);
    if (at == size()) {
        return nullptr;
    }
    // try_emplace copies the layout's control only the first time, so later changes build on
    // earlier ones. Pointers to unordered_map elements stay valid when the map rehashes.
    return &changed_.try_emplace(at, layout_->controls[at]).first->second;
}

void Panels::show(const std::string& id, std::shared_ptr<const Layout> layout) {
    for (Panel& shown : panels_) {
        if (shown.id == id) {
            // Showing an id again replaces the whole Panel, dropping every change it held. The
            // panel keeps its place in the show order.
            shown = Panel(id, std::move(layout));
            return;
        }
    }
    panels_.emplace_back(id, std::move(layout));
}

Panels::Found Panels::set(std::string_view panelId, std::string_view controlId,
                          std::string_view property, std::string_view value) {
    Panel* target = panel(panelId);
    if (target == nullptr) {
        return Found::NoPanel;
    }
    Control* control = target->changeable(controlId);
    if (control == nullptr) {
        return Found::NoControl;
    }
    control->set(property, value);
    return Found::Yes;
}

Panels::Found Panels::get(std::string_view panelId, std::string_view controlId,
                          std::string_view property, std::string& reply) const {
    const Panel* target = panel(panelId);
    if (target == nullptr) {
        return Found::NoPanel;
    }
    const Control* control = target->control(controlId);
    if (control == nullptr) {
        return Found::NoControl;
    }
    // Properties are joined by "\n" with no trailing newline, so a control with no properties
    // gives an empty reply.
    if (property == "all") {
        reply.clear();
        for (const auto& [name, value] : control->properties()) {
            reply += (reply.empty() ? "" : "\n") + name + "=" + value;
        }
        return Found::Yes;
    }
    const std::string* value = control->find(property);
    // A property the control lacks still answers Found::Yes, as "name=".
    reply.assign(property);
    reply += "=";
    if (value != nullptr) {
        reply += *value;
    }
    return Found::Yes;
}

Panels::Found Panels::list(std::string_view panelId, std::string_view prefix,
                           std::string& reply) const {
    const Panel* target = panel(panelId);
    if (target == nullptr) {
        return Found::NoPanel;
    }
    reply.clear();
    for (std::size_t i = 0; i < target->size(); ++i) {
        const std::string& id = target->at(i).id;
        // An empty prefix matches every id, and an id shorter than the prefix never matches. Ids
        // come in layout order.
        if (id.compare(0, prefix.size(), prefix) == 0) {
            reply += (reply.empty() ? "" : ",") + id;
        }
    }
    return Found::Yes;
}

const Control* Panels::control(std::string_view id) const {
    // Panels are searched in show order, and the first panel holding the id wins.
    for (const Panel& shown : panels_) {
        if (const Control* found = shown.control(id)) {
            return found;
        }
    }
    return nullptr;
}

Panel* Panels::panel(std::string_view id) {
    for (Panel& shown : panels_) {
        if (shown.id == id) {
            return &shown;
        }
    }
    return nullptr;
}

const Panel* Panels::panel(std::string_view id) const {
    for (const Panel& shown : panels_) {
        if (shown.id == id) {
            return &shown;
        }
    }
    return nullptr;
}

} // namespace zarn::host
