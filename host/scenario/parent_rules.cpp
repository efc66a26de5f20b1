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
    if (ruleCount_ >= maxRules) {
        return Error("a scenario has at most " + std::to_string(maxRules) + " rules");
    }
    rules_[w[1]].push_back({*pattern, action, where_});
    ++ruleCount_;
    return {};
}

std::string ScenarioRunner::answer(const std::string& instance, const std::string& message) {
    const auto found = rules_.find(instance);
    if (found == rules_.end()) {
        return "";
    }
    std::string first;
    // By position, and only those written before: a rule's action may write another rule
    // (which answers from the next notification on), and the list may grow meanwhile.
    const std::size_t count = found->second.size();
    for (std::size_t at = 0; at < count && !ruleError_; ++at) {
        const Rule rule = rules_.at(instance)[at];
        const std::optional<NotificationPattern::Captures> captures = rule.pattern.match(message);
        if (!captures) {
            continue;
        }
        first = first.empty() ? rule.where : first;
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
    return first;
}

} // namespace zarn::host
