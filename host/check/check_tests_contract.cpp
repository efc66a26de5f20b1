// zarn-host check: the host contract, message by message: replies, commands, exceptions,
// and every kind of message a host may deliver, well-formed or not.
#include "check/check_session.h"
#include "check/check_tests.h"
#include "check/check_workout.h"
#include "text/text_file.h"

#include <zarn_script_helper/parsed_command.h>
#include <zarn_script_helper/record_builders.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zarn::host {

namespace check_tests {

namespace {

// The first breach of `kind`, as the test's reason; a pass when there is none.
TestOutcome noBreach(const CheckSession& session, const char* kind) {
    // `breaches(kind)` holds every breach of that kind that the session recorded during the run.
    // The first one becomes the reason, and any others are only counted.
    const std::vector<std::string>& seen = session.breaches(kind);
    if (seen.empty()) {
        return TestOutcome::pass();
    }
    // For example, three breaches give the reason "<first breach> (and 2 more)". A single breach
    // is reported bare, with no count.
    return TestOutcome::fail(
        seen.front() +
        (seen.size() > 1 ? " (and " + std::to_string(seen.size() - 1) + " more)" : ""));
}

// A workout of one instance with the host answering as told, destroyed at its end.
TestOutcome workedOut(CheckContext& context, const char* kind,
                      CheckSession::Answers answers = CheckSession::Answers::Normal,
                      std::size_t length = 6) {
    // Each call gets a fresh session. `answers` is set before `create`, so the chosen way of
    // answering also covers whatever the component asks of its host while it is being made.
    CheckSession session(context.module, context.inFlight);
    session.answers = answers;
    const int id = session.create(folderOf(context.modulePath).c_str());
    if (id < 0) {
        return TestOutcome::fail(session.whyNoComponent());
    }
    // `length` is handed to the workout through its texts. The default is 6, and `wholeCommands`
    // passes 300 to run the same workout with longer texts.
    WorkoutTexts texts;
    texts.length = length;
    workout(session, id, texts);
    // The instance is destroyed before the breaches are read, so anything that goes wrong during
    // destruction counts as well.
    session.destroy(id);
    // With a null kind the test passes whenever the workout returns. These tests ask only that the
    // module get through it.
    return kind != nullptr ? noBreach(session, kind) : TestOutcome::pass();
}

// Messages that call for nothing: the instance must send nothing while they arrive.
TestOutcome sendsNothing(CheckSession& session, int id, const std::string& what,
                         void (*deliver)(CheckSession&, int)) {
    // The sent list is measured before delivery. After delivery, `sent[before]` is the first
    // command the deliveries added, which is the one the reason quotes.
    const std::size_t before = session.instance(id).sent.size();
    deliver(session, id);
    const std::vector<std::string>& sent = session.instance(id).sent;
    if (sent.size() != before) {
        return TestOutcome::fail(what + " made it send \"" + sent[before] + "\"");
    }
    return TestOutcome::pass();
}

// One instance, made and worked out once, for the message tests.
struct Placed {
    // `session` is declared before `id`, so it is built first from the context. `id` stays
    // negative when creation fails, and callers check it and report `whyNoComponent`.
    explicit Placed(CheckContext& context) : session(context.module, context.inFlight) {
        id = session.create(folderOf(context.modulePath).c_str());
        if (id >= 0) {
            workout(session, id);
        }
    }
    CheckSession session;
    int id;
};

std::string big(std::size_t size, char fill) {
    return std::string(size, fill);
}

} // namespace

// Passes when the workout records no breach of the "replies" kind.
TestOutcome givenBack(CheckContext& context) {
    return workedOut(context, "replies");
}

TestOutcome parentReplies(CheckContext& context) {
    // The session reads every reply, gives it back and reports what goes wrong.
    return workedOut(context, nullptr);
}

// Survived: what a component does with what it gets is its own.
TestOutcome nullAnswers(CheckContext& context) {
    return workedOut(context, nullptr, CheckSession::Answers::Null);
}

TestOutcome emptyAnswers(CheckContext& context) {
    return workedOut(context, nullptr, CheckSession::Answers::Empty);
}

// The same workout with the default text length, failing on any breach of the "commands" kind.
TestOutcome knownCommands(CheckContext& context) {
    return workedOut(context, "commands");
}

// As `knownCommands`, but the workout texts are 300 long instead of 6.
TestOutcome wholeCommands(CheckContext& context) {
    return workedOut(context, "commands", CheckSession::Answers::Normal, 300);
}

TestOutcome hostKinds(CheckContext& context) {
    return workedOut(context, "kinds");
}

// The factory is called with paths holding apostrophes, percent signs, backslashes and bytes above
// 0x7f. A failed creation is allowed, and only a made instance is destroyed. Any exception breach
// ends the test here, and `noBreach` is called again only to build the reason.
TestOutcome noExceptions(CheckContext& context) {
    // The factory with paths a host may give besides the usual one, then a whole life.
    {
        CheckSession session(context.module, context.inFlight);
        for (const char* path : {"it's/o'clock", "%1%2/\\", "\xff\xfe/folder"}) {
            const int id = session.create(path);
            if (id >= 0) {
                session.destroy(id);
            }
        }
        if (!session.breaches("exceptions").empty()) {
            return noBreach(session, "exceptions");
        }
    }
    const TestOutcome outcome = workedOut(context, "exceptions");
    // The shared escape counter is consulted only after a passing workout. The reason is the
    // recorded line with its leading "zarn_script_helper: " cut off by length.
    if (outcome.kind == TestOutcome::Kind::Pass && context.inFlight.escaped.load() != 0) {
        // Its base caught it; it escaped the component's own code all the same.
        return TestOutcome::fail(
            std::string(context.inFlight.escapedLine).substr(std::strlen("zarn_script_helper: ")));
    }
    return outcome;
}

// The session lives in its own block, so the instance is destroyed and the session gone before the
// foreign-call count is read.
TestOutcome hostThread(CheckContext& context) {
    {
        CheckSession session(context.module, context.inFlight);
        const int id = session.create(folderOf(context.modulePath).c_str());
        if (id < 0) {
            return TestOutcome::fail(session.whyNoComponent());
        }
        workout(session, id);
        // A thread the component started may call a moment after its call returned.
        for (int wait = 0; wait < 20 && context.inFlight.foreignCalls.load() == 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        session.destroy(id);
    }
    // The reason quotes the recorded foreign call, and adds the total only when there were two or
    // more.
    const int calls = context.inFlight.foreignCalls.load();
    if (calls > 0) {
        return TestOutcome::fail(
            "it called the host with " + std::string(context.inFlight.foreignCall) +
            (calls > 1 ? " (" + std::to_string(calls) + " calls in all)" : "") +
            ": a component calls the host only inside the host's call, on "
            "its thread");
    }
    return TestOutcome::pass();
}

// Its component made, worked out and destroyed.
void workedOutOnce(CheckContext& context) {
    // A failed creation is not reported here. `noThreads` and `processUntouched` still compare the
    // process state taken before the load with the state after this run.
    CheckSession session(context.module, context.inFlight);
    const int id = session.create(folderOf(context.modulePath).c_str());
    if (id >= 0) {
        workout(session, id);
        session.destroy(id);
    }
}

TestOutcome noThreads(CheckContext& context) {
    workedOutOnce(context);
    // This counts the threads present now that were not in `context.before`, the state taken
    // before the module loaded.
    const int started = threadsStarted(context.before, context.host.processState());
    if (started > 0) {
        return TestOutcome::fail("it left " + std::to_string(started) +
                                 (started == 1 ? " thread" : " threads") +
                                 " of its own running, which may call its host outside any of "
                                 "its calls");
    }
    return TestOutcome::pass();
}

TestOutcome processUntouched(CheckContext& context) {
    workedOutOnce(context);
    // `changesOf` yields an empty text when nothing differs, so any text at all is a failure and
    // becomes the reason.
    if (const std::string changed = changesOf(context.before, context.host.processState());
        !changed.empty()) {
        return TestOutcome::fail("it changed its host's process: " + changed);
    }
    return TestOutcome::pass();
}

TestOutcome noProcesses(CheckContext& context) {
    {
        CheckSession session(context.module, context.inFlight);
        const int id = session.create(folderOf(context.modulePath).c_str());
        if (id < 0) {
            return TestOutcome::fail(session.whyNoComponent());
        }
        workout(session, id);
        session.destroy(id);
    }
    // Forks are counted in the shared in-flight state. The reason names where the first happened
    // and adds the total when there were several.
    if (const int forks = context.inFlight.forks.load(); forks > 0) {
        return TestOutcome::fail("it made a process (fork) " +
                                 std::string(context.inFlight.forkedIn) +
                                 (forks > 1 ? " (" + std::to_string(forks) + " in all)" : "") +
                                 ", which a component inside a panel host never does; it was "
                                 "ended at once");
    }
    // Any other way of starting one (posix_spawn, vfork, system, a daemon of a session of
    // its own, which comes here as an orphan): still running, or ended and waited for.
    const StartedProcesses started = context.host.startedProcesses();
    // `running` names the processes still alive; an empty text means none are.
    if (!started.running.empty()) {
        return TestOutcome::fail("it started a process (" + started.running +
                                 "), which a component inside a panel host never does");
    }
    // `anyEnded` covers processes that were started and have already finished, so none are left
    // running to list.
    if (started.anyEnded) {
        return TestOutcome::fail("it started a process that has ended (posix_spawn, vfork or "
                                 "system, say), which a component inside a panel host never "
                                 "does");
    }
    return TestOutcome::pass();
}

// These timer ids include zero, a negative number and both int limits. The test checks nothing
// beyond the calls returning.
TestOutcome timerTicks(CheckContext& context) {
    Placed placed(context);
    if (placed.id < 0) {
        return TestOutcome::fail(placed.session.whyNoComponent());
    }
    for (int id : {1, 0, -3, 7, INT_MAX, INT_MIN}) {
        placed.session.timer(placed.id, id);
    }
    return TestOutcome::pass();
}

// Passes only if none of these messages makes the instance send a command. The static `word` gives
// the data-word calls a writable buffer that stays valid across every call.
TestOutcome otherKinds(CheckContext& context) {
    Placed placed(context);
    if (placed.id < 0) {
        return TestOutcome::fail(placed.session.whyNoComponent());
    }
    return sendsNothing(placed.session, placed.id, "a message of kind 0, 5, 6, 7 or beyond",
                        [](CheckSession& session, int id) {
                            static char word[] = "a data word";
                            session.call(id, const_cast<char*>("RN 1 1 1"), 0, "kind 0");
                            session.call(id, nullptr, 5, "kind 5 with null");
                            for (int kind : {6, 7}) {
                                session.call(id, nullptr, kind, "null");
                                session.call(id, word, kind, "a data word");
                            }
                            // These are kinds outside 0 to 7, including the int limits. Each gets
                            // both a null and a data word.
                            for (int kind : {-1, 8, 9, 100, INT_MAX, INT_MIN}) {
                                session.call(id, nullptr, kind, "null");
                                session.call(id, word, kind, "a data word");
                            }
                        });
}

// Only the two null records go through `sendsNothing`, and its outcome is what the test returns.
// The malformed records after it only have to be survived.
TestOutcome nullRecords(CheckContext& context) {
    Placed placed(context);
    if (placed.id < 0) {
        return TestOutcome::fail(placed.session.whyNoComponent());
    }
    TestOutcome outcome =
        sendsNothing(placed.session, placed.id, "a null record", [](CheckSession& session, int id) {
            session.call(id, nullptr, zarn_kind_revertive, "a null revertive record");
            session.call(id, nullptr, zarn_kind_control_event, "a null control event record");
        });
    // Records with null texts in them, and a parsed event whose counts are out of range.
    ControlEvent empty{0, 0, nullptr, nullptr, nullptr};
    placed.session.call(placed.id, &empty, zarn_kind_control_event,
                        "a control event with null panel, control and event");
    // A value-initialised parsed command with a sub-part count of zero, whose texts are all null.
    ParsedCommand nulls{};
    nulls.subPartCount = 0;
    ControlEvent withNulls{0, 0, "1", "Button", &nulls};
    placed.session.call(placed.id, &withNulls, zarn_kind_control_event,
                        "an event whose texts are all null");
    // `released` owns the parsed text and stays in scope through both calls. `odd` is a copy of
    // its record with only the sub-part count changed, first to 1000 and then to -5.
    OwnedParsedCommand released("button=released");
    ParsedCommand odd = released.record();
    odd.subPartCount = 1000;
    ControlEvent oddCount{0, 0, "1", "Button", &odd};
    placed.session.call(placed.id, &oddCount, zarn_kind_control_event,
                        "an event with 1000 sub-parts said");
    odd.subPartCount = -5;
    placed.session.call(placed.id, &oddCount, zarn_kind_control_event,
                        "an event with -5 sub-parts said");
    placed.session.call(placed.id, nullptr, zarn_kind_parent_command, "a null parent command");
    return outcome;
}

TestOutcome bigTexts(CheckContext& context) {
    Placed placed(context);
    if (placed.id < 0) {
        return TestOutcome::fail(placed.session.whyNoComponent());
    }
    // 1 << 20 gives 1,048,576 bytes of 'x'. It is sent as a property value, as a whole parent
    // command, as revertive sources and as control-event texts.
    const std::string mebibyte = big(1 << 20, 'x');
    placed.session.parent(placed.id, ("key=" + mebibyte).c_str());
    placed.session.parent(placed.id, mebibyte.c_str());
    placed.session.revertive(placed.id, 1, 1, mebibyte);
    // Besides device 1 index 1, a revertive goes to the first index of the first range of each
    // device registered during the workout.
    for (const auto& [device, ranges] : placed.session.instance(placed.id).registrations) {
        placed.session.revertive(placed.id, device, ranges.front().first, mebibyte);
    }
    placed.session.controlEvent(placed.id, "1", "Button", ("button=" + mebibyte).c_str());
    placed.session.controlEvent(placed.id, mebibyte.c_str(), mebibyte.c_str(), "button=pressed");
    return TestOutcome::pass();
}

TestOutcome fullStops(CheckContext& context) {
    Placed placed(context);
    if (placed.id < 0) {
        return TestOutcome::fail(placed.session.whyNoComponent());
    }
    // The counts straddle 32: with 2 stops the key would be "key.0.1", and 31 stops give
    // "key.0.1…30". Each key is sent with a plain value, with a value holding a dot and a second
    // '=', and as a button event.
    for (int stops : {31, 32, 33, 40, 1000}) {
        std::string text = "key";
        for (int i = 0; i < stops; ++i) {
            text += "." + std::to_string(i);
        }
        placed.session.parent(placed.id, (text + "=value").c_str());
        placed.session.parent(placed.id, (text + "=a.b=c").c_str());
        placed.session.controlEvent(placed.id, "1", "Button", (text + "=released").c_str());
    }
    // Finally, 5000 dots with no key or '=' at all.
    placed.session.parent(placed.id, big(5000, '.').c_str());
    return TestOutcome::pass();
}

TestOutcome bigNumbers(CheckContext& context) {
    Placed placed(context);
    if (placed.id < 0) {
        return TestOutcome::fail(placed.session.whyNoComponent());
    }
    // Numbers just past and exactly at the 32-bit int limits, 20-digit numbers beyond 64 bits, and
    // hex and exponent forms. Each is tried as the value of "key", "index" and "return".
    for (const char* number : {"99999999999999999999", "-99999999999999999999", "2147483648",
                               "-2147483649", "2147483647", "-2147483648", "0x7fffffff", "1e9"}) {
        for (const char* key : {"key", "index", "return"}) {
            placed.session.parent(placed.id, (std::string(key) + "=" + number).c_str());
        }
    }
    // All 16 pairings of the int limits, -1 and 0 as device and index.
    for (int device : {INT_MAX, INT_MIN, -1, 0}) {
        for (int index : {INT_MAX, INT_MIN, -1, 0}) {
            placed.session.revertive(placed.id, device, index, "SRC");
        }
    }
    return TestOutcome::pass();
}

TestOutcome oddBytes(CheckContext& context) {
    Placed placed(context);
    if (placed.id < 0) {
        return TestOutcome::fail(placed.session.whyNoComponent());
    }
    // Each text goes five ways: as a whole parent command, as a property value, as a revertive
    // source, as both panel and event of a control event, and as a button value.
    for (const char* text : {"\xff\xfe\xfd", "\xc3\x28", "\xe2\x82", "\x01\x02\x1b[2J", "\t\r\n",
                             "'\"\\%1%2%9", "caf\xc3\xa9"}) {
        placed.session.parent(placed.id, text);
        placed.session.parent(placed.id, (std::string("key=") + text).c_str());
        placed.session.revertive(placed.id, 1, 1, text);
        placed.session.controlEvent(placed.id, text, "Button", text);
        placed.session.controlEvent(placed.id, "1", "Button",
                                    (std::string("button=") + text).c_str());
    }
    return TestOutcome::pass();
}

} // namespace check_tests

} // namespace zarn::host
