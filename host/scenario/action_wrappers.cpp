// The actions that run another: "as", which acts for an operator position, and
// "refused", which holds that the action it runs is refused.
#include "scenario/scenario_runner.h"

#include "text/text_file.h"

namespace zarn::host {

Error ScenarioRunner::as(const Words& w) {
    if (const Error refused = refusesPositionName(w[1])) {
        return Error("as \"" + visible(w[1]) + "\": " + refused.what());
    }
    const Studio::Acting acting(studio_, positionHolder(w[1]));
    return runWords(Words(w.begin() + 2, w.end()));
}

Error ScenarioRunner::refused(const Words& w) {
    const Words action(w.begin() + 1, w.end());
    const Action* named = actionNamed(action[0]);
    if (named != nullptr &&
        (named->run == &ScenarioRunner::expect || named->run == &ScenarioRunner::await)) {
        return Error("refused takes an action, not a check: " + action[0]);
    }
    refusing_ = true;
    refusal_.reset();
    const Error error = runWords(action);
    refusing_ = false;
    if (error) {
        // A line that is no action of the language stays an error; what the action
        // could not do is its refusal.
        if (named == nullptr || error.what().rfind("usage: ", 0) == 0) {
            return error;
        }
        refusal_ = error.what();
    }
    if (refusal_) {
        transcript_.note("refused, as expected: " + *refusal_);
    } else {
        expectation(false, action[0] + " was done, where it was to be refused");
    }
    return {};
}

} // namespace zarn::host
