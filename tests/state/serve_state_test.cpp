// zarn-host serve keeps what operators set in its state file: killed at once (SIGKILL)
// after a page was told of a change, it comes back with it. Killed in the middle of a
// burst, before any answer, after the first or after many, it comes back with at least
// what the page was last told, and never with half of an action (half a salvo).
#include "../state/served_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace {

using namespace served;

using ServeState = StateFolder;

TEST_F(ServeState, WhatAPageWasToldSurvivesAKill) {
    {
        Serve serve(scenario(), state());
        Page page(serve.port());
        page.send(R"({"type":"name","device":1,"source":2,"name":"CAM 2"})");
        ASSERT_TRUE(page.hears(R"("name":"CAM 2")")) << serve.output();
        page.send(R"({"type":"route","device":1,"destination":3,"source":2})");
        ASSERT_TRUE(page.hears(R"("destination":3,"source":2)")) << serve.output();
        page.send(R"({"type":"lock","device":1,"destination":3})");
        ASSERT_TRUE(page.hears(R"("lock")")) << serve.output();
        serve.kill();
    }
    Serve again(scenario(), state());
    Page page(again.port());
    EXPECT_NE(page.state().find(R"("sourceNames":[[2,"CAM 2"]])"), std::string::npos)
        << page.state();
    EXPECT_NE(page.state().find(R"("routes":[[3,2]])"), std::string::npos) << page.state();
    EXPECT_NE(page.state().find(R"("locks":[[3,"position MCR"]])"), std::string::npos)
        << page.state();
}

TEST_F(ServeState, KeepsNothingWithStateNone) {
    {
        Serve serve(scenario(), "none");
        Page page(serve.port());
        page.send(R"({"type":"name","device":1,"source":2,"name":"CAM 2"})");
        ASSERT_TRUE(page.hears(R"("name":"CAM 2")")) << serve.output();
        serve.kill();
    }
    Serve again(scenario(), "none");
    Page page(again.port());
    EXPECT_EQ(page.state().find("CAM 2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/none"));
}

// A burst of actions a page sends without waiting, step 1 to steps, each step leaving
// router 1 in a state of its own: `reached` reads the step a view of it shows done (0 for
// none), or nothing when no step leaves it so (half of one done).
struct Burst {
    const char* name;
    std::string scenario;
    int steps;
    std::function<std::string(int step)> action;
    std::function<std::optional<int>(const RouterView&)> reached;
};

void PrintTo(const Burst& burst, std::ostream* out) {
    *out << burst.name;
}

// The number after `prefix` in a name; nothing when it is not such a name.
std::optional<int> numberIn(const std::string& name, const std::string& prefix) {
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
        return std::nullopt;
    }
    return std::stoi(name.substr(prefix.size()));
}

// Renames of destination 1: "N1" to "N2000"; step k leaves it "N<k>".
std::optional<int> renameStep(const RouterView& view) {
    const auto named = view.destinationNames.find(1);
    return named == view.destinationNames.end() ? 0 : numberIn(named->second, "N");
}

Burst renames() {
    return {"renames", "router 1 \"Hub\" size 16 8\n", 2000,
            [](int step) { return nameDestination(1, "N" + std::to_string(step)); }, renameStep};
}

// Locks and unlocks walking up the destinations: lock 1, then lock k and unlock k - 1 for
// each k from 2, so that step 2k - 2 leaves k - 1 and k locked, and step 2k - 1 leaves k.
std::optional<int> lockStep(const RouterView& view) {
    const std::map<int, std::string>& locks = view.locks;
    for (const auto& [destination, holder] : locks) {
        if (holder != "position MCR") {
            return std::nullopt;
        }
    }
    if (locks.empty()) {
        return 0;
    }
    const int last = locks.rbegin()->first;
    if (locks.size() == 1) {
        return 2 * last - 1;
    }
    if (locks.size() == 2 && locks.count(last - 1) == 1) {
        return 2 * last - 2;
    }
    return std::nullopt;
}

Burst locks() {
    return {"locks_and_unlocks", "router 1 \"Hub\" size 1024 8\n", 1999,
            [](int step) {
                const bool lock = step == 1 || step % 2 == 0;
                const int destination = step == 1 ? 1 : lock ? step / 2 + 1 : step / 2;
                return json{
                    {"type", lock ? "lock" : "unlock"}, {"device", 1}, {"destination", destination}}
                    .dump();
            },
            lockStep};
}

// Salvos A and B over destinations 1 to 64, A taking each to source 1 and B to source 2,
// fired alternately; before firing j, destination 65 is named "F<j>", so that step 2j - 1
// names it and step 2j fires A (j odd) or B (j even).
std::optional<int> salvoStep(const RouterView& view) {
    // The source of every one of the 64, 0 for none: one source, or half a salvo.
    std::optional<int> source;
    for (int destination = 1; destination <= 64; ++destination) {
        const auto routed = view.routes.find(destination);
        const int now = routed == view.routes.end() ? 0 : routed->second;
        if (source && *source != now) {
            return std::nullopt;
        }
        source = now;
    }
    const auto marked = view.destinationNames.find(65);
    const std::optional<int> named =
        marked == view.destinationNames.end() ? 0 : numberIn(marked->second, "F");
    if (!named || (*named == 0 && *source != 0)) {
        return std::nullopt;
    }
    if (*named == 0) {
        return 0;
    }
    // The source firing j leaves: 0 before the first, 1 after A, 2 after B.
    const auto firedBy = [](int firing) { return firing == 0 ? 0 : 2 - firing % 2; };
    if (*source == firedBy(*named)) {
        return 2 * *named;
    }
    if (*source == firedBy(*named - 1)) {
        return 2 * *named - 1;
    }
    return std::nullopt;
}

Burst salvos() {
    std::string scenario = "router 1 \"Hub\" size 65 2\n";
    for (const char* salvo : {"A", "B"}) {
        scenario += std::string("salvo ") + salvo;
        for (int destination = 1; destination <= 64; ++destination) {
            scenario += " 1 " + std::to_string(destination) + (salvo[0] == 'A' ? " 1" : " 2");
        }
        scenario += "\n";
    }
    return {"salvo_fires", scenario, 2000,
            [](int step) {
                const int firing = (step + 1) / 2;
                return step % 2 == 1
                           ? nameDestination(65, "F" + std::to_string(firing))
                           : json{{"type", "fire"}, {"salvo", firing % 2 == 1 ? "A" : "B"}}.dump();
            },
            salvoStep};
}

// When serve is killed: after the page has heard so many answers to the burst (a changes
// message that tells of a later step), or once the whole burst is told. 0: at once after
// the burst is sent, before any commit can have ended; after one, the studio is most
// likely in the middle of the next commit; after all, every commit is over.
struct KillPoint {
    const char* name;
    int answersHeard;
};

void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.name;
}

const KillPoint killPoints[] = {{"at_once", 0},
                                {"after_the_first_answer", 1},
                                {"after_two_answers", 2},
                                {"after_four_answers", 4},
                                {"once_all_is_told", 2000}};

class ServeStateCrash : public StateFolder,
                        public testing::WithParamInterface<std::tuple<Burst, KillPoint>> {};

TEST_P(ServeStateCrash, KeepsAtLeastWhatThePageHeardAndNoHalfStep) {
    const Burst& burst = std::get<0>(GetParam());
    const KillPoint& kill = std::get<1>(GetParam());
    writeScenario(burst.scenario);
    int heard = 0; // the last step the page was told of
    int answers = 0;
    {
        Serve serve(scenario(), state());
        Page page(serve.port());
        for (int step = 1; step <= burst.steps; ++step) {
            page.send(burst.action(step));
        }
        while (answers < kill.answersHeard && heard < burst.steps) {
            ASSERT_TRUE(page.next()) << "the burst was not all told\n" << serve.output();
            if (!page.told()) {
                continue;
            }
            const std::optional<int> reached = burst.reached(page.view());
            ASSERT_TRUE(reached) << "the page was told half of a step";
            ASSERT_GE(*reached, heard) << "the page was told of an older step after a newer";
            if (*reached > heard) {
                heard = *reached;
                ++answers;
            }
        }
        serve.kill();
    }
    SCOPED_TRACE("the page heard " + std::to_string(answers) + " answers, the last of step " +
                 std::to_string(heard));
    Serve again(scenario(), state());
    Page page(again.port());
    const std::optional<int> kept = burst.reached(page.view());
    ASSERT_TRUE(kept) << "half of a step was kept\n" << page.state();
    EXPECT_GE(*kept, heard) << page.state();
}

std::string caseName(const testing::TestParamInfo<std::tuple<Burst, KillPoint>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Table, ServeStateCrash,
                         testing::Combine(testing::Values(renames(), locks(), salvos()),
                                          testing::ValuesIn(killPoints)),
                         caseName);

} // namespace
