// The forms of "expect": each looks at the studio after the last action and reports what
// does not hold (or, while an await looks, keeps it for the await).
#include "scenario/scenario_runner.h"

#include "text/tokens.h"

#include <algorithm>

namespace zarn::host {

namespace {

// Writes each range as first-last and joins them with commas and no spaces. For example, ranges
// {1,4} and {9,9} give "1-4,9-9", and no ranges give an empty string. "expect registered" compares
// its word against this exact text.
std::string rangesText(const std::vector<DestinationRange>& ranges) {
    std::string text;
    for (const DestinationRange& range : ranges) {
        text += (text.empty() ? "" : ",") + std::to_string(range.first) + "-" +
                std::to_string(range.last);
    }
    return text;
}

// Puts each line on its own indented line under the message. An empty list reads " (nothing)", so
// a failure text never ends bare after "it sent:".
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n    " + line;
    }
    return text.empty() ? " (nothing)" : text;
}

// What a lock is to this studio, in the words of "expect locked".
const char* lockWord(LockView view) {
    // None breaks out to the return below, so any value not named in a case also reads "none".
    switch (view) {
    case LockView::Here:
        return "here";
    case LockView::Other:
        return "other";
    case LockView::None:
        break;
    }
    return "none";
}

} // namespace

// Sends each check's result to the mode the runner is in. While an action runs under "refused",
// only the first unmet check is kept as its refusal, and later checks that hold do not clear it.
// While an await looks, each call overwrites awaited_, so the last check decides and a held one
// clears it. Otherwise only a check that fails reaches the transcript.
void ScenarioRunner::expectation(bool held, const std::string& what) {
    if (refusing_) {
        if (!held && !refusal_) {
            refusal_ = what;
        }
    } else if (awaiting_) {
        awaited_ = held ? std::nullopt : std::optional<std::string>(what);
    } else if (!held) {
        transcript_.failure(where_, "expect failed: " + what);
    }
}

// Word counts include "expect" and the form's name. An unknown form gets the general usage and a
// known one gets its own. Both are errors in the line, not failed checks.
Error ScenarioRunner::expect(const Words& w) {
    const ExpectForm* form = expectFormNamed(w[1]);
    if (form == nullptr || w.size() < form->minWords || w.size() > form->maxWords) {
        return Error(form == nullptr ? expectUsage() : "usage: " + std::string(form->usage));
    }
    // For these forms w[2] names an instance. It must exist unless the form asks what an instance
    // already known to the view sent.
    if (form->aboutAnInstance) {
        // What an instance sent can be asked after the action that destroyed it.
        const bool aboutSending = form->check == &ScenarioRunner::expectSent ||
                                  form->check == &ScenarioRunner::expectStream;
        if (!(aboutSending && studio_.view().known(w[2]))) {
            if (Error error = needInstance(w[2])) {
                return error;
            }
        }
    }
    // Each check reports through expectation and returns an error only when its own words are bad.
    return (this->*form->check)(w);
}

Error ScenarioRunner::expectReply(const Words& w) {
    // With no reply yet, got is empty, so only an empty expected word matches.
    const std::string got = lastReply_.value_or("");
    expectation(got == w[2], "the reply is " + quoteWord(got) + ", not " + quoteWord(w[2]));
    return {};
}

Error ScenarioRunner::expectProperty(const Words& w) {
    const Control* control = studio_.view().control(w[2], w[3]);
    // A missing control and an unset key are told apart in the message: "on no panel" against "not
    // set".
    const std::string* value = control != nullptr ? control->find(w[4]) : nullptr;
    expectation(value != nullptr && *value == w[5], w[2] + " " + w[3] + " " + w[4] + " is " +
                                                        (control == nullptr ? "on no panel"
                                                         : value == nullptr ? "not set"
                                                                            : quoteWord(*value)) +
                                                        ", not " + quoteWord(w[5]));
    return {};
}

Error ScenarioRunner::expectSent(const Words& w) {
    const std::vector<std::string> sent = studio_.view().sentDuringAction(w[2]);
    const bool found = std::find(sent.begin(), sent.end(), w[3]) != sent.end();
    // One check serves both forms. Whether the word was found must equal whether the form word is
    // "sent", so any other form word expects it absent.
    expectation(found == (w[1] == "sent"), w[2] + (found ? " sent " : " did not send ") +
                                               quoteWord(w[3]) + "; it sent:" + joinedLines(sent));
    return {};
}

Error ScenarioRunner::expectStream(const Words& w) {
    const std::vector<std::string> sent = studio_.view().sentDuringAction(w[2]);
    // The whole list must match, in order and in count, not just contain the expected words.
    const std::vector<std::string> expected(w.begin() + 3, w.end());
    expectation(sent == expected,
                w[2] + " sent:" + joinedLines(sent) + "\n  not:" + joinedLines(expected));
    return {};
}

Error ScenarioRunner::expectCalled(const Words& w) {
    const std::vector<std::string> called = studio_.view().calledDuringAction();
    const std::vector<std::string> expected(w.begin() + 2, w.end());
    // Quotes each name after a space; an empty list reads " (none)".
    const auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += " " + quoteWord(name);
        }
        return text.empty() ? std::string(" (none)") : text;
    };
    expectation(called == expected,
                "the host called" + listed(called) + ", not" + listed(expected));
    return {};
}

Error ScenarioRunner::expectRegistered(const Words& w) {
    int device = 0;
    // A device word that is not a number is an error of the line, and no check is made.
    Error error = number(w[3], device);
    if (!error) {
        const std::string got = rangesText(studio_.view().registrations(w[2], device));
        expectation(got == w[4], w[2] + " is registered on device " + w[3] + " for " +
                                     quoteWord(got) + ", not " + quoteWord(w[4]));
    }
    return error;
}

Error ScenarioRunner::expectTimer(const Words& w) {
    // The state word is checked before the number so a bad word gets this form's usage.
    if (w[4] != "running" && w[4] != "stopped") {
        return Error("usage: " + std::string(expectFormNamed(w[1])->usage));
    }
    int id = 0;
    Error error = number(w[3], id);
    if (!error) {
        const bool running = studio_.view().timerRunning(w[2], id);
        expectation(running == (w[4] == "running"),
                    "timer " + w[3] + " of " + w[2] + " is " + (running ? "running" : "stopped"));
    }
    return error;
}

Error ScenarioRunner::expectLink(const Words& w) {
    // The array is indexed by the numeric value of LinkStatus::State. The search starts past index
    // 0, so its empty word can never be matched by a scenario word.
    static const char* const states[] = {"", "connecting", "up", "away"};
    const auto state = std::find(std::begin(states) + 1, std::end(states), w[3]);
    int device = 0;
    Error error = state == std::end(states)
                      ? Error("usage: " + std::string(expectFormNamed(w[1])->usage))
                      : count(w[2], 0, "device", device);
    // Asking about a router with no link is an error of the line rather than a failed check.
    if (!error && !linked(device)) {
        error = Error("router " + w[2] + " has no link");
    }
    if (!error) {
        const LinkStatus status = links_->status(device);
        expectation(states[static_cast<int>(status.state)] == *state,
                    "the link of router " + w[2] + " is " + status.text() + ", not " + w[3]);
    }
    return error;
}

Error ScenarioRunner::expectLocked(const Words& w) {
    // These are the words lockWord gives, so any other word cannot ever hold and is refused as
    // usage.
    static const char* const views[] = {"here", "other", "none"};
    if (std::find(std::begin(views), std::end(views), w[4]) == std::end(views)) {
        return Error("usage: " + std::string(expectFormNamed(w[1])->usage));
    }
    int device = 0;
    int destination = 0;
    Error error = count(w[2], 0, "device", device);
    if (!error) {
        error = count(w[3], 1, "destination", destination);
    }
    if (!error) {
        const Routers& routers = studio_.routers();
        // The lock is seen from the acting position, so under "as" the word "here" means held by
        // that position. The message names the actual holder.
        const char* got = lockWord(routers.lockAs(device, destination, studio_.acting()));
        const std::string* holder = routers.lockHolder(device, destination);
        expectation(got == w[4],
                    "destination " + w[3] + " of router " + w[2] + " is " +
                        (holder == nullptr ? std::string("unlocked") : "locked by " + *holder) +
                        ", not " + w[4]);
    }
    return error;
}

Error ScenarioRunner::expectName(const Words& w) {
    if (w[3] != "source" && w[3] != "destination") {
        return Error("usage: " + std::string(expectFormNamed(w[1])->usage));
    }
    int device = 0;
    int number = 0;
    Error error = count(w[2], 0, "device", device);
    if (!error) {
        error = count(w[4], 1, w[3].c_str(), number);
    }
    if (!error) {
        const Routers& routers = studio_.routers();
        const std::string* name = w[3] == "source" ? routers.sourceName(device, number)
                                                   : routers.destinationName(device, number);
        // A source or destination with no name compares as an empty word.
        const std::string got = name != nullptr ? *name : "";
        expectation(got == w[5], w[3] + " " + w[4] + " of router " + w[2] + " is named " +
                                     quoteWord(got) + ", not " + quoteWord(w[5]));
    }
    return error;
}

} // namespace zarn::host
