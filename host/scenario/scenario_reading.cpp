// Reading a scenario: its lines (a line that ends in \ goes on on the next), each cut
// into words with its ${variables} put in, and the action it names run; and the words
// every action reads as numbers or instances.
#include "scenario/scenario_runner.h"

#include "text/text_file.h"
#include "text/tokens.h"

#include <algorithm>
#include <filesystem>

namespace zarn::host {

namespace {

// The line with each run of blanks made one blank, for the transcript.
std::string collapsedBlanks(const std::string& line) {
    std::string text;
    for (char c : line) {
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        if (!blank) {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

ScenarioRunner::ScenarioRunner(Studio& studio, Transcript& transcript, ScenarioSettings settings)
    : studio_(studio), transcript_(transcript), variables_(settings.variables),
      settings_(std::move(settings)) {
    studio_.useRules(this);
}

ScenarioRunner::~ScenarioRunner() {
    studio_.useRules(nullptr);
    if (links_ != nullptr) {
        links_->stop();
        studio_.useLinks(nullptr);
    }
}

bool ScenarioRunner::run(const std::string& text, const std::string& name,
                         const std::string& folder) {
    // Absolute before any component runs: a component that changes the working folder
    // cannot move where the later lines' relative paths lead.
    std::error_code unknown;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, unknown);
    folder_ = unknown ? folder : absolute.lexically_normal().string();
    if (folder_.size() > 1 && (folder_.back() == '/' || folder_.back() == '\\')) {
        folder_.pop_back(); // "/work/." is "/work/", and a path goes on with "/" of its own
    }
    variables_["scenario"] = folder_;
    studio_.setFolder(folder_);
    const std::vector<std::string> lines = textLines(text);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        where_ = name + ":" + std::to_string(at + 1);
        // A line that ends in a backslash goes on on the next line.
        Error error;
        std::string line = lines[at];
        while (!line.empty() && line.back() == '\\') {
            if (at + 1 == lines.size()) {
                error = Error("the last line ends in \\, but no line follows");
                break;
            }
            line.back() = ' ';
            line += lines[++at];
        }
        if (!error) {
            error = runLine(line);
        }
        if (error) {
            transcript_.failure(where_, "error: " + error.what());
            return false;
        }
        if (ruleError_) {
            // A rule's action failed while this line ran: the run fails at the rule.
            transcript_.failure(ruleWhere_, "error: " + ruleError_.what());
            return false;
        }
        if (stopped_) {
            return true; // failed, and reported
        }
    }
    return true;
}

Error ScenarioRunner::runLine(const std::string& line) {
    const Tokens tokens = tokenize(line);
    Error error = tokens.error;
    Words words;
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < tokens.words.size() && !error; ++at) {
        words.push_back(expand(tokens.words[at], tokens.literalDollars[at], error));
        bytes += words.back().size();
        if (!error && bytes > settings_.maxLineBytes) {
            error =
                Error("the line's words hold more than " + std::to_string(settings_.maxLineBytes) +
                      " bytes once their variables are put in");
        }
    }
    if (error || words.empty()) {
        return error;
    }
    if (const Action* action = actionNamed(words[0]);
        action != nullptr && action->echoed && transcript_.shows()) {
        transcript_.step(where_, collapsedBlanks(line));
    }
    return runWords(words);
}

Error ScenarioRunner::runWords(const Words& words) {
    const Action* action = actionNamed(words[0]);
    if (action == nullptr) {
        return Error("unknown action \"" + visible(words[0]) + "\"");
    }
    if (words.size() < action->minWords || words.size() > action->maxWords) {
        return Error("usage: " + std::string(action->usage));
    }
    // An expect looks at the last action; it is no action itself, nor is an await, and
    // "as" and "refused" leave it to the action they run.
    const bool wraps =
        action->run == &ScenarioRunner::expect || action->run == &ScenarioRunner::await ||
        action->run == &ScenarioRunner::as || action->run == &ScenarioRunner::refused;
    if (!wraps) {
        studio_.beginAction();
    }
    Error error = (this->*action->run)(words);
    // What went wrong inside the components' calls fails the action too.
    Error inside = studio_.takeError();
    return error ? error : inside;
}

std::string ScenarioRunner::expand(const std::string& word, const std::vector<std::size_t>& literal,
                                   Error& error) const {
    const auto begins = [&](std::size_t from) {
        std::size_t start = word.find("${", from);
        while (start != std::string::npos &&
               std::binary_search(literal.begin(), literal.end(), start)) {
            start = word.find("${", start + 1);
        }
        return start;
    };
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        const std::size_t start = begins(i);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = word.find('}', start);
        if (end == std::string::npos) {
            error = Error("the ${ in \"" + word + "\" is not closed");
            return word;
        }
        out += word.substr(i, start - i);
        const auto found = variables_.find(word.substr(start + 2, end - start - 2));
        if (found == variables_.end()) {
            error = Error("unknown variable " + word.substr(start, end - start + 1));
            return word;
        }
        if (out.size() + found->second.size() > settings_.maxWordBytes) {
            error = Error("a word of more than " + std::to_string(settings_.maxWordBytes) +
                          " bytes once its variables are put in");
            return word;
        }
        out += found->second;
        i = end + 1;
    }
    return out + word.substr(i);
}

Error ScenarioRunner::needInstance(const std::string& name) const {
    return studio_.view().placed(name) ? Error() : Error("no instance \"" + name + "\" is placed");
}

Error ScenarioRunner::number(const std::string& word, int& value) const {
    const std::optional<int> parsed = parseInt(word);
    if (!parsed) {
        return Error("\"" + word + "\" is not a number");
    }
    value = *parsed;
    return {};
}

Error ScenarioRunner::count(const std::string& word, int least, const char* what,
                            int& value) const {
    Error error = number(word, value);
    if (!error && value < least) {
        error = Error(std::string(what) + " " + word + ": " + what + "s count from " +
                      std::to_string(least));
    }
    return error;
}

} // namespace zarn::host
