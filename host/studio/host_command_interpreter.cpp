/*
 * Turns each text a component sends into studio calls. interpretCommand logs the text in the
 * instance's sent log, parses it, and dispatches: unquoted commands go to routerCommand, "TP",
 * "TG"/"XI" and "PS" to the panel handlers, and any other quoted command to notifyParent. Reads
 * answer with a reply the ledger hands out, which takeBack later matches to report how it came
 * back. Bad input is a transcript warning and a null reply; a panel layout that cannot be loaded
 * also sets studio.error. Observers hear of changes through studio.notify after the studio's state
 * is updated.
 */
#include "studio/host_command_interpreter.h"

#include "text/host_command.h"
#include "text/layout.h"

#include <string_view>

namespace zarn::host {

namespace {

// A poll of more destinations than this is cut to this many, with a warning.
constexpr long long maxPolledDestinations = 1024;

void missing(StudioState& studio, const Instance& instance, std::string_view word,
             Panels::Found found, std::string_view panel, std::string_view control) {
    // The warning tells an unknown panel from a known panel lacking the control, e.g. TP for
    // unknown panel "p".
    const std::string where = "panel \"" + std::string(panel) + "\"";
    studio.transcript.warning(
        instance.name, std::string(word) + " for " +
                           (found == Panels::Found::NoPanel
                                ? "unknown " + where
                                : "unknown control \"" + std::string(control) + "\" on " + where));
}

void* setProperty(StudioState& studio, Instance& instance, const std::string& text,
                  const HostCommand& command) {
    const auto& fields = command.fields;
    studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text);
    // Splits at the first '=': "a=b=c" sets property "a" to "b=c".
    const std::size_t equals = fields[0].find('=');
    if (equals == std::string_view::npos) {
        studio.transcript.warning(instance.name, "TP without property=value: " + text);
        return nullptr;
    }
    const std::string_view property = fields[0].substr(0, equals);
    const std::string_view value = fields[0].substr(equals + 1);
    const Panels::Found found = instance.panels.set(fields[1], fields[2], property, value);
    if (found != Panels::Found::Yes) {
        missing(studio, instance, command.word, found, fields[1], fields[2]);
    } else if (!studio.observers.empty()) {
        studio.notify([&](StudioObserver& observer) {
            observer.propertySet(instance.id, std::string(fields[1]), std::string(fields[2]),
                                 std::string(property), std::string(value));
        });
    }
    return nullptr;
}

void* readControls(StudioState& studio, Instance& instance, const std::string& text,
                   const HostCommand& command) {
    const auto& fields = command.fields;
    // "TG" reads with three fields and "XI" lists with two; both answer through the ledger so the
    // component must give the reply back.
    const bool get = command.word == "TG";
    std::string reply;
    const Panels::Found found = get ? instance.panels.get(fields[0], fields[1], fields[2], reply)
                                    : instance.panels.list(fields[0], fields[1], reply);
    if (found != Panels::Found::Yes) {
        studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text, "no reply");
        missing(studio, instance, command.word, found, fields[0], get ? fields[1] : "");
        return nullptr;
    }
    studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text,
                                    "\"" + reply + "\"");
    return studio.ledger.handOut(instance.id, text, reply);
}

bool isRelative(std::string_view path) {
    // Absolute means a leading '/' or '\\', or a drive letter such as "C:"; an empty path counts
    // as relative.
    return path.empty() ||
           !(path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// A layout that cannot be shown is an error of the action under way: the scenario fails
// at its line.
void* showPanel(StudioState& studio, Instance& instance, const std::string& text,
                const HostCommand& command) {
    const auto& fields = command.fields;
    // A relative path starts in the scenario's folder, as a module's path does.
    const bool relative = isRelative(fields[1]);
    const std::string path =
        relative ? studio.folder + "/" + std::string(fields[1]) : std::string(fields[1]);
    // Read once, and shared by every panel of every instance that shows it.
    std::shared_ptr<const Layout>& layout = studio.layouts[path];
    if (layout == nullptr) {
        Layout read = loadLayout(path);
        if (read.error) {
            // The null entry is removed so no empty layout stays cached and the next "PS" of that
            // path tries loading again.
            studio.layouts.erase(path);
            studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text,
                                            "no reply");
            // Only the first error of the action is kept.
            if (!studio.error) {
                studio.error = Error(instance.name + " shows panel \"" + std::string(fields[0]) +
                                     "\": " + read.error.what());
            }
            return nullptr;
        }
        layout = std::make_shared<const Layout>(std::move(read));
    }
    studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text,
                                    "shown, " + std::to_string(layout->controls.size()) +
                                        " controls" + (relative ? ", from " + path : ""));
    instance.panels.show(std::string(fields[0]), layout);
    studio.notify([&](StudioObserver& observer) { observer.instanceChanged(instance.id); });
    // The host's kept reply: takeBack reports it as given back against the rules.
    return studio.shownReply;
}

void* notifyParent(StudioState& studio, Instance& instance, const std::string& text,
                   const HostCommand& command) {
    studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text);
    const std::string message(command.fields[0]);
    // notified does not change the selection itself.
    const DestinationGroups::Answer answer = studio.groups.notified(instance.group, message);
    if (answer.kind == DestinationGroups::Answer::Kind::Broadcast) {
        postToGroup(studio, instance.group, answer.text);
    } else if (answer.kind == DestinationGroups::Answer::Kind::Echo) {
        studio.transcript.note("group " + instance.group + ": " + message + " from " +
                               instance.name + " is its selection already: not passed on");
    }
    // The parent's own rules hear it after the group has done with it.
    postNotification(studio, instance.id, message,
                     answer.kind != DestinationGroups::Answer::Kind::Nothing);
    return nullptr;
}

// The command as the transcript shows it: the numbers as the host read them.
std::string numericText(const HostCommand& command) {
    // Example: word "RR", numbers 5 1 8 and ADD give "RR 5 1 8 'ADD'".
    std::string text(command.word);
    for (std::size_t i = 0; i < command.numberCount; ++i) {
        text += " " + std::to_string(command.numbers[i]);
    }
    if (command.add) {
        text += " 'ADD'";
    }
    return text;
}

// "RN device database index": a database entry; for database 0, what the device's router
// calls that source now (Routers::sourceText). A rename changes it before its revertives
// go out, so a source button that compares the two finds them equal.
void* readDatabase(StudioState& studio, Instance& instance, const HostCommand& command) {
    const auto& n = command.numbers;
    const std::string text = numericText(command);
    // Database 0 is answered from the router's current source text, every other from the
    // databases; no entry gives a null reply.
    const std::optional<std::string> entry = n[1] == routerNamesDatabase
                                                 ? studio.routers.sourceText(n[0], n[2])
                                                 : studio.databases.get(n[0], n[1], n[2]);
    studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text,
                                    entry ? "\"" + *entry + "\"" : "no entry");
    return entry ? studio.ledger.handOut(instance.id, text, *entry) : nullptr;
}

// Checks a range command ("RR", "RP"); false when it is to be ignored.
bool rangeUsable(StudioState& studio, const Instance& instance, const HostCommand& command) {
    const auto& n = command.numbers;
    const std::string word(command.word);
    // A reversed range is refused for both words.
    if (n[1] > n[2]) {
        studio.transcript.warning(instance.name,
                                  word + " with its first destination after its last");
        return false;
    }
    if (!studio.routers.defined(n[0])) {
        studio.transcript.warning(instance.name, word + " on device " + std::to_string(n[0]) +
                                                     ", which is no router of this studio");
        // An unknown device is only a warning for "RR", which goes on to register, while "RP" is
        // dropped.
        return word != "RP";
    }
    return true;
}

void poll(StudioState& studio, const Instance& instance, const HostCommand& command) {
    const auto& n = command.numbers;
    long long last = n[2];
    // Computed in long long; e.g. destinations 0 to 2000 are cut to 0 to 1023, 1024 revertives.
    if (last - n[1] + 1 > maxPolledDestinations) {
        last = n[1] + maxPolledDestinations - 1;
        studio.transcript.warning(instance.name, "RP of more than " +
                                                     std::to_string(maxPolledDestinations) +
                                                     " destinations: only the first are answered");
    }
    for (long long destination = n[1]; destination <= last; ++destination) {
        const int index = static_cast<int>(destination);
        // Each revertive is queued for delivery, not sent to the component here.
        postRevertive(studio, instance.id, n[0], index, studio.routers.revertiveText(n[0], index));
    }
}

void* routerCommand(StudioState& studio, Instance& instance, const HostCommand& command) {
    // "RN" is logged by readDatabase together with its reply, so it goes first.
    if (command.word == "RN") {
        return readDatabase(studio, instance, command);
    }
    const auto& n = command.numbers;
    const std::string word(command.word);
    // Logged before the range check, so a refused command still shows in the transcript.
    studio.transcript.fromComponent(instance.name, zarn_kind_host_command, numericText(command));
    if ((word == "RR" || word == "RP") && !rangeUsable(studio, instance, command)) {
        return nullptr;
    }
    if (word == "RR") {
        studio.routers.registerRange(instance.id, n[0], {n[1], n[2]}, command.add);
    } else if (word == "RU") {
        studio.routers.unregister(instance.id, n[0]);
    } else if (word == "RP") {
        poll(studio, instance, command);
    } else if (word == "RT") {
        // Carried out in the studio's turn, as what a command sets off is.
        postTake(studio, instance.id, n[0], n[1], n[2]);
    } else if (word == "ET") {
        studio.timers.stop(instance.id, n[0]);
    } else if (word == "AS") {
        studio.routers.unregisterAll(instance.id);
        studio.timers.stopAll(instance.id);
    }
    // Only these three change registrations; "AS" also stops the instance's timers.
    if (word == "RR" || word == "RU" || word == "AS") {
        studio.notify(
            [&](StudioObserver& observer) { observer.registrationsChanged(instance.id); });
    }
    return nullptr;
}

} // namespace

void* interpretCommand(StudioState& studio, Instance& instance, const std::string& text) {
    // Recorded before parsing, so texts that fail to parse still appear in sentInAction.
    studio.instances.sent(instance, text);
    const ParsedHostCommand parsed = parseHostCommand(text);
    if (!parsed.command) {
        studio.transcript.fromComponent(instance.name, zarn_kind_host_command, text);
        studio.transcript.warning(instance.name, parsed.error.what() + ": " + text);
        return nullptr;
    }
    const HostCommand& command = *parsed.command;
    if (!command.quoted()) {
        return routerCommand(studio, instance, command);
    }
    if (command.word == "TP") {
        return setProperty(studio, instance, text, command);
    }
    if (command.word == "TG" || command.word == "XI") {
        return readControls(studio, instance, text, command);
    }
    if (command.word == "PS") {
        return showPanel(studio, instance, text, command);
    }
    // Every quoted word not handled above goes to the parent as a notification.
    return notifyParent(studio, instance, text, command);
}

void takeBack(StudioState& studio, Instance& instance, void* reply) {
    Transcript& transcript = studio.transcript;
    // The ledger decides from the instance and pointer whether the reply was handed out, kept, or
    // unknown.
    const zarn_reply_ledger::taken taken = studio.ledger.takeBack(instance.id, reply);
    switch (taken.what) {
    case zarn_reply_ledger::back::freed:
        transcript.fromComponent(instance.name, zarn_kind_give_back, "reply to " + taken.label);
        break;
    case zarn_reply_ledger::back::null:
        transcript.fromComponent(instance.name, zarn_kind_give_back, "null");
        break;
    case zarn_reply_ledger::back::kept:
        transcript.failure(instance.name,
                           "gave back a reply that the host keeps (replies to PS are the host's)");
        break;
    case zarn_reply_ledger::back::twice: // a studio frees at once: a second is unknown
    case zarn_reply_ledger::back::unknown:
        transcript.failure(instance.name, "gave back a pointer that the host never handed it, or "
                                          "gave one back twice");
        break;
    }
}

} // namespace zarn::host
