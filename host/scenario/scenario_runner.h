// What runs a scenario's lines in a studio: one object a run, its actions and its checks.
// Its members live by concern: reading the lines and words (scenario_reading.cpp), the
// action table (action_table.cpp), the actions of instances (instance_actions.cpp) and of
// routers (router_actions.cpp), the parent's rules (parent_rules.cpp), the forms of expect
// (expects.cpp), and waiting on linked routers (link_waits.cpp). Most of the host runs
// scenarios through scenario.h; serve runs one in the studio it keeps serving.
#pragma once

#include "scenario/notification_pattern.h"
#include "scenario/scenario.h"
#include "text/error.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::host {

class ScenarioRunner : private NotificationRules {
public:
    ScenarioRunner(Studio& studio, Transcript& transcript, ScenarioSettings settings);
    // Closes the router links it made.
    ~ScenarioRunner();
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Runs `text`; `name` names it in messages, `folder` is where relative paths start.
    // False when an error ended the run.
    bool run(const std::string& text, const std::string& name, const std::string& folder);

private:
    using Words = std::vector<std::string>;
    // An action or expect form that takes any number of words.
    static constexpr std::size_t any = static_cast<std::size_t>(-1);
    struct Action {
        const char* name;
        bool echoed; // shown in the transcript as a step
        std::size_t minWords;
        std::size_t maxWords; // counting the action's own name
        const char* usage;
        const char* description;
        Error (ScenarioRunner::*run)(const Words& words);
    };
    static const Action actions[];
    // The forms of "expect": its second word and its word count, the action's name and
    // the form's word included.
    struct ExpectForm {
        const char* kind;
        std::size_t minWords;
        std::size_t maxWords;
        bool aboutAnInstance; // its third word names an instance
        const char* usage;
        const char* description;
        Error (ScenarioRunner::*check)(const Words& words);
    };
    static const ExpectForm expectForms[];
    friend std::string scenarioActionReference();
    friend std::string scenarioReferenceMarkdown();

    // `word` with its variables put in, but for the ${ whose dollar sign is at one of the
    // `literal` places (a \$ put it there); sets `error` for an unknown one.
    std::string expand(const std::string& word, const std::vector<std::size_t>& literal,
                       Error& error) const;

    Error module(const Words& w);
    Error router(const Words& w);
    Error link(int device, std::optional<RouterSize> size, const Words& w, std::size_t at);
    // "source" and "destination": the name of one of a router's sources or destinations.
    Error name(const Words& w);
    Error route(const Words& w);
    Error lock(const Words& w);
    Error salvo(const Words& w);
    Error salvoDelete(const Words& w);
    Error salvoMove(const Words& w);
    Error fire(const Words& w);
    Error entry(const Words& w);
    Error place(const Words& w);
    Error send(const Words& w);
    Error query(const Words& w);
    Error broadcast(const Words& w);
    Error press(const Words& w);
    Error release(const Words& w);
    Error event(const Words& w);
    Error timer(const Words& w);
    Error tick(const Words& w);
    Error destroy(const Words& w);
    Error show(const Words& w);
    Error on(const Words& w);
    Error expect(const Words& w);
    Error await(const Words& w);
    // "as <position> <action> ...": the action, acting for the position.
    Error as(const Words& w);
    // "refused <action> ...": the action, which must be refused.
    Error refused(const Words& w);
    Error expectProperty(const Words& w);
    Error expectReply(const Words& w);
    Error expectSent(const Words& w);
    Error expectRegistered(const Words& w);
    Error expectTimer(const Words& w);
    Error expectStream(const Words& w);
    Error expectCalled(const Words& w);
    Error expectLink(const Words& w);
    Error expectLocked(const Words& w);
    Error expectName(const Words& w);
    static std::string expectUsage();
    // "usage: " and the usage of the action named so.
    static Error actionUsage(const std::string& name);
    // The action or the form of expect of that name; null for none.
    static const Action* actionNamed(const std::string& name);
    static const ExpectForm* expectFormNamed(const std::string& kind);

    // Runs one line (its continuations joined); gives the error, if any.
    Error runLine(const std::string& line);
    // Runs the action the words name, held to its usage; gives the error, if any.
    Error runWords(const Words& words);
    Error needInstance(const std::string& name) const;
    Error number(const std::string& word, int& value) const;
    // A number that counts from `least`; `what` names it in the error ("destination").
    Error count(const std::string& word, int least, const char* what, int& value) const;
    // The parent's rules ("on"): the matching ones run, in the order they were written.
    std::string answer(const std::string& instance, const std::string& message) override;
    // Reports a check that failed; while an await looks, keeps it in awaited_ instead.
    void expectation(bool held, const std::string& what);
    bool linked(int device) const { return links_ != nullptr && links_->linked(device); }

    Studio& studio_;
    Transcript& transcript_;
    Variables variables_;
    ScenarioSettings settings_;
    std::map<std::string, std::string> modulePaths_;
    std::string folder_;
    std::string where_;
    std::optional<std::string> lastReply_;
    std::unique_ptr<RouterLinks> links_;
    bool awaiting_ = false;
    bool refusing_ = false;              // a refused action runs: its failures are its refusal
    std::optional<std::string> refusal_; // the first of them
    std::optional<std::string> awaited_; // the failure of the check an await repeats
    bool stopped_ = false;               // a failure that ends the run
    // A rule of the parent: the pattern, the action and where it is; by the instance whose
    // notifications it answers, so that a notification costs what its own rules cost.
    struct Rule {
        NotificationPattern pattern;
        Words action;
        std::string where;
    };
    std::map<std::string, std::vector<Rule>> rules_;
    std::size_t ruleCount_ = 0;
    static constexpr std::size_t maxRules = 1000000;
    Error ruleError_; // what went wrong in a rule's action, and where
    std::string ruleWhere_;
};

} // namespace zarn::host
