// Layout files: the controls of a panel and their initial properties.
//
// The format, one control a line:
//
//   # the destination button
//   Button  text="" statesheet="" stylesheet=""
//   Vid     text="" statesheet=""
//
// First the control's id, then any number of property=value words (a value with blanks
// in double quotes). Blank lines and # comments are passed over. Ids are unique.
#pragma once

#include "text/error.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarn::host {

// A control and its properties. Finding a property takes constant time however many the
// control has: a control with more than a few keeps an index of them.
class Control {
public:
    Control() = default;
    explicit Control(std::string controlId) : id(std::move(controlId)) {}
    Control(const Control& other);
    Control& operator=(const Control& other);
    Control(Control&&) noexcept = default;
    Control& operator=(Control&&) noexcept = default;
    ~Control() = default;

    std::string id;

    // In the order the layout names them, then in the order they were first set.
    const std::vector<std::pair<std::string, std::string>>& properties() const {
        return properties_;
    }
    const std::string* find(std::string_view name) const;
    void set(std::string_view name, std::string_view value);

private:
    // Controls with more properties than this index them.
    static constexpr std::size_t scanned = 8;
    // Where the property stands; properties_.size() when it is not there.
    std::size_t position(std::string_view name) const;
    std::vector<std::pair<std::string, std::string>> properties_;
    // Name to position, once there are more than `scanned`; out of line, so that the
    // usual small control stays small.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

struct Layout {
    std::vector<Control> controls;
    // Control id to its position in controls: a control is found in constant time however
    // many there are.
    std::unordered_map<std::string, std::size_t> index;
    // When the text is no layout: "line N: ..." for a text, "file:N: ..." for a file.
    Error error; // why the layout could not be read

    // Where the control stands; controls.size() when it is not there.
    std::size_t position(std::string_view id) const {
        const auto found = index.find(std::string(id));
        return found != index.end() ? found->second : controls.size();
    }
};

// The most controls a layout holds; one with more is an error.
constexpr std::size_t maxLayoutControls = 1000000;

// The layout in `text`; `file` names it in the error, if any.
Layout parseLayout(const std::string& text, const std::string& file = "");
// The layout in the file at `path`. A file that can't be read, a folder, a device, a FIFO
// or a socket, and a file of more than maxLayoutBytes are errors too. Lines may end in LF,
// CRLF or CR, and a UTF-8 byte order mark at the start is passed over.
constexpr unsigned long long maxLayoutBytes = 64ull << 20;
Layout loadLayout(const std::string& path);

} // namespace zarn::host
