/*
 * Parses layout text into controls and keeps each control's properties searchable. parseLayout
 * tokenizes each line, takes the first word as the control's id and the rest as property=value
 * words, and stops at the first bad line with an error naming the file or line number. loadLayout
 * first reads the file within maxLayoutBytes. Control stores properties in a vector to keep their
 * order and adds a hash index once it grows past `scanned`.
 */
#include "text/layout.h"

#include "text/text_file.h"
#include "text/tokens.h"

namespace zarn::host {

// The index is copied deeply, since a unique_ptr cannot be shared.
Control::Control(const Control& other)
    : id(other.id), properties_(other.properties_),
      index_(other.index_
                 ? std::make_unique<std::unordered_map<std::string, std::size_t>>(*other.index_)
                 : nullptr) {}

Control& Control::operator=(const Control& other) {
    if (this != &other) {
        // Copy first, then move in, so a throwing copy leaves *this unchanged.
        Control copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::size_t Control::position(std::string_view name) const {
    if (index_) {
        const auto found = index_->find(std::string(name));
        return found != index_->end() ? found->second : properties_.size();
    }
    for (std::size_t i = 0; i < properties_.size(); ++i) {
        if (properties_[i].first == name) {
            return i;
        }
    }
    return properties_.size();
}

const std::string* Control::find(std::string_view name) const {
    const std::size_t at = position(name);
    return at != properties_.size() ? &properties_[at].second : nullptr;
}

void Control::set(std::string_view name, std::string_view value) {
    const std::size_t at = position(name);
    if (at != properties_.size()) {
        properties_[at].second = value;
        return;
    }
    properties_.emplace_back(std::string(name), std::string(value));
    // The new entry's position is the old size, `at`. Passing `scanned` (the ninth property)
    // builds the index from every property at once; later ones are added one by one.
    if (index_) {
        index_->emplace(std::string(name), at);
    } else if (properties_.size() > scanned) {
        index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t i = 0; i < properties_.size(); ++i) {
            index_->emplace(properties_[i].first, i);
        }
    }
}

Layout parseLayout(const std::string& text, const std::string& file) {
    Layout layout;
    int number = 0;
    for (const std::string& line : textLines(text)) {
        ++number;
        const Tokens tokens = tokenize(line);
        const auto where = [&] {
            return (file.empty() ? "line " : file + ":") + std::to_string(number) + ": ";
        };
        if (tokens.error) {
            layout.error = Error(where() + tokens.error.what());
            return layout;
        }
        if (tokens.words.empty()) {
            continue;
        }
        const std::string& id = tokens.words[0];
        if (id.empty() || id.find('=') != std::string::npos) {
            layout.error =
                Error(where() + "a line starts with the control's id, not \"" + id + "\"");
            return layout;
        }
        // Checked before this line's control is added, so the error comes on control
        // maxLayoutControls + 1.
        if (layout.controls.size() == maxLayoutControls) {
            layout.error = Error(where() + "more than " + std::to_string(maxLayoutControls) +
                                 " controls, the most a layout holds");
            return layout;
        }
        // emplace fails for an id already indexed; the index maps to the position the control is
        // about to take.
        if (!layout.index.emplace(id, layout.controls.size()).second) {
            layout.error = Error(where() + "the control \"" + id + "\" is there already");
            return layout;
        }
        Control control(id);
        for (std::size_t i = 1; i < tokens.words.size(); ++i) {
            const std::string& word = tokens.words[i];
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos || equals == 0) {
                layout.error = Error(where() + "\"" + word + "\" is no property=value");
                return layout;
            }
            // A property repeated on one line keeps its first position and takes the last value.
            control.set(std::string_view(word).substr(0, equals),
                        std::string_view(word).substr(equals + 1));
        }
        layout.controls.push_back(std::move(control));
    }
    return layout;
}

Layout loadLayout(const std::string& path) {
    const TextFile file = readTextFile(path, maxLayoutBytes, "a layout");
    if (file.error) {
        Layout unread;
        unread.error = file.error;
        return unread;
    }
    return parseLayout(file.text, path);
}

} // namespace zarn::host
