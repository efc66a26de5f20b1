// The panels one instance has shown, and the properties of their controls.
#pragma once

#include "text/layout.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn::host {

// A shown panel: the controls of its layout, which every panel of that layout shares, and
// the controls this panel changed, each copied the first time it is ("TP"). Finding a
// control takes constant time however many the panel has.
class Panel {
public:
    Panel(std::string panelId, std::shared_ptr<const Layout> layout)
        : id(std::move(panelId)), layout_(std::move(layout)) {}

    std::string id;

    std::size_t size() const { return layout_->controls.size(); }
    // The control at `position`, as this panel has it.
    const Control& at(std::size_t position) const;
    const Control* control(std::string_view controlId) const;
    // The control, to be changed on this panel alone; null when it is not there.
    Control* changeable(std::string_view controlId);

private:
    std::shared_ptr<const Layout> layout_;
    std::unordered_map<std::size_t, Control> changed_;
};

class Panels {
public:
    enum class Found { Yes, NoPanel, NoControl };

    // Shows `layout` as panel `id`, in place of what that panel showed before.
    void show(const std::string& id, std::shared_ptr<const Layout> layout);
    // Sets one property ("TP").
    Found set(std::string_view panel, std::string_view control, std::string_view property,
              std::string_view value);
    // "property=value", or every property of the control for "all", one a line ("TG").
    // A property the control does not have reads as empty.
    Found get(std::string_view panel, std::string_view control, std::string_view property,
              std::string& reply) const;
    // The ids of the panel's controls that start with `prefix`, comma-separated ("XI").
    Found list(std::string_view panel, std::string_view prefix, std::string& reply) const;

    const Control* control(std::string_view control) const; // on any panel, first shown first
    const std::vector<Panel>& all() const { return panels_; }

private:
    Panel* panel(std::string_view id);
    const Panel* panel(std::string_view id) const;

    std::vector<Panel> panels_;
};

} // namespace zarn::host
