// The parent's rules a scenario writes ("on <instance> notify <pattern> <action>"): read,
// and run when an instance notifies its parent of a text that matches.
#include "scenario/scenario_runner.h"

#include "text/text_file.h"
#include "text/tokens.h"

#include <algorithm>

namespace zarn::host {

Error ScenarioRunner::on(const Words& w) {
    if (w[2] != "notify") {
        return actionUsage("on");
    }
    std::string error;
    const std::optional<NotificationPattern> pattern = NotificationPattern::read(w[3], error);
    if (!pattern) {
        return Error("the pattern \"" + visible(w[3]) + "\": " + error);
    }
    const Words action(w.begin() + 4, w.end());
    const Action* known = actionNamed(action[0]);
    if (known == nullptr) {
        return Error("unknown action \"" + visible(action[0]) + "\" in the rule");
    }
    if (action.size() < known->minWords || action.size() > known->maxWords) {
        return Error("the rule's action: usage: " + std::string(known->usage));
    }
    for (const std::string& word : action) {
        if (const int used = highestCaptureUsed(word); used > pattern->highest()) {
            return Error("the rule's action uses %" + std::to_string(used) +
                         ", which the pattern " + "does not capture");
        }
    }
    rules_.push_back({w[1], *pattern, action, where_});
    return {};
}

bool ScenarioRunner::answer(const std::string& instance, const std::string& message) {
    bool answered = false;
    // A copy: a rule's action may write another rule.
    const std::vector<Rule> rules = rules_;
    for (const Rule& rule : rules) {
        if (rule.instance != instance || ruleError_) {
            continue;
        }
        const std::optional<NotificationPattern::Captures> captures = rule.pattern.match(message);
        if (!captures) {
            continue;
        }
        answered = true;
        Words words;
        std::string shown;
        for (const std::string& word : rule.action) {
            words.push_back(withCaptures(word, *captures));
            shown += (shown.empty() ? "" : " ") + quoteWord(words.back());
        }
        transcript_.note("rule " + rule.where + ": HN '" + message + "' from " + instance + ": " +
                         shown);
        // Its effects are the notification's action's: no new action begins.
        const std::string outer = where_;
        where_ = rule.where;
        const Action& action = *actionNamed(words[0]);
        const Error error = (this->*action.run)(words);
        where_ = outer;
        if (error) {
            ruleError_ = error;
            ruleWhere_ = rule.where;
        }
    }
    return answered;
}

} // namespace zarn::host
