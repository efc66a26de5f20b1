// The changes a message carries: which change supersedes which, the order of the rest,
// and the transcript lines bounded and counted.
#include "../support/test_names.h"
#include "serve/change_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

using namespace zarn::host;

namespace {

using json = nlohmann::ordered_json;

json route(int device, int destination, int source) {
    return {
        {"change", "route"}, {"device", device}, {"destination", destination}, {"source", source}};
}
json property(const char* instance, const char* control, const char* name, const char* value) {
    return {{"change", "property"},
            {"instance", instance},
            {"control", control},
            {"property", name},
            {"value", value}};
}
json selected(const char* instance, bool now) {
    return {{"change", "selected"}, {"instance", instance}, {"selected", now}};
}
json stale(const char* instance, std::vector<int> routers) {
    return {{"change", "stale"}, {"instance", instance}, {"stale", routers}};
}
json registered(const char* instance, int device, int destination) {
    return {{"change", "registered"},
            {"instance", instance},
            {"registered", {{device, destination, destination}}}};
}
json alwaysArm(int device, int destination, bool always) {
    return {{"change", "always-arm"},
            {"device", device},
            {"destination", destination},
            {"always", always}};
}
json instance(const char* name, const char* panel) {
    return {{"change", "instance"}, {"instance", {{"instance", name}, {"panel", panel}}}};
}
json gone(const char* name) {
    return {{"change", "gone"}, {"instance", name}};
}
json lock(int device, int destination, const char* how) {
    return {{"change", "lock"}, {"lock", how}, {"device", device}, {"destination", destination}};
}
json source(int device, int number, const char* name) {
    return {{"change", "source"}, {"device", device}, {"source", number}, {"name", name}};
}
json destination(int device, int number, const char* name) {
    return {{"change", "destination"}, {"device", device}, {"destination", number}, {"name", name}};
}
json firing(const char* salvo, const char* state) {
    return {{"change", "firing"}, {"salvo", salvo}, {"state", state}};
}
json salvo(const char* name, int takes) {
    return {{"change", "salvo"}, {"salvo", {{"name", name}, {"takes", takes}}}};
}
json router(int device, const char* status) {
    return {{"change", "router"}, {"router", {{"device", device}, {"status", status}}}};
}
// A line as the transcript gives it, and as a message carries it.
TranscriptLine line(const char* text) {
    TranscriptLine line;
    line.type = "note";
    line.text = text;
    return line;
}
json lineChange(const char* text) {
    return {{"change", "line"}, {"line", {{"type", "note"}, {"text", text}}}};
}
json skipped(int count) {
    return {{"change", "lines-skipped"}, {"count", count}};
}

// What a batch is given: a change object, or a line of the transcript.
using Added = std::variant<json, TranscriptLine>;

void add(ChangeBatch& batch, const Added& added) {
    if (const json* change = std::get_if<json>(&added)) {
        batch.add(*change);
    } else {
        batch.addLine(std::get<TranscriptLine>(added));
    }
}

struct BatchCase {
    const char* name;
    std::vector<Added> added;
    std::vector<json> taken;
    std::size_t maxLines = 100;
};

const BatchCase batchCases[] = {
    {"a route taken again goes last and the first goes",
     {route(1, 17, 2), property("d", "Vid", "text", "CAM 2"), route(1, 17, 3)},
     {property("d", "Vid", "text", "CAM 2"), route(1, 17, 3)}},
    {"routes of other destinations or routers stay",
     {route(1, 17, 2), route(2, 17, 2), route(1, 18, 2)},
     {route(1, 17, 2), route(2, 17, 2), route(1, 18, 2)}},
    {"a property by instance, control and property",
     {property("a", "Vid", "text", "1"), property("a", "Vid", "stylesheet", "2"),
      property("a", "Aud", "text", "3"), property("b", "Vid", "text", "4"),
      property("a", "Vid", "text", "5")},
     {property("a", "Vid", "stylesheet", "2"), property("a", "Aud", "text", "3"),
      property("b", "Vid", "text", "4"), property("a", "Vid", "text", "5")}},
    {"selected and stale by instance, each of its own",
     {selected("a", true), stale("a", {1}), selected("b", false), selected("a", false)},
     {stale("a", {1}), selected("b", false), selected("a", false)}},
    {"locks and names by device and number, a source's apart from a destination's",
     {lock(1, 17, "here"), source(1, 3, "CAM 3"), destination(1, 3, "TX 3"), lock(2, 17, "other"),
      lock(1, 17, "none"), source(1, 3, "CAMERA 3")},
     {destination(1, 3, "TX 3"), lock(2, 17, "other"), lock(1, 17, "none"),
      source(1, 3, "CAMERA 3")}},
    {"what an instance is registered for, by instance; always arm by destination",
     {registered("a", 1, 17), alwaysArm(1, 20, true), registered("b", 1, 18),
      alwaysArm(1, 20, false), registered("a", 1, 19), alwaysArm(2, 20, true)},
     {registered("b", 1, 18), alwaysArm(1, 20, false), registered("a", 1, 19),
      alwaysArm(2, 20, true)}},
    {"a salvo's firing by its name",
     {firing("TX", "waiting"), route(1, 20, 1), firing("VTR", "done"), firing("TX", "done")},
     {route(1, 20, 1), firing("VTR", "done"), firing("TX", "done")}},
    {"a salvo and a router, each whole",
     {salvo("TX", 2), router(1, "up"), salvo("VTR", 1), router(1, "away"), salvo("TX", 3)},
     {salvo("VTR", 1), router(1, "away"), salvo("TX", 3)}},
    {"an instance supersedes what it owns, and what comes after it stays",
     {property("a", "Vid", "text", "1"), selected("a", true), stale("a", {1}),
      property("b", "Vid", "text", "2"), instance("a", "p"), property("a", "Vid", "text", "3")},
     {property("b", "Vid", "text", "2"), instance("a", "p"), property("a", "Vid", "text", "3")}},
    {"gone and instance supersede each other",
     {instance("a", "p"), property("a", "Vid", "text", "1"), gone("a"), selected("b", true),
      instance("a", "q")},
     {selected("b", true), instance("a", "q")}},
    // The newer change goes last: the router between holds the first route.
    {"a router between two routes of one destination",
     {route(1, 17, 2), router(1, "up"), route(1, 17, 3)},
     {router(1, "up"), route(1, 17, 3)}},
    {"lines within the bound, all of them in order",
     {line("1"), route(1, 17, 2), line("2")},
     {lineChange("1"), route(1, 17, 2), lineChange("2")},
     2},
    {"lines beyond the bound, counted where they were",
     {line("1"), route(1, 17, 2), line("2"), line("3"), line("4"), route(1, 18, 2), line("5")},
     {route(1, 17, 2), skipped(3), lineChange("4"), route(1, 18, 2), lineChange("5")},
     2},
    {"a line given as a change object counts with the others",
     {lineChange("1"), line("2"), lineChange("3")},
     {skipped(1), lineChange("2"), lineChange("3")},
     2},
    {"lines never supersede one another",
     {line("same"), line("same")},
     {lineChange("same"), lineChange("same")}},
    {"a change of another kind is kept as it is",
     {json{{"change", "new"}}, json{{"change", "new"}}, json{{"no", "change"}}},
     {json{{"change", "new"}}, json{{"change", "new"}}, json{{"no", "change"}}}},
};

class ChangeBatches : public testing::TestWithParam<BatchCase> {};

TEST_P(ChangeBatches, CarryWhatIsLeftChangedInOrder) {
    const BatchCase& c = GetParam();
    ChangeBatch batch(c.maxLines);
    for (const Added& added : c.added) {
        add(batch, added);
    }
    EXPECT_EQ(batch.take(), json(c.taken));
    EXPECT_TRUE(batch.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeBatches, testing::ValuesIn(batchCases), NameOfCase());

// What one message took is gone from the next: its changes, its keys and its count.
TEST(ChangeBatch, StartsAfreshAfterATake) {
    ChangeBatch batch(1);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(batch.take(), json::array());
    batch.addLine(line("1"));
    batch.addLine(line("2"));
    batch.add(route(1, 17, 2));
    batch.add(instance("a", "p"));
    EXPECT_FALSE(batch.empty());
    EXPECT_EQ(batch.take(),
              json({skipped(1), lineChange("2"), route(1, 17, 2), instance("a", "p")}));
    batch.addLine(line("3"));
    batch.add(property("a", "Vid", "text", "1"));
    batch.add(route(1, 17, 3));
    EXPECT_EQ(batch.take(),
              json({lineChange("3"), property("a", "Vid", "text", "1"), route(1, 17, 3)}));
}

} // namespace
