// The browser panel's messages over its WebSocket, as JSON objects, one a message. Every
// message both ways, with its fields, is in docs/page-protocol.md, which a test holds
// this reader, the studio's messages and the page's handlers to.
//
// Reading is pure: text in, an action or the reason it is none out. A message of more
// than maxClientMessage bytes, one that is no JSON object, of an unknown type or with a
// field missing or out of range, is refused with a reason and changes nothing. A message
// may carry an "id" (a whole number from 1 to maxClientId) that the answer about it (an
// error, a pong) carries back, so that a page knows which of its actions was refused.
#pragma once

#include "studio/salvos.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::host {

struct ClientAction {
    enum class Kind {
        Press,
        Release,
        Route,
        NameSource,
        Ping,
        NameDestination,
        Lock,
        Unlock,
        Fire,
        AlwaysArm,
        SalvoSave,
        SalvoDelete,
        SalvoMove,
        TakeMode
    };
    Kind kind = Kind::Ping;
    std::string instance;           // press, release
    std::string control;            // press, release
    int device = 0;                 // route, name: from 0
    int destination = 0;            // route, name, lock, unlock: from 1
    int source = 0;                 // route, name: from 1
    std::string name;               // name; fire, salvo-*: the salvo's; take-mode: "now" or "arm"
    std::vector<SalvoTake> takes{}; // salvo-save: every take the salvo makes
    int place = 0;                  // salvo-move: from 1
    bool force = false;             // unlock
    bool always = false;            // always-arm: marked so, or not
    long long id = 0;               // the page's own number for it; 0 for none
};

struct ParsedClientMessage {
    std::optional<ClientAction> action;
    std::string error; // why the text is no message, when it is none
    long long id = 0;  // the message's id, when it has a good one, even when refused
};

constexpr std::size_t maxClientMessage = 64 * 1024;
// The largest id: every whole number a page's JavaScript holds exactly.
constexpr long long maxClientId = (1LL << 53) - 1;
// The longest instance, control or source name a message may carry.
constexpr std::size_t maxClientText = 1024;

ParsedClientMessage parseClientMessage(std::string_view text);

// {"type":"error","error":<why>,"message":<the start of what was refused>[,"id":<id>]}
nlohmann::ordered_json errorMessage(const std::string& why, std::string_view refused,
                                    long long id = 0);
// {"type":"pong"[,"id":<id>]}
nlohmann::ordered_json pongMessage(long long id);

} // namespace zarn::host
