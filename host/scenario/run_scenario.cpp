// Running a scenario file or text in a studio of its own, with the studio's closing
// checks, and its outcome.
#include "scenario/scenario.h"

#include "scenario/scenario_runner.h"
#include "text/text_file.h"
#include "text/tokens.h"

namespace zarn::host {

namespace {

// Whether `text` holds an action at all: a scenario of comments and blank lines runs
// nothing, and would pass without having checked anything.
bool holdsAnAction(const std::string& text) {
    for (const std::string& line : textLines(text)) {
        if (!tokenize(line).words.empty()) {
            return true;
        }
    }
    return false;
}

} // namespace

ScenarioOutcome runScenarioText(const std::string& text, const std::string& name,
                                const std::string& folder, Transcript& transcript,
                                const ScenarioSettings& settings) {
    if (!holdsAnAction(text)) {
        transcript.failure(name, "error: the scenario holds no action, so it would check nothing");
        return ScenarioOutcome::Error;
    }
    const int failuresBefore = transcript.failures();
    bool completed = false;
    {
        Studio studio(transcript, settings.delivery);
        ScenarioRunner runner(studio, transcript, settings);
        completed = runner.run(text, name, folder);
        studio.finish();
    }
    transcript.flushRepeats(); // what a storm held back is counted before the verdict
    if (!completed) {
        return ScenarioOutcome::Error;
    }
    return transcript.failures() == failuresBefore ? ScenarioOutcome::Passed
                                                   : ScenarioOutcome::Failed;
}

ScenarioOutcome runScenarioFile(const std::string& path, Transcript& transcript,
                                const ScenarioSettings& settings) {
    const TextFile file = readTextFile(path, maxScenarioBytes, "a scenario");
    if (file.error) {
        transcript.failure(path, "error: " + file.error.what());
        return ScenarioOutcome::Error;
    }
    return runScenarioText(file.text, path, folderOf(path), transcript, settings);
}

} // namespace zarn::host
