// Fixture graphs that pin down the engine: claiming, throttling, pausing,
// chains and their dependencies, the feedback loop through a hold node,
// setup's initial values and list builders, and reference counts.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "engine/CarriedOver.h"
#include "engine/Identifiers.h"
#include "heap/ZelHeap.h"
#include "node/NodeClasses.h"
#include "Fixture.h"
#include "type/list/ZelList_ZelReal.h"

using namespace fixture;
using namespace std::chrono_literals;

namespace {

// Builds a port's telemetry identifier from the class key and node name. As the Identifiers test
// shows, a trigger port's identifier ends in the bare port name, and any other port's identifier
// ends in "_event".
std::string port(const char *classKey, const char *node, const char *name, bool trigger = false)
{
    return portIdentifier(nodeIdentifier(classKey, node), name, trigger);
}

// Reduces the recorded messages for one node to its Started and Finished kinds as "S" and "F", in
// the order recorded, and skips every other kind. {"S","F","S","F"} therefore means two runs that
// did not overlap.
std::vector<std::string> kinds(Recorder &recorder, const std::string &nodeId)
{
    std::vector<std::string> sequence;
    for (const Message &m : recorder.messages()) {
        if (m.identifier != nodeId) continue;
        if (m.kind == Message::Started) sequence.push_back("S");
        if (m.kind == Message::Finished) sequence.push_back("F");
    }
    return sequence;
}

// The summaries of every Output message for that port, in the order they were recorded.
std::vector<std::string> outputSummaries(Recorder &recorder, const std::string &portId)
{
    std::vector<std::string> summaries;
    for (const Message &m : recorder.messages())
        if (m.kind == Message::Output && m.identifier == portId) summaries.push_back(m.summary);
    return summaries;
}

// Returns the time of the first message of that kind and identifier, or time_point::max when there
// is none. A comparison that expects the absent message to come earlier then fails.
Clock::time_point timeOf(Recorder &recorder, Message::Kind kind, const std::string &id)
{
    for (const Message &m : recorder.messages())
        if (m.kind == kind && m.identifier == id) return m.at;
    return Clock::time_point::max();
}

// T -> A -> B -> C, one chain; A is slow.
const Description lineGraph{
    .name = "line",
    .nodes = {{"T", &realTrigger, 0}, {"A", &slowReal, 1}, {"B", &slowReal, 2}, {"C", &slowReal, 3}},
    .cables = {{{"T", "fired"}, {"A", "in"}}, {{"A", "out"}, {"B", "in"}}, {{"B", "out"}, {"C", "in"}}},
    .triggers = {{{"T", "fired"}, Throttling::Enqueue, {0, 1, 2, 3}, {{"L1", {}, {{"A", {2}}, {"B", {3}}, {"C", {}}}}}}},
};

// E (enqueue) and D (drop) both feed the slow node S.
const Description dropGraph{
    .name = "drop",
    .nodes = {{"E", &realTrigger, 0}, {"D", &realTrigger, 1}, {"S", &slowReal, 2}},
    .cables = {{{"E", "fired"}, {"S", "in"}}, {{"D", "fired"}, {"S", "in"}}},
    .triggers = {{{"E", "fired"}, Throttling::Enqueue, {0, 2}, {{"E1", {}, {{"S", {}}}}}},
                 {{"D", "fired"}, Throttling::Drop, {1, 2}, {{"D1", {}, {{"S", {}}}}}}},
};

// T -> X; X -> H.refresh (event only) and X -> M.a; H.heldValue -> M.b;
// M.sum -> H.newValue: each event sees the sum of the event before.
const Description feedbackGraph{
    .name = "feedback",
    .nodes = {{"T", &realTrigger, 0},
              {"X", &slowReal, 1},
              {"H", &holdReal, 2, {{"initialValue", "100"}}},
              {"M", &addReal, 3}},
    .cables = {{{"T", "fired"}, {"X", "in"}},
               {{"X", "out"}, {"H", "refresh"}, CableKind::EventOnly},
               {{"X", "out"}, {"M", "a"}},
               {{"H", "heldValue"}, {"M", "b"}},
               {{"M", "sum"}, {"H", "newValue"}}},
    .triggers = {{{"T", "fired"},
                  Throttling::Enqueue,
                  {0, 1, 2, 3},
                  {{"F1", {}, {{"X", {2, 3}}}},
                   {"F2", {"F1"}, {{"H", {3}, true}, {"M", {2}}}},
                   {"F3", {"F2"}, {{"H", {}}}}}}},
};

// T fans out to A and B (slow, independent chains); C waits for both.
const Description fanGraph{
    .name = "fan",
    .nodes = {{"T", &realTrigger, 0}, {"A", &slowReal, 1}, {"B", &slowReal, 2}, {"C", &addReal, 3}},
    .cables = {{{"T", "fired"}, {"A", "in"}},
               {{"T", "fired"}, {"B", "in"}},
               {{"A", "out"}, {"C", "a"}},
               {{"B", "out"}, {"C", "b"}}},
    .triggers = {{{"T", "fired"},
                  Throttling::Enqueue,
                  {0, 1, 2, 3},
                  {{"CA", {}, {{"A", {3}}}}, {"CB", {}, {{"B", {3}}}}, {"CC", {"CA", "CB"}, {{"C", {}}}}}}},
};

// T -> X on texts: each fired text is exclaimed, one firing after another.
const Description exclaimGraph{
    .name = "text",
    .nodes = {{"T", &textTrigger, 0}, {"X", &exclaimText, 1}},
    .cables = {{{"T", "fired"}, {"X", "text"}}},
    .triggers = {{{"T", "fired"}, Throttling::Enqueue, {0, 1}, {{"X1", {}, {{"X", {}}}}}}},
};

// slowMilliseconds is a delay shared by every slowReal node, so it is reset on both sides of each
// test. TearDown also clears the paused-flag pointer, so the engine no longer points at a test's
// local bool once that test returns.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { slowMilliseconds = 0; }
    void TearDown() override
    {
        slowMilliseconds = 0;
        setPausedFlag(nullptr);
    }
    Recorder recorder;
};

// A node identifier turns the dots of the class key into underscores and adds "__" and the node
// name. A port identifier adds "__runtime__" and the port name.
TEST(Identifiers, DerivedFromClassKeyInstanceAndPort)
{
    EXPECT_EQ(nodeIdentifier("zel.transform.make", "Make3DTransform2"), "zel_transform_make__Make3DTransform2");
    struct Case {
        const char *key, *node, *port;
        bool trigger;
        const char *expected;
    } cases[] = {
        {"zel.math.scale.ZelReal", "Scale3", "value", false, "zel_math_scale_ZelReal__Scale3__runtime__value_event"},
        {"zel.transform.make", "Make3DTransform2", "refresh", false,
         "zel_transform_make__Make3DTransform2__runtime__refresh_event"},
        {"zel.image.render.window", "RenderImageToWindow", "showedWindow", true,
         "zel_image_render_window__RenderImageToWindow__runtime__showedWindow"},
    };
    for (const Case &c : cases) EXPECT_EQ(port(c.key, c.node, c.port, c.trigger), c.expected);
}

// Each sound fixture must pass. Each case then spoils a copy of feedbackGraph and must get at
// least one problem that contains its phrase.
TEST(CheckDescription, SoundFixturesPassAndFaultsAreNamed)
{
    for (const Description *sound : {&lineGraph, &dropGraph, &feedbackGraph, &fanGraph})
        EXPECT_TRUE(checkDescription(*sound).empty()) << sound->name << ": " << checkDescription(*sound)[0];

    // In the cases below: {0,2,1,3} breaks the ascending order. Dropping index 3 leaves M, which
    // the trigger reaches, unclaimed. F2 then depends on the later chain F3. F2's H step loses its
    // kept flag, and F3's final H step gains one. 5 lies outside the claim set {0,1,2,3}. Cutting
    // the chains to F1 leaves claims 2 and 3 unreleased. cables[2] is X.out -> M.a, retargeted to
    // M.c. A text trigger feeds X's real input. M takes H's index 2. H gets a constant for an
    // input it lacks.
    struct Case {
        const char *fault;
        std::function<void(Description &)> spoil;
    } cases[] = {
        {"do not ascend", [](Description &d) { d.triggers[0].claims = {0, 2, 1, 3}; }},
        {"not its node and the nodes it reaches", [](Description &d) { d.triggers[0].claims = {0, 1, 2}; }},
        {"not an earlier chain", [](Description &d) { d.triggers[0].chains[1].dependsOn = {"F3"}; }},
        {"must be kept", [](Description &d) { d.triggers[0].chains[1].steps[0].kept = false; }},
        {"is kept but has no later step", [](Description &d) { d.triggers[0].chains[2].steps[0].kept = true; }},
        {"leave the trigger's claim set", [](Description &d) { d.triggers[0].chains[0].steps[0].downstream = {2, 5}; }},
        {"never released by a step", [](Description &d) { d.triggers[0].chains.resize(1); }},
        {"unknown ports", [](Description &d) { d.cables[2].to.port = "c"; }},
        {"different types", [](Description &d) { d.nodes[0].nodeClass = &textTrigger; }},
        {"used twice", [](Description &d) { d.nodes[3].claimIndex = 2; }},
        {"constant for unknown data input", [](Description &d) { d.nodes[2].constants = {{"nothing", "1"}}; }},
    };
    for (const Case &c : cases) {
        Description spoilt = feedbackGraph;
        c.spoil(spoilt);
        std::vector<std::string> problems = checkDescription(spoilt);
        bool named = false;
        // Any of the reported problems may carry the phrase, since one spoil can give rise to
        // several.
        for (const std::string &p : problems) named = named || p.find(c.fault) != std::string::npos;
        EXPECT_TRUE(named) << "expected a problem containing '" << c.fault << "'"
                           << (problems.empty() ? std::string(", got none") : ", got: " + problems[0]);
    }
}

// With 15 ms per slow node, two enqueued firings of the same trigger must pass through A, B and C
// strictly one after the other. Each node's outputs must be 1 then 2.
TEST_F(EngineTest, EnqueuedFiringsExecuteEveryNodeForTheFirstEventBeforeTheSecond)
{
    slowMilliseconds = 15;
    Running run(lineGraph, &recorder);
    ZelReal one = 1, two = 2;
    fireTrigger(0, &one);
    fireTrigger(0, &two);
    const std::string c = nodeIdentifier("fixture.slow.ZelReal", "C");
    // C finishing twice means both events have reached the end of the line.
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, c) == 2; }));
    ASSERT_TRUE(settle(recorder));
    for (const char *name : {"A", "B", "C"}) {
        const std::string id = nodeIdentifier("fixture.slow.ZelReal", name);
        EXPECT_EQ(kinds(recorder, id), (std::vector<std::string>{"S", "F", "S", "F"})) << name;
        EXPECT_EQ(outputSummaries(recorder, port("fixture.slow.ZelReal", name, "out")),
                  (std::vector<std::string>{"1", "2"}))
            << name;
    }
    // The second event takes its whole claim set before any of its nodes
    // runs, so it starts only once the first has left the last node.
    auto messages = recorder.messages();
    // These are positions in the message order, not times. If A's second start is never recorded,
    // secondAStart stays 0 and the final check fails.
    size_t secondAStart = 0, firstCFinish = 0, seenA = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].kind == Message::Started && messages[i].identifier == nodeIdentifier("fixture.slow.ZelReal", "A") && ++seenA == 2) secondAStart = i;
        if (messages[i].kind == Message::Finished && messages[i].identifier == c && !firstCFinish) firstCFinish = i;
    }
    EXPECT_GT(secondAStart, firstCFinish);
}

// E's event holds S for 150 ms. D, which throttles by dropping, fires meanwhile and finds S
// claimed, so its firing is dropped and reported once. D's own node must then be free for a later
// firing.
TEST_F(EngineTest, DropFiringWhileBusyIsReportedOnceAndReleasesItsClaims)
{
    slowMilliseconds = 150;
    Running run(dropGraph, &recorder);
    const std::string s = nodeIdentifier("fixture.slow.ZelReal", "S");
    const std::string dropPort = port("fixture.trigger.ZelReal", "D", "fired", true);
    ZelReal busy = 1, dropped = 5, later = 7;
    fireTrigger(0, &busy);
    // Waiting for S to start makes sure E's event already holds S when D fires. Otherwise D could
    // take S first and nothing would be dropped.
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Started, s) == 1; }));
    fireTrigger(1, &dropped);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Dropped, dropPort) == 1; }));
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, s) == 1; }));
    ASSERT_TRUE(settle(recorder));

    slowMilliseconds = 0;
    fireTrigger(1, &later);  // D's own node was given back: this one runs
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, s) == 2; }));
    ASSERT_TRUE(settle(recorder));
    EXPECT_EQ(recorder.count(Message::Dropped, dropPort), 1u);
    // Only 7 appears on D's port: the dropped 5 is reported as a Dropped message, not as an
    // output.
    EXPECT_EQ(outputSummaries(recorder, dropPort), (std::vector<std::string>{"7"}));
    // S saw 1 from E and 7 from D's later firing; the dropped 5 never reached it.
    EXPECT_EQ(outputSummaries(recorder, port("fixture.slow.ZelReal", "S", "out")),
              (std::vector<std::string>{"1", "7"}));
}

// While paused, a firing is taken from the queue and discarded, with no telemetry. The live count
// is read before the text is made, so equal counts afterwards mean the discarded text was
// released.
TEST_F(EngineTest, FiringWhilePausedLeavesNoTrace)
{
    bool paused = true;
    setPausedFlag(&paused);
    Running run(exclaimGraph, &recorder);
    const size_t live = zel::heap::liveCount();
    ZelText text = ZelText_make("hello");
    fireTrigger(0, &text);
    nodeInstanceTriggerStop();  // returns once the queued firing has been handled
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(zel::heap::liveCount(), live) << "the discarded value was not released";

    // The release store lets the engine's worker threads see the cleared flag before triggers
    // start again.
    __atomic_store_n(&paused, false, __ATOMIC_RELEASE);
    nodeInstanceTriggerStart();
    // The first text went with the discarded firing and was released, so a fresh one is made for
    // this firing.
    text = ZelText_make("hello");
    fireTrigger(0, &text);
    const std::string x = port("fixture.exclaim.ZelText", "X", "exclaimed");
    ASSERT_TRUE(recorder.waitFor([&] { return !outputSummaries(recorder, x).empty(); }));
    EXPECT_EQ(outputSummaries(recorder, x)[0], "hello!");
}

// F1 runs X, which claims H and M. After it, F2 runs H's kept step (reached through refresh,
// sending the held value) and then M. F3 runs H again to take M's sum into newValue for the next
// event.
TEST_F(EngineTest, FeedbackLoopThroughHoldSeesThePreviousEventsValue)
{
    Running run(feedbackGraph, &recorder);
    const std::string sum = port("fixture.add.ZelReal", "M", "sum");
    const std::string h = nodeIdentifier("zel.data.hold.ZelReal", "H");
    ZelReal one = 1, two = 2;
    fireTrigger(0, &one);
    fireTrigger(0, &two);
    ASSERT_TRUE(recorder.waitFor([&] { return outputSummaries(recorder, sum).size() == 2; }));
    ASSERT_TRUE(settle(recorder));
    // 1 + initial 100; then 2 + the 101 held from the first event.
    EXPECT_EQ(outputSummaries(recorder, sum), (std::vector<std::string>{"101", "103"}));
    // H runs twice per event; only the run reached through refresh sends its value.
    EXPECT_EQ(recorder.count(Message::Started, h), 4u);
    EXPECT_EQ(outputSummaries(recorder, port("zel.data.hold.ZelReal", "H", "heldValue")),
              (std::vector<std::string>{"100", "101"}));
    // H's newValue input ends up holding 103, the second event's sum, ready for a third event.
    EXPECT_EQ(readReal("H", "newValue", true), 103);
}

// H is reached only through newValue, which does not pass the event on. H runs and stores 42 but
// sends nothing, so P's step in chain B1 never starts.
TEST_F(EngineTest, NodeReachedOnlyThroughEventBlockingInputsExecutesButTransmitsNothing)
{
    const Description blocked{
        .name = "blocked",
        .nodes = {{"T", &realTrigger, 0}, {"H", &holdReal, 1}, {"P", &slowReal, 2}},
        .cables = {{{"T", "fired"}, {"H", "newValue"}}, {{"H", "heldValue"}, {"P", "in"}}},
        .triggers = {{{"T", "fired"}, Throttling::Enqueue, {0, 1, 2}, {{"B1", {}, {{"H", {2}}, {"P", {}}}}}}},
    };
    ASSERT_TRUE(checkDescription(blocked).empty()) << checkDescription(blocked)[0];
    Running run(blocked, &recorder);
    ZelReal value = 42;
    fireTrigger(0, &value);
    const std::string h = nodeIdentifier("zel.data.hold.ZelReal", "H");
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, h) == 1; }));
    ASSERT_TRUE(settle(recorder));
    EXPECT_EQ(recorder.count(Message::Output, port("zel.data.hold.ZelReal", "H", "heldValue")), 0u);
    EXPECT_EQ(recorder.count(Message::Started, nodeIdentifier("fixture.slow.ZelReal", "P")), 0u);
    EXPECT_EQ(readReal("H", "heldValue", false), 42) << "the node's state changed all the same";
    // P's input stays at 0 because nothing was sent over the cable from heldValue.
    EXPECT_EQ(readReal("P", "in", true), 0);
}

// CA and CB have no dependencies, so A and B, each taking 60 ms, may run at once. CC depends on
// both, so C must start after both have finished.
TEST_F(EngineTest, ChainsOverlapWhereAllowedAndWaitForTheirDependencies)
{
    slowMilliseconds = 60;
    Running run(fanGraph, &recorder);
    ZelReal value = 3;
    fireTrigger(0, &value);
    const std::string a = nodeIdentifier("fixture.slow.ZelReal", "A");
    const std::string b = nodeIdentifier("fixture.slow.ZelReal", "B");
    const std::string c = nodeIdentifier("fixture.add.ZelReal", "C");
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, c) == 1; }));
    ASSERT_TRUE(settle(recorder));
    // Each node starting before the other finishes means their runs overlapped in time.
    EXPECT_LT(timeOf(recorder, Message::Started, a), timeOf(recorder, Message::Finished, b)) << "A and B did not overlap";
    EXPECT_LT(timeOf(recorder, Message::Started, b), timeOf(recorder, Message::Finished, a)) << "A and B did not overlap";
    EXPECT_GE(timeOf(recorder, Message::Started, c), timeOf(recorder, Message::Finished, a));
    EXPECT_GE(timeOf(recorder, Message::Started, c), timeOf(recorder, Message::Finished, b));
    // A and B both pass on T's value 3 unchanged, and C adds them: 3 + 3 = 6.
    EXPECT_EQ(outputSummaries(recorder, port("fixture.add.ZelReal", "C", "sum")), (std::vector<std::string>{"6"}));
}

// With 40 ms per node, the event is still in A when stopping begins. Stop must block until the
// event has also finished C and C's output has been reported.
TEST_F(EngineTest, PausingReturnsOnlyAfterTheEventUnderWayHasLeftTheGraph)
{
    slowMilliseconds = 40;
    Running run(lineGraph, &recorder);
    ZelReal value = 1;
    fireTrigger(0, &value);
    const std::string a = nodeIdentifier("fixture.slow.ZelReal", "A");
    const std::string c = nodeIdentifier("fixture.slow.ZelReal", "C");
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Started, a) == 1; }));
    nodeInstanceTriggerStop();
    // C ran and transmitted: its output was reported before it was released.
    EXPECT_EQ(recorder.count(Message::Finished, c), 1u);
    EXPECT_EQ(recorder.count(Message::Output, port("fixture.slow.ZelReal", "C", "out")), 1u);
    // Triggers are started again before run goes out of scope, as in the other tests that stop
    // them.
    nodeInstanceTriggerStart();
}

// A claim by the event that already holds node 2 succeeds at once, however often it is made or
// blocks. The first event's three claims need a single release, after which the second event's
// blocking claim gets the node. The last releaseNode gives the node back from the second event.
TEST_F(EngineTest, ClaimingANodeTheEventAlreadyHoldsSucceedsAtOnce)
{
    Running run(lineGraph, &recorder);
    const unsigned long long first = newEventId(), second = newEventId();
    EXPECT_GT(second, first);
    EXPECT_TRUE(waitForNode(2, first, false));
    EXPECT_TRUE(waitForNode(2, first, false));
    EXPECT_TRUE(waitForNode(2, first, true));
    EXPECT_FALSE(waitForNode(2, second, false));
    auto start = Clock::now();
    auto blocked = std::async(std::launch::async, [&] { return waitForNode(2, second, true); });
    EXPECT_EQ(blocked.wait_for(30ms), std::future_status::timeout) << "a blocking claim must wait";
    releaseNode(2);
    EXPECT_TRUE(blocked.get());
    // The blocked claim could not have returned during the 30 ms wait, so at least that long has
    // passed.
    EXPECT_GE(Clock::now() - start, 30ms);
    releaseNode(2);
}

// The three claim sets overlap on nodes 3, 4 and 5, and T3 drops when any of its nodes is busy.
// Firing all three triggers from separate threads checks that ascending claims never deadlock and
// that the run counts add up.
TEST_F(EngineTest, NoDeadlockUnderManyConcurrentFiringsWithOverlappingClaims)
{
    // T1 -> N3 -> N5, T2 -> N4 -> N5, T3 (drop) -> N3 and N4.
    const Description overlap{
        .name = "overlap",
        .nodes = {{"T1", &realTrigger, 0}, {"T2", &realTrigger, 1}, {"T3", &realTrigger, 2},
                  {"N3", &slowReal, 3}, {"N4", &slowReal, 4}, {"N5", &addReal, 5}},
        .cables = {{{"T1", "fired"}, {"N3", "in"}}, {{"T2", "fired"}, {"N4", "in"}},
                   {{"T3", "fired"}, {"N3", "in"}}, {{"T3", "fired"}, {"N4", "in"}},
                   {{"N3", "out"}, {"N5", "a"}}, {{"N4", "out"}, {"N5", "b"}}},
        .triggers = {{{"T1", "fired"}, Throttling::Enqueue, {0, 3, 5}, {{"A", {}, {{"N3", {5}}, {"N5", {}}}}}},
                     {{"T2", "fired"}, Throttling::Enqueue, {1, 4, 5}, {{"A", {}, {{"N4", {5}}, {"N5", {}}}}}},
                     {{"T3", "fired"}, Throttling::Drop, {2, 3, 4, 5},
                      {{"A", {}, {{"N3", {5}}}}, {"B", {}, {{"N4", {5}}}}, {"C", {"A", "B"}, {{"N5", {}}}}}}},
    };
    ASSERT_TRUE(checkDescription(overlap).empty()) << checkDescription(overlap)[0];
    Running run(overlap, &recorder);
    // 3334 per trigger makes about ten thousand firings in all.
    constexpr int perTrigger = 3334;
    std::vector<std::thread> firers;
    for (size_t t = 0; t < 3; ++t)
        firers.emplace_back([t] {
            for (int i = 0; i < perTrigger; ++i) {
                ZelReal value = i;
                fireTrigger(t, &value);
            }
        });
    for (auto &thread : firers) thread.join();
    // Stopping runs on its own thread and is waited on for at most 60 s. Being ready means every
    // queued firing has left the graph, so the counts below are final.
    auto stopped = std::async(std::launch::async, [] { nodeInstanceTriggerStop(); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "the engine deadlocked";
    const size_t dropped = recorder.count(Message::Dropped, port("fixture.trigger.ZelReal", "T3", "fired", true));
    const size_t n5 = recorder.count(Message::Finished, nodeIdentifier("fixture.add.ZelReal", "N5"));
    // N5 runs once for each firing of T1 and T2, and once for each firing of T3 that was not
    // dropped. With 1000 drops that is 2 * 3334 + 2334 = 9002.
    EXPECT_EQ(n5, 2 * perTrigger + (perTrigger - dropped));
    // N3 is fed by T1 and by every firing of T3 that was not dropped.
    EXPECT_EQ(recorder.count(Message::Finished, nodeIdentifier("fixture.slow.ZelReal", "N3")), perTrigger + (perTrigger - dropped));
    nodeInstanceTriggerStart();
}

// A list builder for reals: `1`, `2` -> a two-item list.
const NodeClass makeRealList{
    .key = "zel.list.make.2.ZelReal",
    .title = "Make List",
    .version = "2.0.0",
    .inputs = {{"1", "ZelReal"}, {"2", "ZelReal"}},
    .outputs = {{"list", "ZelList_ZelReal"}},
    .event =
        [](const NodeCall &call) {
            // The event makes a new list from inputs 1 and 2, in that order, and writes it to
            // output 0.
            ZelList_ZelReal list = ZelListCreate_ZelReal();
            ZelListAppendValue_ZelReal(list, call.in<ZelReal>(0));
            ZelListAppendValue_ZelReal(list, call.in<ZelReal>(1));
            *call.out<ZelList_ZelReal>(0) = list;
        },
};
// The class has no event function; its list input is only read back after setup.
const NodeClass listSink{
    .key = "fixture.sink.ZelList_ZelReal",
    .title = "Sink",
    .version = "1.0.0",
    .inputs = {{"list", "ZelList_ZelReal"}},
    .outputs = {},
};

// Make has a claim index and constants, one given as a quoted text. Lone has no claim index,
// constants or cables. Set up without starting, the builder's list must already sit in Sink's
// input.
TEST_F(EngineTest, SetupParsesConstantsAndEvaluatesListBuildersOnce)
{
    const Description lists{
        .name = "lists",
        .nodes = {{"T", &realTrigger, 0},
                  {"Make", &makeRealList, 1, {{"1", "2.5"}, {"2", "\"-4\""}}},
                  {"Sink", &listSink, 2},
                  {"Lone", &makeRealList, -1}},
        .cables = {{{"T", "fired"}, {"Make", "2"}}, {{"Make", "list"}, {"Sink", "list"}}},
        .triggers = {{{"T", "fired"}, Throttling::Enqueue, {0, 1, 2}, {{"M", {}, {{"Make", {2}}, {"Sink", {}}}}}}},
        .listBuilders = {"Make"},
    };
    ASSERT_TRUE(checkDescription(lists).empty()) << checkDescription(lists)[0];
    // Read before the run's scope so every value setup makes must be given back when the run is
    // destroyed.
    const size_t live = zel::heap::liveCount();
    {
        Running run(lists, &recorder, false);  // set up only, as a paused start
        EXPECT_TRUE(recorder.messages().empty()) << "setup sends no telemetry";
        PortHandle sink;
        ASSERT_TRUE(findPortByName("Sink", "list", true, &sink));
        ZelList_ZelReal list = *static_cast<ZelList_ZelReal *>(sink.value);
        // List items are read from index 1. 2.5 comes from the plain constant, and -4 is parsed
        // out of the quoted one.
        ASSERT_EQ(ZelListGetCount_ZelReal(list), 2u);
        EXPECT_EQ(ZelListGetValue_ZelReal(list, 1), 2.5);
        EXPECT_EQ(ZelListGetValue_ZelReal(list, 2), -4);
        EXPECT_EQ(sink.identifier, "fixture_sink_ZelList_ZelReal__Sink__runtime__list_event");
        // Sink's list and refresh inputs share one guard, so the guard belongs to the node rather
        // than to the port.
        EXPECT_EQ(sink.guard, [] { PortHandle h; findPortByName("Sink", "refresh", true, &h); return h.guard; }());
        EXPECT_EQ(readReal("Lone", "1", true), 0) << "an input without a constant is made from the empty text";
        PortHandle lone;
        // Lone's list port is found under that identifier as an output but not as an input.
        ASSERT_TRUE(findPort("zel_list_make_2_ZelReal__Lone__runtime__list_event", false, &lone));
        EXPECT_NE(lone.guard, nullptr) << "a node without a claim index has its own guard";
        EXPECT_FALSE(findPort("zel_list_make_2_ZelReal__Lone__runtime__list_event", true, &lone));
    }
    EXPECT_EQ(zel::heap::liveCount(), live) << "a run that never started gives back its values at cleanup";
}

// T drops when busy, so some of the 50 firings may be dropped. The wait counts Y's outputs plus
// T's drops until together they reach 50.
TEST_F(EngineTest, HeapLiveCountReturnsToItsStartAfterAFullRun)
{
    // Fire on Start and Hold Value keep instance data; every port holds a text.
    const Description textGraph{
        .name = "text",
        .nodes = {{"T", &textTrigger, 0},
                  {"X", &exclaimText, 1, {{"text", "\"constant\""}}},
                  {"Y", &exclaimText, 2},
                  {"Start", &zel::node::fireOnStart, 3},
                  {"H", &holdReal, 4}},
        .cables = {{{"T", "fired"}, {"X", "text"}},
                   {{"X", "exclaimed"}, {"Y", "text"}},
                   {{"Start", "started"}, {"H", "refresh"}, CableKind::EventOnly}},
        .triggers = {{{"T", "fired"}, Throttling::Drop, {0, 1, 2}, {{"X1", {}, {{"X", {2}}, {"Y", {}}}}}},
                     {{"Start", "started"}, Throttling::Enqueue, {3, 4}, {{"S1", {}, {{"H", {}}}}}}},
    };
    ASSERT_TRUE(checkDescription(textGraph).empty()) << checkDescription(textGraph)[0];
    const size_t live = zel::heap::liveCount();
    {
        Running run(textGraph, &recorder);
        for (int i = 0; i < 50; ++i) {
            ZelText text = ZelText_make(("t" + std::to_string(i)).c_str());
            fireTrigger(0, &text);
        }
        const std::string y = port("fixture.exclaim.ZelText", "Y", "exclaimed");
        const std::string trigger = port("fixture.trigger.ZelText", "T", "fired", true);
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Output, y) + recorder.count(Message::Dropped, trigger) == 50; }));
        // While the run lives, its ports and instance data still hold heap blocks, so the count is
        // above the start.
        EXPECT_GT(zel::heap::liveCount(), live);
    }
    EXPECT_EQ(zel::heap::liveCount(), live);
}

// Null or unparseable diffs give false, and "[]" gives true. An "add" entry makes only that node
// new, and a "remove" entry makes that node false. A "to"/"map" entry leaves its target counted as
// in both. Names are matched with their case, so "holdvalue2" does not match HoldValue2.
TEST(CarriedOver, FollowsTheCompositionDifference)
{
    struct Case {
        const char *diff;
        const char *node;
        bool expected;
    } cases[] = {
        {nullptr, "HoldValue2", false},
        {"not json", "HoldValue2", false},
        {"[]", "HoldValue2", true},
        {"[{\"add\":\"HoldValue2\"}]", "HoldValue2", false},
        {"[{\"add\":\"HoldValue2\"}]", "Scale3", true},
        {"[{\"remove\":\"Scale3\"},{\"to\":\"A\",\"map\":\"B\",\"ports\":[]}]", "Scale3", false},
        {"[{\"to\":\"Scale3\",\"map\":\"Scale2\"}]", "Scale3", true},
        {"[{\"add\":\"holdvalue2\"}]", "HoldValue2", true},
    };
    for (const Case &c : cases) {
        std::string text = c.diff ? c.diff : "";
        // text owns the buffer compositionDiff points into and outlives the call. compositionDiff
        // is set back to null after the loop so later tests run without a diff.
        compositionDiff = c.diff ? text.data() : nullptr;
        EXPECT_EQ(isNodeInBothCompositions(c.node), c.expected) << (c.diff ? c.diff : "(none)") << " " << c.node;
    }
    compositionDiff = nullptr;
}

// The diff lists only H as added, so Start is carried over: its instance init is skipped and it
// fires nothing. H is new, so it gets exactly one new block.
TEST_F(EngineTest, CarriedOverStatefulNodesKeepTheirInstanceData)
{
    const Description start{
        .name = "start",
        .nodes = {{"Start", &zel::node::fireOnStart, 0}, {"H", &holdReal, 1}},
        .cables = {{{"Start", "started"}, {"H", "refresh"}, CableKind::EventOnly}},
        .triggers = {{{"Start", "started"}, Throttling::Enqueue, {0, 1}, {{"S1", {}, {{"H", {}}}}}}},
    };
    std::string diff = "[{\"add\":\"H\"}]";
    compositionDiff = diff.data();
    const size_t live = zel::heap::liveCount();
    {
        Running run(start, &recorder);
        // Start is carried over: not initialised, so it has no flag and fires nothing.
        EXPECT_EQ(zel::heap::liveCount(), live + 1) << "only H's instance data is new";
    }
    compositionDiff = nullptr;
    // Checked after the run's scope has ended, so no start of H can still be pending.
    EXPECT_EQ(recorder.count(Message::Started, nodeIdentifier("zel.data.hold.ZelReal", "H")), 0u);
    EXPECT_EQ(zel::heap::liveCount(), live);
}

}  // namespace

namespace {

// Start (event only) -> A.in, a data input holding the constant 4.5; A -> B.
const Description eventIntoDataGraph{
    .name = "event into data",
    .nodes = {{"Start", &zel::node::fireOnStart, 0}, {"A", &slowReal, 1, {{"in", "4.5"}}}, {"B", &slowReal, 2}},
    .cables = {{{"Start", "started"}, {"A", "in"}, CableKind::EventOnly}, {{"A", "out"}, {"B", "in"}}},
    .triggers = {{{"Start", "started"}, Throttling::Enqueue, {0, 1, 2}, {{"S1", {}, {{"A", {2}}, {"B", {}}}}}}},
};

}  // namespace

// Start's event-only cable reaches A.in, a data input holding the constant 4.5. A's event flag
// must be set while its data stays 4.5, and exactly one Input message must report that.
TEST_F(EngineTest, AnEventOnlyCableIntoADataInputSetsItsEventAndReportsItsCurrentValue)
{
    ASSERT_TRUE(checkDescription(eventIntoDataGraph).empty()) << checkDescription(eventIntoDataGraph)[0];
    Running run(eventIntoDataGraph, &recorder);  // Fire on Start fires at trigger start
    const std::string b = nodeIdentifier("fixture.slow.ZelReal", "B");
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, b) == 1; }));
    ASSERT_TRUE(settle(recorder));

    // Only Input messages for A.in are collected; there must be exactly one.
    std::vector<Message> updates;
    for (const Message &m : recorder.messages())
        if (m.kind == Message::Input && m.identifier == port("fixture.slow.ZelReal", "A", "in")) updates.push_back(m);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].flag1) << "received event";
    EXPECT_FALSE(updates[0].flag2) << "received data";
    EXPECT_TRUE(updates[0].hasSummary);
    EXPECT_EQ(updates[0].summary, "4.5");
    // The event flag was set: A executed with the value it held, and passed it on.
    EXPECT_EQ(kinds(recorder, nodeIdentifier("fixture.slow.ZelReal", "A")), (std::vector<std::string>{"S", "F"}));
    EXPECT_EQ(outputSummaries(recorder, port("fixture.slow.ZelReal", "A", "out")), (std::vector<std::string>{"4.5"}));
    EXPECT_EQ(readReal("A", "in", true), 4.5);
}

TEST_F(EngineTest, CleanupWaitsForQueuedWorkersAndLaterFiringsAreIgnored)
{
    // Set up but never started, and paused: every firing is queued and then
    // discarded by its worker, which still reads the trigger. Cleanup right
    // after many firings must wait for those workers before freeing anything,
    // and a firing racing with (or following) cleanup must find nothing.
    bool paused = true;
    setPausedFlag(&paused);
    const size_t live = zel::heap::liveCount();
    for (int round = 0; round < 5; ++round) {
        Running run(exclaimGraph, &recorder, false);
        ZelText text = ZelText_make("queued");
        // The test's own retain keeps the text alive through every firing. A reference count of 1
        // after stop means each firing's reference has been released.
        ZelRetain(text);
        for (int i = 0; i < 2000; ++i) fireTrigger(0, &text);
        std::atomic<bool> done{false};
        // This thread keeps firing while run.stop() cleans up and until done is set, so some
        // firings race with cleanup.
        std::thread late([&] {
            while (!done.load()) fireTrigger(0, &text);
        });
        run.stop();
        // Every discarded copy has been given back by the time cleanup returns.
        EXPECT_EQ(zel::heap::referenceCount(text), 1) << "round " << round;
        done = true;
        late.join();
        // A firing after cleanup must neither take nor leave a reference.
        fireTrigger(0, &text);  // after cleanup: ignored
        EXPECT_EQ(zel::heap::referenceCount(text), 1) << "round " << round;
        // Gives back the test's own reference, so the live count at the end returns to its start.
        ZelRelease(text);
    }
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(zel::heap::liveCount(), live);
}

namespace {

// A stateful class whose finalisation leaves a pointer the heap does not know
// in its slot: the engine's retain and release of the slot after the call are
// then logged, with the label they were made with.
unsigned char unknownBlock;
// Instance data comes from the hold node, so its block is known to the heap. After finalising, the
// slot holds unknownBlock's address instead, so the engine's retain and release of that slot are
// logged with the fini label.
const NodeClass labelledState{
    .key = "fixture.state",
    .title = "State",
    .version = "1.0.0",
    .inputs = {},
    .outputs = {},
    .stateful = true,
    .instanceInit = [] { return static_cast<void *>(zel::node::hold::instanceInit()); },
    .instanceFini =
        [](void **instance) {
            // The hold's own finalisation runs first and gives its block back, which is why the
            // live count still returns to its start.
            zel::node::hold::instanceFini(reinterpret_cast<bool **>(instance));
            *instance = &unknownBlock;
        },
};

}  // namespace

// When finiLabels is given, the labels go to the stateful nodes P, Q and R in node order. With
// none, those nodes are numbered from 1 and A takes no number.
TEST_F(EngineTest, FinalisationLabelsFollowTheDescriptionOrNumberTheStatefulNodes)
{
    struct Case {
        std::vector<const char *> labels;
        std::vector<std::string> expected;  // per stateful node, in node order
    } cases[] = {
        {{"finiNode21", "finiNode35", "finiNode40"}, {"finiNode21()", "finiNode35()", "finiNode40()"}},
        {{}, {"finiNode1()", "finiNode2()", "finiNode3()"}},
    };
    for (const Case &c : cases) {
        // The stateless node in between takes no number.
        const Description graph{
            .name = "labels",
            .nodes = {{"P", &labelledState, -1},
                      {"A", &addReal, -1},
                      {"Q", &labelledState, -1},
                      {"R", &labelledState, -1}},
            .cables = {},
            .triggers = {},
            .finiLabels = c.labels,
        };
        const size_t live = zel::heap::liveCount();
        Running run(graph, &recorder);
        ::nodeInstanceTriggerStop();
        testing::internal::CaptureStderr();
        ::nodeInstanceFini();
        const std::string log = testing::internal::GetCapturedStderr();
        size_t at = 0;
        // Each label's retain is searched after the previous release, and its release after that
        // retain, so the log must follow node order.
        for (const std::string &label : c.expected) {
            // Retained, then (after the remembered block) released under the same label.
            const size_t retain = log.find(label + " \tHeap: retain of", at);
            ASSERT_NE(retain, std::string::npos) << label << " in:\n" << log;
            at = log.find(label + " \tHeap: release of", retain);
            ASSERT_NE(at, std::string::npos) << label << " in:\n" << log;
        }
        ::cleanup();
        setActiveDescription(nullptr);
        EXPECT_EQ(zel::heap::liveCount(), live) << "every instance block was given back";
    }
}
