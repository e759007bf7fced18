// Events per second and microseconds per node execution through a fixture
// shaped like the painting graph's hand-frame trigger (32 nodes, 28 claimed
// per event, 13 chains with the same dependencies and downstream claim sets,
// a hold node reached twice), with trivial node bodies and no telemetry; side
// by side with the same node functions called directly in one loop.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "composition/CompositionInterface.h"
#include "engine/Engine.h"
#include "node/HoldValue.h"
#include "type/ZelReal.h"

namespace {

using namespace zel::engine;
using Clock = std::chrono::steady_clock;

// Counts sink executions from whatever threads run the nodes; relaxed ordering is enough because
// only the count is read, and main polls it to learn when every fired event has reached n31.
std::atomic<long> completed{0};

// The node bodies.
void add2(ZelReal a, ZelReal b, ZelReal *out) { *out = a + b; }
void add3(ZelReal a, ZelReal b, ZelReal c, ZelReal *out) { *out = a + b + c; }
// Runs once per event as the last node (n31), so each event adds exactly one to the counter; the
// direct loop calls it too, which is why main resets the counter before that loop.
void sink(ZelReal a, ZelReal *out)
{
    *out = a;
    completed.fetch_add(1, std::memory_order_relaxed);
}

// No inputs and no event body: its trigger output "fired" only starts the event and carries the
// fired value on to n3.
const NodeClass trigger{.key = "bench.trigger", .title = "Trigger", .version = "1.0.0", .inputs = {},
                        .outputs = {{.name = "fired", .type = "ZelReal", .trigger = true}}};
const NodeClass two{.key = "bench.add2", .title = "Add", .version = "1.0.0",
                    .inputs = {{"a", "ZelReal"}, {"b", "ZelReal"}}, .outputs = {{"out", "ZelReal"}},
                    .event = [](const NodeCall &c) { add2(c.in<ZelReal>(0), c.in<ZelReal>(1), c.out<ZelReal>(0)); }};
const NodeClass three{.key = "bench.add3", .title = "Add", .version = "1.0.0",
                      .inputs = {{"a", "ZelReal"}, {"b", "ZelReal"}, {"c", "ZelReal"}}, .outputs = {{"out", "ZelReal"}},
                      .event = [](const NodeCall &c) {
                          add3(c.in<ZelReal>(0), c.in<ZelReal>(1), c.in<ZelReal>(2), c.out<ZelReal>(0));
                      }};
const NodeClass last{.key = "bench.sink", .title = "Sink", .version = "1.0.0", .inputs = {{"a", "ZelReal"}},
                     .outputs = {{"out", "ZelReal"}},
                     .event = [](const NodeCall &c) { sink(c.in<ZelReal>(0), c.out<ZelReal>(0)); }};
// Stateful: instanceInit makes the per-instance state, and the event receives it through
// c.instance as bool**; the inEvent flags say whether each input arrived with an event on this
// execution.
const NodeClass hold{
    .key = "zel.data.hold.ZelReal", .title = "Hold Value", .version = "2.0.0",
    .inputs = {{"initialValue", "ZelReal"}, {"newValue", "ZelReal"}}, .outputs = {{"heldValue", "ZelReal"}},
    .stateful = true, .outputRule = OutputEventRule::HoldValue,
    .instanceInit = [] { return static_cast<void *>(zel::node::hold::instanceInit()); },
    .event = [](const NodeCall &c) {
        zel::node::hold::instanceEvent<ZelReal>(reinterpret_cast<bool **>(c.instance), c.in<ZelReal>(0),
                                                c.inEvent(0), c.in<ZelReal>(1), c.inEvent(1), c.out<ZelReal>(0));
    },
    .instanceFini = [](void **) {}};

// Node n<index> for every claim index 0..31; n0 is the trigger.
const char *name(int index)
{
    // Fixed table: index must lie in 0..31, the range of claim indices used by makeDescription.
    static const char *names[32] = {"n0",  "n1",  "n2",  "n3",  "n4",  "n5",  "n6",  "n7",  "n8",  "n9",  "n10",
                                    "n11", "n12", "n13", "n14", "n15", "n16", "n17", "n18", "n19", "n20", "n21",
                                    "n22", "n23", "n24", "n25", "n26", "n27", "n28", "n29", "n30", "n31"};
    return names[index];
}

// Nodes 1, 2, 19 and 20 are created but get no cables and appear in no claim list, which is how 32
// nodes yield 28 claimed per event.
Description makeDescription(Throttling throttling)
{
    Description d{.name = "hand-frame", .nodes = {}, .cables = {}, .triggers = {}};
    // Every node is an add2 except n0 (trigger), n23 (hold), n28 (three inputs) and n31 (sink);
    // the third field is the node's claim index, equal to its number.
    for (int i = 0; i < 32; ++i) {
        const NodeClass *cls = &two;
        if (i == 0) cls = &trigger;
        if (i == 23) cls = &hold;
        if (i == 28) cls = &three;
        if (i == 31) cls = &last;
        d.nodes.push_back({name(i), cls, i});
    }
    // The source port depends on the class of the source node: "fired" for the trigger,
    // "heldValue" for the hold node, "out" for all others.
    auto cable = [&](int from, int to, const char *port, CableKind kind = CableKind::DataAndEvent) {
        d.cables.push_back({{name(from), from == 0 ? "fired" : (from == 23 ? "heldValue" : "out")}, {name(to), port}, kind});
    };
    cable(0, 3, "a");
    cable(3, 4, "a");
    cable(4, 5, "a");
    cable(5, 6, "a");
    cable(6, 7, "b");
    cable(6, 25, "a");
    cable(6, 21, "a");
    cable(7, 8, "a");
    cable(8, 9, "a");
    cable(8, 17, "a");
    for (int i = 9; i < 16; ++i) cable(i, i + 1, "a");
    cable(16, 28, "a");
    cable(17, 18, "a");
    // An event-only cable: n18 reaches the hold node without passing data, which is its first
    // arrival per event.
    cable(18, 23, "refresh", CableKind::EventOnly);
    cable(18, 26, "a");
    // Both of n26's inputs come from n18, so n26 computes twice n18's value, as the direct loop
    // does with add2(v[18], v[18]).
    cable(18, 26, "b");
    cable(21, 22, "a");
    cable(22, 28, "c");
    cable(23, 24, "a");
    cable(24, 27, "b");
    cable(25, 27, "a");
    cable(26, 28, "b");
    cable(27, 29, "a");
    cable(28, 29, "b");
    cable(29, 30, "a");
    // Feeds n30 back into the hold node's newValue, its second arrival per event; the held value
    // is read by n24 on the next event's first arrival.
    cable(30, 23, "newValue");
    cable(30, 31, "a");
    // The claim sets each step hands on: "all" is the 28 claimed nodes, and after6, after8 and
    // after18 list every node still downstream of n6, n8 and n18.
    std::vector<int> all{0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    std::vector<int> after6{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    std::vector<int> after8{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 26, 27, 28, 29, 30, 31};
    std::vector<int> after18{23, 24, 26, 27, 28, 29, 30, 31};
    // Chains run once their listed chains finish: L1 first, L10 waits for L3, L5 and L8, L11 joins
    // L9 and L10, and L13 runs n23 again after L4 and L11.
    d.triggers.push_back(TriggerSpec{
        {name(0), "fired"}, throttling, all,
        {{"L1", {}, {{name(3), {4}}, {name(4), {5}}, {name(5), {6}}, {name(6), after6}}},
         {"L2", {"L1"}, {{name(7), {8}}, {name(8), after8}}},
         {"L3", {"L2"}, {{name(9), {10}}, {name(10), {11}}, {name(11), {12}}, {name(12), {13}}, {name(13), {14}},
                         {name(14), {15}}, {name(15), {16}}, {name(16), {28}}}},
         {"L4", {"L2"}, {{name(17), {18}}, {name(18), after18}}},
         {"L5", {"L1"}, {{name(21), {22}}, {name(22), {28}}}},
         {"L6", {"L4"}, {{name(23), {24}, true}, {name(24), {27}}}},
         {"L7", {"L1"}, {{name(25), {27}}}},
         {"L8", {"L4"}, {{name(26), {28}}}},
         {"L9", {"L6", "L7"}, {{name(27), {29}}}},
         {"L10", {"L3", "L5", "L8"}, {{name(28), {29}}}},
         {"L11", {"L9", "L10"}, {{name(29), {30}}, {name(30), {23, 31}}}},
         {"L12", {"L11"}, {{name(31), {}}}},
         {"L13", {"L4", "L11"}, {{name(23), {}}}}}});
    return d;
}

// The same 29 node executions per event, called directly in dependency order
// (through pointers, so that the compiler cannot fold the bodies together).
void (*volatile add2Function)(ZelReal, ZelReal, ZelReal *) = add2;
void (*volatile add3Function)(ZelReal, ZelReal, ZelReal, ZelReal *) = add3;
void (*volatile sinkFunction)(ZelReal, ZelReal *) = sink;
void (*volatile holdFunction)(bool **, ZelReal, bool, ZelReal, bool, ZelReal *) =
    zel::node::hold::instanceEvent<ZelReal>;

double directLoop(long events)
{
    // Reading each volatile pointer once keeps the reload out of the loop while the target stays
    // unknown to the compiler.
    auto add2 = add2Function;
    auto add3 = add3Function;
    auto sink = sinkFunction;
    auto hold = holdFunction;
    // Indexed by node number, so each call reads and writes the same slots as the cables in
    // makeDescription.
    ZelReal v[32] = {};
    ZelReal held = 0, initial = 0;
    bool hasNew = false;
    // The hold body receives &flag, matching the bool** shape the engine passes as the instance.
    bool *flag = &hasNew;
    auto start = Clock::now();
    for (long e = 0; e < events; ++e) {
        v[0] = static_cast<ZelReal>(e);
        add2(v[0], 0, &v[3]);
        add2(v[3], 0, &v[4]);
        add2(v[4], 0, &v[5]);
        add2(v[5], 0, &v[6]);
        // Zero comes first because n6 is cabled to n7's "b" input.
        add2(0, v[6], &v[7]);
        add2(v[7], 0, &v[8]);
        add2(v[8], 0, &v[9]);
        for (int i = 10; i <= 16; ++i) add2(v[i - 1], 0, &v[i]);
        add2(v[8], 0, &v[17]);
        add2(v[17], 0, &v[18]);
        add2(v[6], 0, &v[21]);
        add2(v[21], 0, &v[22]);
        // First hold execution, with no input events, as when n18's event-only cable arrives.
        hold(&flag, initial, false, v[30], false, &held);
        add2(held, 0, &v[24]);
        add2(v[6], 0, &v[25]);
        add2(v[18], v[18], &v[26]);
        add2(v[25], v[24], &v[27]);
        add3(v[16], v[26], v[22], &v[28]);
        add2(v[27], v[28], &v[29]);
        add2(v[29], 0, &v[30]);
        // Second hold execution, with an event on newValue, as when n30's output arrives.
        hold(&flag, initial, false, v[30], true, &held);
        sink(v[30], &v[31]);
    }
    std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count();
}

}  // namespace

int main(int argc, char **argv)
{
    const long events = argc > 1 ? std::atol(argv[1]) : 20000;
    constexpr int executionsPerEvent = 29;  // 28 nodes, the hold node twice

    // Any problem reported by the check is printed and ends the run with status 1 before the
    // engine is touched.
    Description description = makeDescription(Throttling::Enqueue);
    std::vector<std::string> problems = checkDescription(description);
    for (const std::string &p : problems) std::fprintf(stderr, "description: %s\n", p.c_str());
    if (!problems.empty()) return 1;

    // Startup runs in this order and is undone in reverse (trigger stop, instance fini, cleanup)
    // after timing.
    setActiveDescription(&description);
    setup();
    nodeInstanceInit();
    nodeInstanceTriggerStart();
    // Warm up the worker pool.
    for (int i = 0; i < 200; ++i) {
        ZelReal value = i;
        // Warm-up events are counted by the sink like real ones; the wait below keeps them from
        // spilling into the timed run.
        fireTrigger(0, &value);
    }
    while (completed.load() < 200) std::this_thread::sleep_for(std::chrono::microseconds(50));

    // Reset so the wait compares the counter against exactly the timed events.
    completed = 0;
    auto start = Clock::now();
    for (long i = 0; i < events; ++i) {
        ZelReal value = static_cast<ZelReal>(i);
        fireTrigger(0, &value);
    }
    while (completed.load() < events) std::this_thread::sleep_for(std::chrono::microseconds(20));
    std::chrono::duration<double> engineSeconds = Clock::now() - start;
    nodeInstanceTriggerStop();
    nodeInstanceFini();
    cleanup();

    // The direct loop's sink also increments the counter.
    completed = 0;
    // A hundred times the events, so the far cheaper direct loop runs long enough to time.
    const long directEvents = events * 100;
    const double directSeconds = directLoop(directEvents);

    // Per-node figures divide the per-event time by executionsPerEvent; for example 58 us per
    // event gives 58 / 29 = 2 us per node execution.
    const double enginePerEvent = engineSeconds.count() / static_cast<double>(events);
    const double directPerEvent = directSeconds / static_cast<double>(directEvents);
    std::printf("hand-frame-shaped fixture: 32 nodes, 28 claimed per event, %d node executions per event\n",
                executionsPerEvent);
    std::printf("engine (enqueue, back to back): %ld events in %.3f s: %.0f events/s, %.3f us per node execution\n",
                events, engineSeconds.count(), 1.0 / enginePerEvent, enginePerEvent * 1e6 / executionsPerEvent);
    std::printf("direct calls in one loop:       %ld events in %.3f s: %.0f events/s, %.4f us per node execution\n",
                directEvents, directSeconds, 1.0 / directPerEvent, directPerEvent * 1e6 / executionsPerEvent);
    // For example, 58 us per engine event against 0.29 us per direct event prints 200.
    std::printf("ratio engine / direct per event: %.0f\n", enginePerEvent / directPerEvent);
    return 0;
}
