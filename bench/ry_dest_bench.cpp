// Benchmarks of the destination button, loaded as the shipped module and driven through
// its factory and callback. Each benchmark also reports the heap allocations one
// operation makes ("allocs/op"); the program first prints what a configured component
// holds in memory.
#include "allocation_counter.h"
#include "bench_setup.h"
#include "hand_built_limit.h"

#include <zarn_script_helper/record_builders.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zarn::host;

namespace {

// Heap allocations per iteration, counted over the whole run.
class AllocationsPerOp {
public:
    explicit AllocationsPerOp(benchmark::State& state) : state_(state), start_(heapUse()) {}
    // Runs when the benchmark function returns, after its check; locals declared before it, such
    // as the component and host, are destroyed after it, so their teardown is not counted, while
    // anything allocated by the check itself is.
    ~AllocationsPerOp() {
        // For example, 1,000 iterations at 2 operations each give 2,000 operations, and 40 new
        // allocations give 0.02 allocs/op; with no iterations the counter is 0 rather than a
        // division by zero.
        const double operations = static_cast<double>(state_.iterations()) * perIteration_;
        state_.counters["allocs/op"] =
            operations > 0
                ? static_cast<double>(heapUse().allocations - start_.allocations) / operations
                : 0.0;
    }
    // Set before the loop when one iteration does several operations, such as two sends or a whole
    // salvo.
    void operationsPerIteration(double count) { perIteration_ = count; }

private:
    benchmark::State& state_;
    HeapUse start_;
    double perIteration_ = 1;
};

void BM_RevertiveMatching(benchmark::State& state) {
    BenchHost host;
    // Destination 12 takes video 17 and audio 33, so the revertive below (device 2, index 33) is
    // the one this button tallies.
    Component component = configured(host, 12, 17, 33);
    OwnedRevertive revertive(2, 33, "MIC 4");
    // Made after the setup, so the allocations of loading, configuring and building the record are
    // left out of allocs/op.
    AllocationsPerOp allocations(state);
    for (auto _ : state) {
        component->callback(revertive.record(), zarn_kind_revertive);
    }
    // Checked after the loop so the comparison costs nothing inside the timing; the text is the
    // one handBuiltTally builds.
    if (std::strcmp(host.last(), "TP 'text=MIC 4' '1' 'Aud'") != 0) {
        state.SkipWithError("the revertive did not reach the tally");
    }
}
BENCHMARK(BM_RevertiveMatching);

void BM_RevertiveNotMatching(benchmark::State& state) {
    BenchHost host;
    Component component = configured(host, 12, 17, 33);
    // Index 34 is not this button's audio destination, so the component should send nothing.
    OwnedRevertive revertive(2, 34, "MIC 5");
    // Taken after configuration, so the commands that configuring sent do not count against the
    // check below.
    const long long before = host.commands;
    AllocationsPerOp allocations(state);
    for (auto _ : state) {
        component->callback(revertive.record(), zarn_kind_revertive);
    }
    if (host.commands != before) {
        state.SkipWithError("a revertive for another destination sent something");
    }
}
BENCHMARK(BM_RevertiveNotMatching);

// The hand-built limit of the matching revertive (hand_built_limit.h), with the same host.
void BM_RevertiveHandBuiltLimit(benchmark::State& state) {
    BenchHost host;
    zarn_client_callback* target = &host;
    // Keeps the compiler from seeing that the target is a BenchHost and calling it directly.
    benchmark::DoNotOptimize(target);
    OwnedRevertive revertive(2, 33, "MIC 4");
    const RevertiveRecord* record = revertive.record();
    AllocationsPerOp allocations(state);
    for (auto _ : state) {
        // Inside the loop, so the device and index test and the strlen cannot be hoisted out of
        // it.
        benchmark::DoNotOptimize(record);
        handBuiltTally(target, record);
    }
    if (std::strcmp(host.last(), "TP 'text=MIC 4' '1' 'Aud'") != 0) {
        state.SkipWithError("the hand-built limit built another text");
    }
}
BENCHMARK(BM_RevertiveHandBuiltLimit);

void BM_ParentCommandChangingNothing(benchmark::State& state) {
    BenchHost host;
    Component component = configured(host, 12, 17, 33);
    const long long before = host.commands;
    AllocationsPerOp allocations(state);
    for (auto _ : state) {
        // Destination 12 is the one already set, so this measures a parent command that changes
        // nothing.
        sendParent(*component, "destination_id=12");
    }
    if (host.commands != before) {
        state.SkipWithError("the same text sent something");
    }
}
BENCHMARK(BM_ParentCommandChangingNothing);

void BM_ParentCommandDestinationChange(benchmark::State& state) {
    BenchHost host;
    Component component = configured(host, 12, 17, 33);
    // Answers for 13 so that the change has names and crosspoints to look up; each iteration goes
    // 12 to 13 and back.
    host.answer("RN 7 1 13", "Studio 13");
    host.answer("RN 8 1 13", "18,34");
    AllocationsPerOp allocations(state);
    allocations.operationsPerIteration(2);
    for (auto _ : state) {
        sendParent(*component, "destination_id=13");
        sendParent(*component, "destination_id=12");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ParentCommandDestinationChange);

void BM_ParentCommandReturnAll(benchmark::State& state) {
    BenchHost host;
    Component component = configured(host, 12, 17, 33);
    AllocationsPerOp allocations(state);
    for (auto _ : state) {
        sendParent(*component, "return=all");
    }
}
BENCHMARK(BM_ParentCommandReturnAll);

void BM_ButtonRelease(benchmark::State& state) {
    BenchHost host;
    Component component = configured(host, 12, 17, 33);
    // The expected reply is a parent notification naming the button's destination, 12.
    OwnedControlEvent release("1", "Button", "button=released");
    AllocationsPerOp allocations(state);
    for (auto _ : state) {
        component->callback(release.record(), zarn_kind_control_event);
    }
    if (std::strcmp(host.last(), "HN 'select=12'") != 0) {
        state.SkipWithError("the release did not notify the parent");
    }
}
BENCHMARK(BM_ButtonRelease);

// A router salvo: 10,000 revertives spread over the destinations of N buttons, each
// delivered to the button registered for it, as the host does.
void BM_Salvo(benchmark::State& state) {
    // 50 or 500, from the Arg calls below.
    const int buttons = static_cast<int>(state.range(0));
    constexpr int revertives = 10000;
    BenchHost host;
    std::vector<Component> components;
    for (int i = 0; i < buttons; ++i) {
        components.push_back(configured(host, 100 + i, 1 + i, 1001 + i));
    }
    std::vector<std::unique_ptr<OwnedRevertive>> salvo;
    std::vector<zarn_client_callback*> targets;
    for (int k = 0; k < revertives; ++k) {
        const int button = k % buttons;
        // Revertives come in blocks of `buttons`: with 50 buttons, k 0 to 49 go to audio (device
        // 2, index 1001 + button) and k 50 to 99 to video (device 1, index 1 + button), matching
        // configured(host, 100 + i, 1 + i, 1001 + i).
        const bool audio = (k / buttons) % 2 == 0;
        salvo.push_back(std::make_unique<OwnedRevertive>(
            audio ? 2 : 1, audio ? 1001 + button : 1 + button, "SRC " + std::to_string(k % 32)));
        // The target of each revertive is chosen here, so the timed loop does only the callbacks.
        targets.push_back(components[button].get());
    }
    const long long before = host.commands;
    AllocationsPerOp allocations(state);
    allocations.operationsPerIteration(revertives);
    for (auto _ : state) {
        for (int k = 0; k < revertives; ++k) {
            targets[k]->callback(salvo[k]->record(), zarn_kind_revertive);
        }
    }
    // Each revertive matches its button, so each must send exactly one command.
    if (host.commands - before != state.iterations() * revertives) {
        state.SkipWithError("not every revertive reached its tally");
    }
    state.SetItemsProcessed(state.iterations() * revertives);
    // An inverted rate: the count divided by the time, then turned over, gives the time per
    // revertive.
    state.counters["ns/revertive"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * revertives,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Salvo)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// What one configured button holds: its object, and the heap its texts use.
void printMemory() {
    BenchHost host;
    answerTables(host, 12, 17, 33);
    // Taken after the tables are answered, so only the button's own use is measured.
    const HeapUse start = heapUse();
    Component button(benchModule().create(&host, ""));
    const HeapUse created = heapUse();
    configure(*button, 12);
    // The object's bytes come from the difference across create; what configure adds is the heap
    // its texts use.
    const long long objectBytes = created.liveBytes() - start.liveBytes();
    const long long configuredBytes = heapUse().liveBytes() - start.liveBytes();
    std::printf("memory per configured button: object %lld bytes, heap beyond the object %lld "
                "bytes, %lld in all\n",
                objectBytes, configuredBytes - objectBytes, configuredBytes);
}

} // namespace

int main(int argc, char** argv) {
    // Without the module none of the benchmarks can run, so its load error is printed and the
    // program exits.
    if (!benchModule().loaded()) {
        std::fprintf(stderr, "%s\n", benchModule().error().what().c_str());
        return 1;
    }
    // Printed before the benchmark library reads its arguments, so it appears first whatever the
    // arguments are.
    printMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
