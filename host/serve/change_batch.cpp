#include "serve/change_batch.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace zarn::host {

namespace {

using json = nlohmann::ordered_json;

// The member `field` of `object`, or null.
const json& member(const json& object, const char* field) {
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(field);
    return found == object.end() ? none : *found;
}

// What a change supersedes: the changes of the same key, and with a whole instance's, the
// changes its instance owns.
struct Key {
    std::string text;     // empty: it supersedes nothing
    std::string instance; // the instance that owns the change (its name as a key part), if any
    bool wholeInstance;   // it is the whole instance's
};

// Appends a value as a part of a key: a string as its length, ':' and itself, so that no
// two keys' parts run into each other; a whole number as itself.
void appendPart(std::string& text, const json& value) {
    if (value.is_string()) {
        const std::string& part = value.get_ref<const std::string&>();
        text += std::to_string(part.size());
        text += ':';
        text += part;
    } else if (value.is_number_integer()) {
        text += std::to_string(value.get<std::int64_t>());
    } else {
        text += value.dump();
    }
}

std::string partOf(const json& value) {
    std::string text;
    appendPart(text, value);
    return text;
}

// A kind and values joined into a key, a '\x1f' before each value.
std::string keyText(const char* kind, std::initializer_list<const json*> values) {
    std::string text = kind;
    for (const json* value : values) {
        text += '\x1f';
        appendPart(text, *value);
    }
    return text;
}

Key keyOf(const std::string& kind, const json& change) {
    const auto field = [&](const char* name) { return &member(change, name); };
    if (kind == "property") {
        return {keyText("property", {field("instance"), field("control"), field("property")}),
                partOf(*field("instance")), false};
    }
    if (kind == "selected" || kind == "stale" || kind == "registered") {
        return {keyText(kind.c_str(), {field("instance")}), partOf(*field("instance")), false};
    }
    if (kind == "instance" || kind == "gone") {
        // An instance change carries the whole instance, a gone change only its name.
        const json& name = kind == "gone" ? member(change, "instance")
                                          : member(member(change, "instance"), "instance");
        return {keyText("instance", {&name}), partOf(name), true};
    }
    if (kind == "route" || kind == "lock" || kind == "destination" || kind == "always-arm") {
        return {keyText(kind.c_str(), {field("device"), field("destination")}), "", false};
    }
    if (kind == "source") {
        return {keyText("source", {field("device"), field("source")}), "", false};
    }
    if (kind == "firing") {
        return {keyText("firing", {field("salvo")}), "", false};
    }
    if (kind == "salvo") {
        return {keyText("salvo", {&member(member(change, "salvo"), "name")}), "", false};
    }
    if (kind == "salvo-gone") {
        return {keyText("salvo", {field("salvo")}), "", false}; // as a salvo change of it
    }
    if (kind == "salvo-order" || kind == "take-mode") {
        return {kind == "take-mode" ? keyText("take-mode", {field("position")}) : kind, "", false};
    }
    if (kind == "router") {
        return {keyText("router", {&member(member(change, "router"), "device")}), "", false};
    }
    return {"", "", false};
}

} // namespace

ChangeBatch::ChangeBatch(std::size_t maxLines) : maxLines_(std::max<std::size_t>(maxLines, 1)) {}

void ChangeBatch::add(json change) {
    const json& kind = member(change, "change");
    if (kind.is_string() && kind.get_ref<const std::string&>() == "line") {
        keepLine(std::move(change));
        return;
    }
    const Key key =
        kind.is_string() ? keyOf(kind.get_ref<const std::string&>(), change) : Key{"", "", false};
    if (key.text.empty()) {
        changes_.push_back(std::move(change));
        return;
    }
    if (key.wholeInstance) {
        if (const auto owned = ofInstance_.find(key.instance); owned != ofInstance_.end()) {
            for (const std::string& superseded : owned->second) {
                drop(superseded);
            }
            ofInstance_.erase(owned);
        }
    }
    // A key that waited is in its instance's list already.
    const bool waited = drop(key.text);
    changes_.push_back(std::move(change));
    byKey_[key.text] = std::prev(changes_.end());
    if (!waited && !key.wholeInstance && !key.instance.empty()) {
        ofInstance_[key.instance].push_back(key.text);
    }
}

void ChangeBatch::addLine(TranscriptLine line) {
    keepLine(std::move(line));
}

void ChangeBatch::keepLine(Change line) {
    if (lines_.size() == maxLines_) {
        changes_.erase(lines_.front());
        lines_.pop_front();
        ++skippedLines_;
    }
    changes_.push_back(std::move(line));
    lines_.push_back(std::prev(changes_.end()));
}

bool ChangeBatch::drop(const std::string& key) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) {
        return false;
    }
    changes_.erase(found->second);
    byKey_.erase(found);
    return true;
}

json ChangeBatch::take() {
    if (skippedLines_ != 0) {
        // Lines are skipped only once maxLines are kept: there is a first one to stand before.
        changes_.insert(lines_.front(),
                        json{{"change", "lines-skipped"}, {"count", skippedLines_}});
    }
    json taken = json::array();
    auto& array = taken.get_ref<json::array_t&>();
    array.reserve(changes_.size());
    for (Change& change : changes_) {
        if (json* object = std::get_if<json>(&change)) {
            array.push_back(std::move(*object));
        } else {
            array.push_back(
                {{"change", "line"}, {"line", std::get<TranscriptLine>(change).json()}});
        }
    }
    changes_.clear();
    byKey_.clear();
    ofInstance_.clear();
    lines_.clear();
    skippedLines_ = 0;
    return taken;
}

} // namespace zarn::host
