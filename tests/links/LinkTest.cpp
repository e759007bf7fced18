// The control and telemetry links of a real composition process
// (composition-fixture), over ipc:// sockets.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "links/RunningFixture.h"

namespace {

using namespace links;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Every request code.

struct Exchange {
    // The request type: ask sends it as the first frame, and the process echoes it back as the
    // first frame of its reply.
    int code;
    // Frames sent after the type frame, in order.
    Frames parts;
    // Expected reply parts, byte for byte; nullopt: any non-empty text.
    std::vector<std::optional<std::string>> reply;
    // Label for the failure trace; it plays no part in the exchange itself.
    const char *what;
};

// Unlike a present empty text, which the nullopt check below would reject as too short, this
// expects a reply part of zero bytes.
const std::string none;  // an absent text: a part of 0 bytes

// The table runs top to bottom against one process, so rows depend on earlier rows: the first
// code-4 row reads back the 2.5 that the code-3 row just set.
TEST(ControlLink, EveryRequestCodeGetsOneReplyOfItsTypeWithItsParts)
{
    RunningFixture fixture;
    // Code 5 with true names a trigger port and expects some text, while the same flag with code 4
    // gives the interprocess form "80.000000" where code 6 gives the summary "80".
    const std::vector<Exchange> table = {
        {1, {}, {}, "pause"},
        {2, {}, {}, "unpause"},
        {3, {textFrame(id::scaleStart), textFrame("2.5")}, {}, "set an input"},
        {4, {boolFrame(false), textFrame(id::scaleStart)}, {textFrame("2.500000")}, "input set just before"},
        {4, {boolFrame(true), textFrame(id::scaleEnd)}, {textFrame("80.000000")}, "interprocess form of a real"},
        {4, {boolFrame(false), textFrame("no_such_port")}, {none}, "unknown input"},
        {4, {boolFrame(false), textFrame(id::scaledValue)}, {none}, "an output looked up among the inputs"},
        {5, {boolFrame(false), textFrame(id::combineComposite)}, {textFrame("\"identity\"")}, "output value"},
        {5, {boolFrame(true), textFrame(id::ticked)}, {std::nullopt}, "a trigger port is an output"},
        {5, {boolFrame(false), textFrame(id::scaleEnd)}, {none}, "an input looked up among the outputs"},
        {6, {textFrame(id::scaleEnd)}, {textFrame("80")}, "input summary"},
        {6, {textFrame("no_such_port")}, {none}, "unknown input summary"},
        {7, {textFrame(id::combineComposite)}, {std::nullopt}, "output summary"},
        {7, {textFrame(id::scaleEnd)}, {none}, "input identifier for an output summary"},
        {8, {textFrame(id::started)}, {}, "fire an event-only trigger"},
        {8, {textFrame(id::manualFired)}, {}, "fire a data trigger"},
        {8, {textFrame("no_such_port")}, {}, "fire an unknown trigger"},
        {9, {}, {}, "published input names"},
        {10, {}, {}, "published output names"},
        {11, {}, {}, "published input types"},
        {12, {}, {}, "published input details"},
        {13, {}, {}, "published output types"},
        {14, {}, {}, "published output details"},
        {15, {textFrame("anything")}, {}, "published input connected identifiers"},
        {16, {textFrame("anything")}, {}, "published output connected identifiers"},
        {17, {textFrame("anything")}, {}, "fire a published input"},
        {18, {textFrame("anything"), textFrame("1")}, {}, "set a published input"},
        {19, {boolFrame(false), textFrame("anything")}, {none}, "published input value"},
        {20, {boolFrame(true), textFrame("anything")}, {none}, "published output value"},
    };
    for (const Exchange &exchange : table) {
        // Adds the code and label to every failure raised in this iteration, so a failing row can
        // be told apart from others with the same code.
        SCOPED_TRACE(std::string("request ") + std::to_string(exchange.code) + ": " + exchange.what);
        // ask returns only the parts after the echoed type frame, as the comparisons against
        // parts-only tables here show.
        Frames reply = fixture.ask(exchange.code, exchange.parts);
        // An assertion rather than an expectation: it ends the test before the loop below could
        // index past either vector.
        ASSERT_EQ(reply.size(), exchange.reply.size());
        for (size_t i = 0; i < reply.size(); ++i) {
            if (exchange.reply[i]) {
                EXPECT_EQ(reply[i], *exchange.reply[i]) << "part " << i;
            } else {
                // More than one byte and a final zero byte: a text of at least one character with
                // its terminator, so an empty text fails.
                EXPECT_GT(reply[i].size(), 1u) << "part " << i;
                EXPECT_EQ(reply[i].back(), '\0') << "part " << i;
            }
        }
    }
    // The set request changed what the node sees, not just the text.
    EXPECT_EQ(fixture.ask(6, {textFrame(id::scaleStart)}), Frames{textFrame("2.5")});

    // Code 0 with a time-out of -1 is a stop with no time-out; its reply carries no parts.
    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_TRUE(fixture.process().exitedNormally());
    EXPECT_EQ(fixture.process().exitStatus(), 0);
    // The Ticker's finalisation runs exactly once across the whole table, stop included.
    EXPECT_EQ(fixture.errLines("fixture: Ticker finalised"), 1u);
}

// Several runners asking at once: each request is read and answered on its
// own, so every runner gets the reply to its own request.
TEST(ControlLink, RequestsFromSeveralRunnersAtOnceEachGetTheirOwnReply)
{
    RunningFixture fixture;
    // Set before any thread starts, so runner 0 can expect "1.500000" on every one of its
    // requests.
    EXPECT_TRUE(fixture.ask(3, {textFrame(id::scaleStart), textFrame("1.5")}).empty());
    struct Runner {
        Frames request;
        std::string reply;
    };
    // Every runner expects a different reply, so a reply delivered to the wrong runner shows as a
    // mismatch.
    const std::vector<Runner> runners = {
        {{intFrame(4), boolFrame(false), textFrame(id::scaleStart)}, textFrame("1.500000")},
        {{intFrame(4), boolFrame(false), textFrame(id::scaleEnd)}, textFrame("80.000000")},
        {{intFrame(5), boolFrame(false), textFrame(id::combineComposite)}, textFrame("\"identity\"")},
        {{intFrame(6), textFrame(id::scaleEnd)}, textFrame("80")},
    };
    // Per runner: four runners make 160 requests in all.
    const int requests = 40;
    // A context of the test's own, separate from the fixture's, shared by all runner threads.
    void *context = zmq_ctx_new();
    // Each slot is written only by its own thread and read only after every join.
    std::vector<int> right(runners.size(), 0);
    std::vector<std::thread> threads;
    for (size_t r = 0; r < runners.size(); ++r)
        threads.emplace_back([&, r] {
            // A REQ socket allows one request at a time and must receive each reply before it
            // sends again.
            void *socket = zmq_socket(context, ZMQ_REQ);
            // Linger 0 keeps close and context termination from waiting on unsent messages; the
            // 10000 ms receive limit turns a lost reply into a failed comparison instead of a
            // hang.
            int linger = 0, timeout = 10000;
            zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
            zmq_setsockopt(socket, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
            zmq_connect(socket, fixture.controlAddress().c_str());
            const Frames &request = runners[r].request;
            for (int i = 0; i < requests; ++i) {
                for (size_t f = 0; f < request.size(); ++f)
                    zmq_send(socket, request[f].data(), request[f].size(), f + 1 < request.size() ? ZMQ_SNDMORE : 0);
                Frames reply = receiveAll(socket);
                // A raw reply is the echoed type frame followed by the one expected part; the
                // first mismatch stops this runner, so its count stays short of 40.
                if (reply != Frames{request[0], runners[r].reply}) break;
                ++right[r];
            }
            zmq_close(socket);
        });
    // All threads must close their sockets before this point, because zmq_ctx_term waits for every
    // socket on the context to close.
    for (std::thread &thread : threads) thread.join();
    zmq_ctx_term(context);
    for (size_t r = 0; r < runners.size(); ++r)
        EXPECT_EQ(right[r], requests) << "runner " << r << " got a wrong or no reply after " << right[r] << " requests";

    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_EQ(fixture.process().exitStatus(), 0);
}

// ---------------------------------------------------------------------------
// Stop.

struct StopCase {
    // Test name suffix, made identifier-safe by the name generator below.
    const char *what;
    // Time-out sent with the stop, in seconds as the timing checks below use it; -1 sends none.
    int timeout;
    // Passed to the fixture to make the stop itself take this long; 0 leaves it at its normal
    // speed.
    double slowStopSeconds;
    bool killed;  // the deadline ends the process with SIGKILL
};

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, RepliesAndEndsTheProcess)
{
    const StopCase &c = GetParam();
    // A designated initialiser: every other fixture option keeps its default.
    RunningFixture fixture({.slowStopSeconds = c.slowStopSeconds});
    ASSERT_TRUE(fixture.waitFor(2, id::absoluteNode)) << "the composition is not running";

    // The exchange is timed to tell a reply sent at the time-out from one sent when the stop
    // finished.
    auto sent = Clock::now();
    // exchange sends raw frames and waits up to 20 for a reply; nullopt means none came.
    std::optional<Frames> reply = fixture.exchange({intFrame(0), intFrame(c.timeout)}, 20);
    double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    ASSERT_TRUE(reply.has_value()) << "no stop reply";
    // The stop reply is the echoed type frame alone.
    EXPECT_EQ(*reply, Frames{intFrame(0)});

    ASSERT_TRUE(fixture.process().waitForExit(20));
    // Only the slow case: for a 1 s time-out and a 20 s stop, the reply must come after 0.5 s but
    // before 15 s.
    if (c.killed) {
        EXPECT_TRUE(fixture.process().killedBy(SIGKILL));
        // The reply came at the deadline, long before the stop would have ended.
        EXPECT_GE(seconds, c.timeout * 0.5);
        EXPECT_LT(seconds, c.slowStopSeconds * 0.75);
        // If this line appeared, the slow stop ran to its end instead of being cut short.
        EXPECT_EQ(fixture.errLines("fixture: Ticker finalised"), 0u) << "the slow stop finished after all";
    } else {
        EXPECT_TRUE(fixture.process().exitedNormally()) << fixture.process().err();
        EXPECT_EQ(fixture.process().exitStatus(), 0);
        EXPECT_EQ(fixture.errLines("fixture: Ticker finalised"), 1u);
    }
    // Every case reaches the Ticker's trigger stop exactly once, killed or not.
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger stop"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ControlLink, Stop,
    ::testing::Values(StopCase{"without a time-out", -1, 0, false},
                      StopCase{"finishing before its time-out", 10, 0, false},
                      StopCase{"slower than its time-out", 1, 20, true}),
    [](const ::testing::TestParamInfo<StopCase> &info) {
        // gtest test names allow only letters, digits and underscores: "slower than its time-out"
        // becomes "slower_than_its_timeout".
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// ---------------------------------------------------------------------------
// Pause and unpause.

TEST(ControlLink, StartedPausedTheFirstUnpauseInitialisesTheNodesOnce)
{
    RunningFixture fixture({.paused = true});
    // Waits for the telemetry subscription before any request, so nothing sent in reply to them is
    // missed.
    ASSERT_TRUE(fixture.waitUntilSubscribed());

    // Never unpaused: a pause stops no trigger, and nothing runs.
    EXPECT_TRUE(fixture.ask(1).empty());
    // Gives a wrongly started composition time to print or send something.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fixture.errLines("fixture: Ticker"), 0u) << fixture.process().err();
    for (const TelemetryMessage &message : fixture.telemetry())
        EXPECT_EQ(message.type, 0) << "telemetry from a composition that never started: " << message.identifier();

    // The first unpause both initialises the nodes and starts the Ticker's trigger.
    EXPECT_TRUE(fixture.ask(2).empty());
    EXPECT_EQ(fixture.errLines("fixture: Ticker initialised"), 1u);
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger start"), 1u);
    // Telemetry count before the request; waitFor looks only at messages from this index on.
    size_t mark = fixture.telemetryCount();
    EXPECT_TRUE(fixture.waitFor(2, id::absoluteNode, mark)) << "no tick after the unpause";

    EXPECT_TRUE(fixture.ask(1).empty());
    // Pausing stops the trigger that the unpause started.
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger stop"), 1u);
    EXPECT_TRUE(fixture.ask(2).empty());
    // A second unpause only restarts the trigger; initialisation stays at one.
    EXPECT_EQ(fixture.errLines("fixture: Ticker initialised"), 1u) << "initialised again";
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger start"), 2u);
    mark = fixture.telemetryCount();
    EXPECT_TRUE(fixture.waitFor(2, id::absoluteNode, mark)) << "no tick after the second unpause";

    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_EQ(fixture.process().exitStatus(), 0);
    EXPECT_EQ(fixture.errLines("fixture: Ticker finalised"), 1u);
}

TEST(ControlLink, StoppedWithoutEverBeingUnpausedNoNodeIsStoppedOrFinalised)
{
    RunningFixture fixture({.paused = true});
    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_EQ(fixture.process().exitStatus(), 0);
    // No Ticker line at all: a composition that never ran is neither stopped nor finalised.
    EXPECT_EQ(fixture.errLines("fixture: Ticker"), 0u) << fixture.process().err();
}

// ---------------------------------------------------------------------------
// The heap's live count, read from outside (request 1000).

TEST(ControlLink, TheHeapLiveCountIsOneEightBytePartThatHoldsStillWhileNothingRuns)
{
    RunningFixture fixture({.paused = true});
    ASSERT_TRUE(fixture.waitUntilSubscribed());
    Frames first = fixture.ask(1000);
    ASSERT_EQ(first.size(), 1u);
    // The live count is one part of 8 bytes, read here as an unsigned 64-bit number.
    ASSERT_EQ(first[0].size(), 8u);
    // The composition's instance data and port values are registered by now.
    EXPECT_GT(uint64Of(first[0]), 0u);
    // The upper bound is a loose sanity bound on the count.
    EXPECT_LT(uint64Of(first[0]), 1000000u);
    // Parts nobody asked for are dropped, not read as the next request.
    Frames again = fixture.ask(1000, {textFrame("extra"), intFrame(7)});
    ASSERT_EQ(again.size(), 1u);
    // While paused nothing runs, so two reads must give the same count.
    EXPECT_EQ(uint64Of(again[0]), uint64Of(first[0])) << "a paused composition made or freed values";
    EXPECT_TRUE(fixture.ask(1, {}).empty()) << "the link still answers the runner's requests";

    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_EQ(fixture.process().exitStatus(), 0);
}

// ---------------------------------------------------------------------------
// Whether the composition is paused, read from outside (request 1002).

TEST(ControlLink, TheRunStateSaysPausedOrRunningWhoeverPausedIt)
{
    RunningFixture fixture({.paused = true});
    ASSERT_TRUE(fixture.waitUntilSubscribed());
    const auto state = [&](const Frames &extra = {}) {
        Frames reply = fixture.ask(1002, extra);
        // A wrong part count becomes text such as "(0 parts)", so it shows in the failure message
        // instead of indexing an empty reply.
        return reply.size() == 1 ? textOf(reply[0]) : "(" + std::to_string(reply.size()) + " parts)";
    };
    EXPECT_EQ(state(), "paused") << "started with --zel-pause";
    EXPECT_TRUE(fixture.ask(2).empty());
    // The extra part is sent to the run-state request itself, checking that it is ignored there as
    // well.
    EXPECT_EQ(state({textFrame("extra")}), "running") << "parts nobody asked for are dropped";
    EXPECT_TRUE(fixture.ask(1).empty());
    EXPECT_EQ(state(), "paused");
    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_EQ(fixture.process().exitStatus(), 0);
}

// ---------------------------------------------------------------------------
// Telemetry.

TEST(TelemetryLink, SettingAListItemReportsTheRebuiltListInOrder)
{
    RunningFixture fixture;
    ASSERT_TRUE(fixture.waitUntilSubscribed());
    // Marks where this test's telemetry starts; waitFor below looks only after it.
    size_t mark = fixture.telemetryCount();

    EXPECT_TRUE(fixture.ask(3, {textFrame(id::makeListItem2), textFrame("{\"translation\":[1,2,3]}")}).empty());
    // Type 3 on the combiner's input is the last of the five messages this change causes.
    ASSERT_TRUE(fixture.waitFor(3, id::combineTransforms, mark));
    std::this_thread::sleep_for(100ms);  // anything that would follow

    std::vector<TelemetryMessage> list;
    for (const TelemetryMessage &message : fixture.telemetry()) {
        std::string identifier = message.identifier();
        // Prefix match with rfind at position 0, so port identifiers under either node's
        // identifier are kept along with the nodes themselves.
        if (identifier.rfind(id::makeListNode, 0) == 0 || identifier.rfind(id::combineNode, 0) == 0)
            list.push_back(message);
    }
    // Exactly five: a repeated or extra message fails here before the checks by position.
    ASSERT_EQ(list.size(), 5u);
    // Input updated: the item (no event, data), with the item's summary.
    EXPECT_EQ(list[0].type, 3);
    EXPECT_EQ(list[0].identifier(), id::makeListItem2);
    ASSERT_EQ(list[0].parts.size(), 4u);
    EXPECT_EQ(list[0].parts[1], boolFrame(false));
    EXPECT_EQ(list[0].parts[2], boolFrame(true));
    EXPECT_NE(textOf(list[0].parts[3]).find('1'), std::string::npos) << textOf(list[0].parts[3]);
    // The list builder executes.
    EXPECT_EQ(list[1].type, 1);
    EXPECT_EQ(list[1].identifier(), id::makeListNode);
    EXPECT_EQ(list[2].type, 2);
    EXPECT_EQ(list[2].identifier(), id::makeListNode);
    // Output updated: the list, with data.
    EXPECT_EQ(list[3].type, 4);
    EXPECT_EQ(list[3].identifier(), id::makeListList);
    ASSERT_EQ(list[3].parts.size(), 3u);
    EXPECT_EQ(list[3].parts[1], boolFrame(true));
    // Input updated: the input the list is cabled to, with event and data, and the list's summary.
    EXPECT_EQ(list[4].type, 3);
    EXPECT_EQ(list[4].identifier(), id::combineTransforms);
    ASSERT_EQ(list[4].parts.size(), 4u);
    EXPECT_EQ(list[4].parts[1], boolFrame(true));
    EXPECT_EQ(list[4].parts[2], boolFrame(true));
    // The receiving input's summary matches part 2 of the list output's message.
    EXPECT_EQ(list[4].parts[3], list[3].parts[2]);
    EXPECT_NE(textOf(list[4].parts[3]).find("<li>"), std::string::npos) << textOf(list[4].parts[3]);

    // The receiving input holds the rebuilt list: item 1 unchanged, item 2 the new transform.
    Frames value = fixture.ask(4, {boolFrame(false), textFrame(id::combineTransforms)});
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(textOf(value[0]),
              "[\"identity\",{\"translation\":[1.000000,2.000000,3.000000],\"eulerRotation\":[0.000000,0.000000,"
              "0.000000],\"scale\":[1.000000,1.000000,1.000000]}]");
}

TEST(TelemetryLink, AHandFiredDropTriggerOnABusyGraphSendsOnlyTheDrop)
{
    // Makes each run of Slow last 1500 ms, so a second firing finds it busy.
    RunningFixture fixture({.slowNodeMilliseconds = 1500});
    ASSERT_TRUE(fixture.waitUntilSubscribed());

    // The first firing occupies Slow for 1.5 s.
    size_t mark = fixture.telemetryCount();
    EXPECT_TRUE(fixture.ask(8, {textFrame(id::manualFired)}).empty());
    // Type 1 on Slow: the first firing has begun executing.
    ASSERT_TRUE(fixture.waitFor(1, id::slowNode, mark)) << "the first firing did not run";

    // The second one finds Slow held and is dropped.
    size_t second = fixture.telemetryCount();
    EXPECT_TRUE(fixture.ask(8, {textFrame(id::manualFired)}).empty());
    // Type 5 on the trigger is the drop.
    ASSERT_TRUE(fixture.waitFor(5, id::manualFired, second));
    // Counted from the first mark, so the first firing's type 2 is found; the final argument, 10,
    // widens the wait for this slow node.
    ASSERT_TRUE(fixture.waitFor(2, id::slowNode, mark, 10)) << "the first firing did not finish";
    // Leaves time for any late message that would change the counts below.
    std::this_thread::sleep_for(200ms);

    // From the first firing on: one event's telemetry for Manual and Slow, plus the one drop.
    std::vector<TelemetryMessage> all = fixture.telemetry();
    auto count = [&](int type, const std::string &identifier) {
        // Counts only from the first mark, so both firings and whatever they caused are included.
        return std::count_if(all.begin() + static_cast<long>(mark), all.end(), [&](const TelemetryMessage &m) {
            return m.type == type && m.identifier() == identifier;
        });
    };
    EXPECT_EQ(count(5, id::manualFired), 1);
    // One output update for the trigger: only the first firing, the one that ran, sent its value.
    EXPECT_EQ(count(4, id::manualFired), 1);
    EXPECT_EQ(count(3, id::slowIn), 1);
    EXPECT_EQ(count(1, id::slowNode), 1);
    EXPECT_EQ(count(2, id::slowNode), 1);
    // The drop left nothing claimed: a later firing runs.
    size_t third = fixture.telemetryCount();
    EXPECT_TRUE(fixture.ask(8, {textFrame(id::manualFired)}).empty());
    // A leftover hold from the drop would make this firing drop as well.
    EXPECT_TRUE(fixture.waitFor(1, id::slowNode, third));
}

TEST(TelemetryLink, AHandFiredDropTriggerOnAnIdleGraphRuns)
{
    // Firing by hand holds the trigger's node while it copies the value; the
    // queued firing must not find its own node still held and drop itself.
    RunningFixture fixture;
    ASSERT_TRUE(fixture.waitUntilSubscribed());
    int runs = 0, drops = 0;
    for (int i = 0; i < 60; ++i) {
        size_t mark = fixture.telemetryCount();
        EXPECT_TRUE(fixture.ask(8, {textFrame(id::manualFired)}).empty());
        // Each firing ends either as a drop (type 5 on the trigger) or as Slow finishing (type 2).
        auto outcome = [&](const TelemetryMessage &m) {
            return (m.type == 5 && m.identifier() == id::manualFired) || (m.type == 2 && m.identifier() == id::slowNode);
        };
        // The wait only needs some trace of this firing; the totals below decide whether it ran.
        ASSERT_TRUE(fixture.waitForTelemetry([&](const std::vector<TelemetryMessage> &messages) {
            return std::any_of(messages.begin() + static_cast<long>(mark), messages.end(), outcome);
        })) << "firing " << i << " left no trace";
        // "Finished" is sent before the node is released: let the event leave
        // the graph, so the next firing meets an idle graph.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Counts over all telemetry since start-up; before the first firing there is no drop or finish
    // to count.
    for (const TelemetryMessage &m : fixture.telemetry()) {
        if (m.type == 5 && m.identifier() == id::manualFired) ++drops;
        if (m.type == 2 && m.identifier() == id::slowNode) ++runs;
    }
    EXPECT_EQ(drops, 0);
    // All 60 firings ran: none was dropped.
    EXPECT_EQ(runs, 60);
}

TEST(TelemetryLink, StatisticsComeEveryHalfSecond)
{
    RunningFixture fixture;
    // Three statistics messages give two gaps to check; the wait is allowed up to 15.
    ASSERT_TRUE(fixture.waitForTelemetry(
        [](const std::vector<TelemetryMessage> &messages) {
            return std::count_if(messages.begin(), messages.end(), [](auto &m) { return m.type == 0; }) >= 3;
        },
        15));
    std::vector<TelemetryMessage> statistics;
    for (const TelemetryMessage &message : fixture.telemetry())
        if (message.type == 0) statistics.push_back(message);
    for (size_t i = 0; i < statistics.size(); ++i) {
        // Each statistics message has two 8-byte parts, compared below as unsigned 64-bit times.
        ASSERT_EQ(statistics[i].parts.size(), 2u);
        EXPECT_EQ(statistics[i].parts[0].size(), 8u);
        EXPECT_EQ(statistics[i].parts[1].size(), 8u);
        if (i == 0) continue;
        double gap = std::chrono::duration<double>(statistics[i].at - statistics[i - 1].at).count();
        // Loose bounds around the half-second period, to allow for a loaded machine.
        EXPECT_GT(gap, 0.2) << "between statistics " << i - 1 << " and " << i;
        EXPECT_LT(gap, 2.0) << "between statistics " << i - 1 << " and " << i;
        // CPU times only grow.
        EXPECT_GE(uint64Of(statistics[i].parts[0]), uint64Of(statistics[i - 1].parts[0]));
        EXPECT_GE(uint64Of(statistics[i].parts[1]), uint64Of(statistics[i - 1].parts[1]));
    }
}

}  // namespace

namespace {

TEST(TelemetryLink, StatisticsStartWhenStartUpCompletesThenComeEveryHalfSecond)
{
    // A slow start-up leaves the subscriber time to connect before the first
    // statistics message leaves. The last start-up step the program reports
    // is the Ticker's trigger start.
    RunningFixture fixture({.environment = {{"ZEL_FIXTURE_SLOW_INIT_SECONDS", "1"}}});
    Clock::time_point startedUp;
    // Polls stderr every 2 ms for up to 20 s, taking the time the trigger start appears as the
    // moment start-up finished.
    for (auto limit = Clock::now() + 20s; Clock::now() < limit; std::this_thread::sleep_for(2ms))
        if (fixture.errLines("fixture: Ticker trigger start") > 0) {
            startedUp = Clock::now();
            break;
        }
    // A default-constructed time point means the line never appeared.
    ASSERT_NE(startedUp, Clock::time_point{}) << "start-up did not complete";
    ASSERT_TRUE(fixture.waitForTelemetry(
        [](const std::vector<TelemetryMessage> &messages) {
            // Eight messages give seven gaps, enough for a stable median.
            return std::count_if(messages.begin(), messages.end(), [](auto &m) { return m.type == 0; }) >= 8;
        },
        20));

    std::vector<Clock::time_point> at;
    for (const TelemetryMessage &message : fixture.telemetry())
        if (message.type == 0) at.push_back(message.at);
    // Bounds are loose for a loaded machine: the first within 0.5 s of
    // start-up (0.3 s expected), the median gap between 0.35 s and 0.8 s.
    double first = std::chrono::duration<double>(at[0] - startedUp).count();
    // A little slack below zero allows for the 2 ms polling and for output delay.
    EXPECT_GT(first, -0.1) << "statistics before start-up completed";
    EXPECT_LT(first, 0.5) << "the first statistics message came late";
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(std::chrono::duration<double>(at[i] - at[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    // With seven gaps, index 7 / 2 = 3 is the middle one of the sorted gaps.
    double median = gaps[gaps.size() / 2];
    EXPECT_GT(median, 0.35);
    EXPECT_LT(median, 0.8);
    std::printf("first statistics %.3f s after start-up; median gap %.3f s over %zu gaps\n", first, median,
                gaps.size());
}

}  // namespace
