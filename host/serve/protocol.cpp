/*
 * Turns one text message from a page into a ClientAction, or into the reason it is refused,
 * checking its size, its JSON form, its type and each field that type needs. The helpers text,
 * number and takes each read one field, set an error text and give false on the first bad value,
 * so the && chains stop there and keep that message. An id read successfully is kept even on a
 * refused message, so the error reply can name it. errorMessage and pongMessage build replies and
 * leave out an id of 0.
 */
#include "serve/protocol.h"

#include <algorithm>
#include <climits>

namespace zarn::host {

namespace {

using json = nlohmann::json;

// Only the error is set; the caller adds an id where one was read.
ParsedClientMessage refused(std::string why) {
    ParsedClientMessage parsed;
    parsed.error = std::move(why);
    return parsed;
}

// A text field: there, a string, not empty, not too long.
bool text(const json& message, const char* key, std::string& out, std::string& error) {
    const auto found = message.find(key);
    // A missing field and a field of another JSON type both give the same message.
    if (found == message.end() || !found->is_string()) {
        error = std::string("\"") + key + "\" wants a text";
        return false;
    }
    out = found->get<std::string>();
    // The bounds are in bytes, so maxClientText limits UTF-8 bytes, not characters; "" is refused.
    if (out.empty() || out.size() > maxClientText) {
        error = std::string("\"") + key + "\" wants a text of 1 to " +
                std::to_string(maxClientText) + " bytes";
        return false;
    }
    return true;
}

// A number field: there, an integer, from `least` to `most`.
bool number(const json& message, const char* key, long long least, long long most, long long& out,
            std::string& error) {
    const auto found = message.find(key);
    if (found == message.end() || !found->is_number_integer()) {
        error = std::string("\"") + key + "\" wants a whole number";
        return false;
    }
    // An unsigned value above LLONG_MAX is clamped to LLONG_MAX instead of wrapping to a negative
    // number, so 2^64-1 is judged as LLONG_MAX against the range.
    const long long value = found->is_number_unsigned()
                                ? static_cast<long long>(std::min<unsigned long long>(
                                      found->get<unsigned long long>(), LLONG_MAX))
                                : found->get<long long>();
    if (value < least || value > most) {
        error = std::string("\"") + key + "\" wants a number from " + std::to_string(least) +
                " to " + std::to_string(most);
        return false;
    }
    out = value;
    return true;
}

// The same, for an int.
bool number(const json& message, const char* key, int least, int& out, std::string& error) {
    long long value = 0;
    // The upper bound is INT_MAX, so the cast below loses nothing.
    if (!number(message, key, least, INT_MAX, value, error)) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// A salvo's takes: an array of [device, destination, source], each within what a route
// may name. Duplicates and sizes are the studio's to judge.
bool takes(const json& message, std::vector<SalvoTake>& out, std::string& error) {
    const auto found = message.find("takes");
    // Set before any check, so every failure in takes reports this one message.
    error = "\"takes\" wants an array of [device, destination, source]";
    if (found == message.end() || !found->is_array()) {
        return false;
    }
    out.reserve(found->size());
    for (const json& take : *found) {
        if (!take.is_array() || take.size() != 3) {
            return false;
        }
        long long numbers[3] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            const json& n = take[i];
            // An unsigned value above INT_MAX is refused before get<long long>, which would wrap
            // values above LLONG_MAX.
            if (!n.is_number_integer() ||
                (n.is_number_unsigned() && n.get<unsigned long long>() > INT_MAX)) {
                return false;
            }
            numbers[i] = n.get<long long>();
            // The device may be 0, while the destination and source start at 1: [0, 3, 7] passes
            // and [0, 0, 7] is refused.
            if (numbers[i] < (i == 0 ? 0 : 1) || numbers[i] > INT_MAX) {
                return false;
            }
        }
        out.push_back({static_cast<int>(numbers[0]), static_cast<int>(numbers[1]),
                       static_cast<int>(numbers[2])});
    }
    return true;
}

} // namespace

ParsedClientMessage parseClientMessage(std::string_view textIn) {
    // The size is checked before parsing, so an oversize text is never parsed.
    if (textIn.size() > maxClientMessage) {
        return refused("a message of more than " + std::to_string(maxClientMessage) + " bytes");
    }
    // Parsing without exceptions: a malformed text gives a discarded value instead of throwing.
    const json message = json::parse(textIn.begin(), textIn.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return refused("not a JSON object");
    }
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) {
        return refused("\"type\" wants a text");
    }
    const std::string kind = type->get<std::string>();
    ClientAction action;
    std::string error;
    // The id is optional; when present it must be from 1 to maxClientId, so 0 is left to mean
    // none.
    if (message.contains("id") && !number(message, "id", 1, maxClientId, action.id, error)) {
        // The type, sent by the page, is cut to 64 bytes in the error text.
        return refused(kind.substr(0, 64) + ": " + error);
    }
    bool ok = true;
    if (kind == "press" || kind == "release") {
        action.kind = kind == "press" ? ClientAction::Kind::Press : ClientAction::Kind::Release;
        ok = text(message, "instance", action.instance, error) &&
             text(message, "control", action.control, error);
    } else if (kind == "route") {
        action.kind = ClientAction::Kind::Route;
        ok = number(message, "device", 0, action.device, error) &&
             number(message, "destination", 1, action.destination, error) &&
             number(message, "source", 1, action.source, error);
    } else if (kind == "name") {
        // A source's name, or a destination's: one of the two.
        const bool destination = message.contains("destination");
        // The presence of "destination" decides; a message with neither is read as a source name
        // and is refused for its missing "source".
        if (destination && message.contains("source")) {
            return refused("name: a source or a destination, not both");
        }
        action.kind =
            destination ? ClientAction::Kind::NameDestination : ClientAction::Kind::NameSource;
        ok = number(message, "device", 0, action.device, error) &&
             (destination ? number(message, "destination", 1, action.destination, error)
                          : number(message, "source", 1, action.source, error)) &&
             text(message, "name", action.name, error);
    } else if (kind == "lock" || kind == "unlock") {
        action.kind = kind == "lock" ? ClientAction::Kind::Lock : ClientAction::Kind::Unlock;
        ok = number(message, "device", 0, action.device, error) &&
             number(message, "destination", 1, action.destination, error);
        const auto force = message.find("force");
        if (ok && force != message.end()) {
            // "force" is accepted only in an unlock; a "force" in a lock refuses the message even
            // when it is a boolean.
            ok = force->is_boolean() && kind == "unlock";
            // The error is set either way; it is read only when ok is false.
            error = "\"force\" wants true or false, and only in an unlock";
            action.force = ok && force->get<bool>();
        }
    } else if (kind == "always-arm") {
        action.kind = ClientAction::Kind::AlwaysArm;
        ok = number(message, "device", 0, action.device, error) &&
             number(message, "destination", 1, action.destination, error);
        const auto always = message.find("always");
        if (ok && (always == message.end() || !always->is_boolean())) {
            ok = false;
            error = "\"always\" wants true or false";
        }
        // The && keeps always from being dereferenced unless the check above found it to be a
        // boolean.
        action.always = ok && always->get<bool>();
    } else if (kind == "fire") {
        action.kind = ClientAction::Kind::Fire;
        ok = text(message, "salvo", action.name, error);
    } else if (kind == "salvo-save" || kind == "salvo-delete" || kind == "salvo-move") {
        action.kind = kind == "salvo-save"     ? ClientAction::Kind::SalvoSave
                      : kind == "salvo-delete" ? ClientAction::Kind::SalvoDelete
                                               : ClientAction::Kind::SalvoMove;
        // salvo-delete needs only the salvo's name; salvo-save also wants its takes, and
        // salvo-move a place from 1.
        ok = text(message, "salvo", action.name, error) &&
             (kind != "salvo-save" || takes(message, action.takes, error)) &&
             (kind != "salvo-move" || number(message, "place", 1, action.place, error));
    } else if (kind == "take-mode") {
        action.kind = ClientAction::Kind::TakeMode;
        // The mode is kept in action.name, and only "now" or "arm" pass.
        ok = text(message, "mode", action.name, error) &&
             (action.name == "now" || action.name == "arm");
        if (!ok) {
            // One message covers a missing mode, a mode of the wrong type and a text that is
            // neither value.
            error = "\"mode\" wants \"now\" or \"arm\"";
        }
    } else if (kind == "ping") {
        // A ping has no fields; its id, if any, is carried to the pong.
        action.kind = ClientAction::Kind::Ping;
    } else {
        return refused("unknown type \"" + kind.substr(0, 64) + "\"");
    }
    if (!ok) {
        // The id read is returned with the refusal so the page can tell which request failed; a
        // refused id itself is not carried.
        ParsedClientMessage parsed = refused(kind + ": " + error);
        parsed.id = action.id;
        return parsed;
    }
    ParsedClientMessage parsed;
    parsed.id = action.id;
    parsed.action = std::move(action);
    return parsed;
}

nlohmann::ordered_json errorMessage(const std::string& why, std::string_view refused,
                                    long long id) {
    nlohmann::ordered_json message = {
        {"type", "error"}, {"error", why}, {"message", std::string(refused.substr(0, 200))}};
    // An id of 0 means the message had none, so the field is left out.
    if (id != 0) {
        message["id"] = id;
    }
    return message;
}

nlohmann::ordered_json pongMessage(long long id) {
    nlohmann::ordered_json message = {{"type", "pong"}};
    if (id != 0) {
        message["id"] = id;
    }
    return message;
}

} // namespace zarn::host
