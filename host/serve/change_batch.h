// What changed in the studio since the pages last heard, as the change objects of one
// {"type":"changes"} message, coalesced: a change that supersedes an earlier one goes last
// and the earlier one goes, while the rest keep their order. A burst of work becomes one
// message no larger than what it left changed, however often a route or a tally moved in it.
//
// What supersedes what: a change of the same kind with the same
//   property                  instance, control and property
//   selected, stale,          instance
//   registered
//   route, lock, destination, device and destination
//   always-arm
//   source                    device and source
//   firing                    salvo
//   salvo, router             salvo's name, router's device (each a whole one)
//   salvo-gone                as a salvo change of the same name: each supersedes the other
//   salvo-order               none: the last order is the order
//   take-mode                 position
// and an instance or gone change supersedes every earlier instance, gone, property,
// selected, stale and registered change of that instance. Any other change is kept as it is.
//
// The newer change goes last rather than in the earlier one's place, because what came
// between may hold the earlier value: a router change between two routes of one destination
// carries the first route, so the second must come after it.
//
// Lines of the transcript ({"change":"line","line":...}) supersede nothing; a message
// carries the last maxLines of them, and the earlier ones are counted in one
// {"change":"lines-skipped","count":N} that stands where they were, just before the first
// line kept. A line is kept as the transcript gave it and made JSON only when taken: in a
// burst most lines are skipped, and making each one JSON was half of the studio thread's work.
//
// Limits: one change a key, so no more than the studio has instances, controls, routers'
// destinations and sources, salvos and positions' take modes; and maxLines lines. (A change of a
// kind not listed above is kept as it is; the studio's bridge makes none.)
//
// Pure: changes in, one array out; no clock, no thread.
#pragma once

#include "output/transcript.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zarn::host {

class ChangeBatch {
public:
    // `maxLines`: the lines one message carries, at least 1.
    explicit ChangeBatch(std::size_t maxLines);

    // Adds a change object ({"change":"route",...}), dropping what it supersedes.
    void add(nlohmann::ordered_json change);
    // Adds a line of the transcript, as {"change":"line","line":line.json()} would be.
    void addLine(TranscriptLine line);
    bool empty() const { return changes_.empty(); }
    // The changes waiting, in order, as a JSON array; the batch is empty again.
    nlohmann::ordered_json take();

private:
    // A change object, or a line to be made one.
    using Change = std::variant<nlohmann::ordered_json, TranscriptLine>;
    using Changes = std::list<Change>;

    void keepLine(Change line);
    // Drops the change waiting under `key`; gives whether there was one.
    bool drop(const std::string& key);

    std::size_t maxLines_;
    Changes changes_;
    std::unordered_map<std::string, Changes::iterator> byKey_;
    // Instance (its name as a key part) to the keys of its property, selected and stale
    // changes that wait.
    std::unordered_map<std::string, std::vector<std::string>> ofInstance_;
    std::deque<Changes::iterator> lines_; // the lines kept, oldest first
    std::uint64_t skippedLines_ = 0;
};

} // namespace zarn::host
