// Live replacement in one process, as composition-host does it: the original
// graph runs, and the edited graph (a node and a port renamed) replaces it
// and takes its state over. The source of most graphs here is held in
// instance data, as a window or a hand listener is: it fires only once its
// node's trigger start has connected it, so a carried-over source that is
// started before it has its adopted block stays silent.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Fixture.h"
#include "StateFixture.h"
#include "composition/CompositionInterface.h"
#include "engine/CarriedOver.h"
#include "heap/ZelHeap.h"
#include "platform/RunLoop.h"
#include "runtime/LiveReplacement.h"
#include "runtime/StateTransfer.h"
#include "runtime/ZelRuntime.h"
#include "type/ZelText.h"

namespace {

using namespace fixture;

// Fires the trigger (by number, or through the held source) and waits until
// the event has reached the last node. False when the held source is not
// connected, so nothing could be fired.
bool fire(Recorder &recorder, double value, bool held)
{
    PortHandle last;
    if (!findPortByName("Hold", "newValue", true, &last)) return false;
    const size_t before = recorder.count(Message::Input, last.identifier);
    if (held) {
        void **slot = instanceSlot("Source");
        auto *block = slot ? static_cast<HeldSource *>(*slot) : nullptr;
        if (!block || !block->fire) return false;
        block->fire(value);
    } else {
        fireTrigger(0, &value);
    }
    return recorder.waitFor([&] { return recorder.count(Message::Input, last.identifier) > before; }) &&
           settle(recorder);
}

// Stops the composition the way the runtime does without a runner (no heap
// finishing), turning the main run loop until it has stopped.
void stopInProcess()
{
    zelStopComposition();
    while (!zel::runtime::load(isStopped)) zel::platform::runLoopRunFor(0.01);
    zelFini();
    setActiveDescription(nullptr);
}

// A runner's request: the type code, then its parts (ints or texts).
using Part = std::variant<int, std::string>;
void sendParts(void *socket, const std::vector<Part> &parts)
{
    for (size_t i = 0; i < parts.size(); ++i) {
        const int more = i + 1 < parts.size() ? ZMQ_SNDMORE : 0;
        if (const int *number = std::get_if<int>(&parts[i]))
            zmq_send(socket, number, sizeof(int), more);
        else
            zmq_send(socket, std::get<std::string>(parts[i]).c_str(), std::get<std::string>(parts[i]).size() + 1, more);
    }
}

// A socket of `type` connected to the control link, waiting up to `waitMs`
// for each reply.
void *connectTo(void *context, const std::string &control, int type, int waitMs)
{
    void *socket = zmq_socket(context, type);
    const int linger = 0;
    zmq_setsockopt(socket, ZMQ_RCVTIMEO, &waitMs, sizeof waitMs);
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    EXPECT_EQ(zmq_connect(socket, control.c_str()), 0);
    return socket;
}

// Sends one request from a REQ socket of its own, as a runner does.
void *ask(void *context, const std::string &control, const std::vector<Part> &parts, int waitMs = 5000)
{
    void *socket = connectTo(context, control, ZMQ_REQ, waitMs);
    sendParts(socket, parts);
    return socket;
}

// The reply's parts (none when it did not come in time).
std::vector<std::string> reply(void *socket)
{
    std::vector<std::string> parts;
    for (int more = 1; more;) {
        zmq_msg_t part;
        zmq_msg_init(&part);
        if (zmq_msg_recv(&part, socket, 0) < 0) {
            zmq_msg_close(&part);
            break;
        }
        parts.emplace_back(static_cast<const char *>(zmq_msg_data(&part)), zmq_msg_size(&part));
        more = zmq_msg_more(&part);
        zmq_msg_close(&part);
    }
    return parts;
}

std::string code(int value) { return std::string(reinterpret_cast<const char *>(&value), sizeof value); }

// Control and telemetry addresses of this test process.
std::pair<std::string, std::string> linkAddresses(const std::string &name)
{
    const std::string folder = testing::TempDir() + name + "-" + std::to_string(getpid());
    return {"ipc://" + folder + "-control", "ipc://" + folder + "-telemetry"};
}

// A graph started in this process, with telemetry recorded.
class Replacement : public testing::Test {
protected:
    void SetUp() override
    {
        setTelemetry(&recorder);
        ZelHeap_init();
    }
    void TearDown() override { setTelemetry(nullptr); }

    void start(const Description &description, bool paused = false)
    {
        setActiveDescription(&description);
        zelInitInProcess(nullptr, nullptr, nullptr, paused, 0);
    }

    Recorder recorder;
};

TEST_F(Replacement, CarriedOverNodesKeepTheirStateAndTheHeldSourceFiresOnWithItsBlock)
{
    start(heldOriginalGraph());
    ASSERT_TRUE(fire(recorder, 1, true));
    ASSERT_TRUE(fire(recorder, 2, true));
    PortHandle factor;
    ASSERT_TRUE(findPortByName("Scale", "factor", true, &factor));
    writeInputPort(factor.identifier.c_str(), "3");  // as a runner sets it
    void *const total = *instanceSlot("Counter");
    void *const source = *instanceSlot("Source");
    void *const holdFlag = *instanceSlot("Hold");
    ASSERT_EQ(*static_cast<double *>(total), 3);

    const zel::runtime::ReplacementOutcome outcome = zel::runtime::replaceComposition(heldEditedGraph(), renamingDiff);
    ASSERT_TRUE(outcome.replaced) << outcome.reason;
    EXPECT_FALSE(outcome.paused);
    EXPECT_EQ(compositionDiff, nullptr) << "the difference is cleared once the state is taken over";

    // The renamed node took the original's block; the others kept theirs.
    EXPECT_EQ(*instanceSlot("Accumulator"), total);
    EXPECT_EQ(*instanceSlot("Source"), source);
    EXPECT_EQ(*instanceSlot("Hold"), holdFlag);
    for (void *block : {total, source, holdFlag}) EXPECT_EQ(zel::heap::referenceCount(block), 1);
    // The renamed port kept the runner's value (its constant did not change);
    // the label, whose constant the edit changed, took the new constant.
    EXPECT_EQ(readReal("Scale", "gain", true), 3);
    char *label = getPortValue("fixture_scale_ZelReal__Scale__runtime__label_event", true, true, 1);
    EXPECT_STREQ(label, "\"edited\"");
    std::free(label);

    // The source, started after it got its block back, fires on.
    ASSERT_TRUE(fire(recorder, 4, true)) << "the carried-over source was not connected";
    EXPECT_EQ(readReal("Accumulator", "total", false), 7);
    EXPECT_EQ(readReal("Hold", "newValue", true), 21);

    stopInProcess();
    EXPECT_EQ(zel::heap::referenceCount(total), -1) << "the carried-over blocks go with the last composition";
}

TEST_F(Replacement, APausedCompositionIsReplacedPausedAndTheUnpauseStartsItsTriggers)
{
    start(heldOriginalGraph());
    ASSERT_TRUE(fire(recorder, 5, true));
    // The runner pauses it.
    zel::dispatch::sync(ZelControlQueue, [] {
        zel::runtime::store(isPaused, true);
        nodeInstanceTriggerStop();
    });
    void *const total = *instanceSlot("Counter");

    const zel::runtime::ReplacementOutcome outcome = zel::runtime::replaceComposition(heldEditedGraph(), renamingDiff);
    ASSERT_TRUE(outcome.replaced) << outcome.reason;
    EXPECT_TRUE(outcome.paused);
    EXPECT_TRUE(zel::runtime::load(isPaused));
    EXPECT_TRUE(zel::runtime::load(hasBeenUnpaused)) << "the nodes are initialised: an unpause only starts triggers";
    EXPECT_EQ(*instanceSlot("Accumulator"), total);
    EXPECT_FALSE(fire(recorder, 1, true)) << "a paused composition's source stays disconnected";

    // The runner's unpause.
    zel::dispatch::sync(ZelControlQueue, [] {
        zel::runtime::store(isPaused, false);
        nodeInstanceTriggerStart();
    });
    ASSERT_TRUE(fire(recorder, 1, true));
    EXPECT_EQ(readReal("Accumulator", "total", false), 6);
    stopInProcess();
}

// A live replacement closes the control link and binds it again: the runner
// requests that reached it once the composition had stopped are answered as
// it closes (each with one reply of its type), and the stops, pauses,
// unpauses and input values set among them are returned, for the next
// composition to carry out. A plain teardown answers none of them: its
// composition is gone.
TEST_F(Replacement, RequestsWaitingAsTheLinkClosesAreAnsweredForAReplacementOnly)
{
    const auto [control, telemetry] = linkAddresses("replacement-link");
    // Sent in this order through one DEALER socket, so they are read in it.
    const std::vector<std::pair<std::vector<Part>, std::vector<std::string>>> requests = {
        {{0, -1}, {code(0)}},                                 // stop, no time-out
        {{1002}, {code(1002), ""}},                           // run state: one text
        {{1}, {code(1)}},                                     // pause
        {{3, "Scale__label", "\"one\""}, {code(3)}},        // an input port's value
        {{2}, {code(2)}},                                     // unpause: the last one counts
        {{18, "published", "2"}, {code(18)}},                 // a published port's value: there are none
        {{3, "Scale__label"}, {code(3)}},                     // a set without its value
        {{8, "Source__fired"}, {code(8)}},                    // an event: answered, dropped
        {{7777}, {code(7777)}},                               // unknown
    };
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "closed for a replacement" : "closed for good");
        setActiveDescription(&originalGraph());
        zelInitInProcess(nullptr, control.c_str(), telemetry.c_str(), false, 0);
        // The composition stops first, as a replacement stops it: from then on
        // no request is read.
        zel::dispatch::sync(ZelControlQueue, [] { stopComposition(); });

        void *context = zmq_ctx_new();
        void *runner = connectTo(context, control, ZMQ_DEALER, replacing ? 5000 : 300);
        for (const auto &request : requests) {
            zmq_send(runner, "", 0, ZMQ_SNDMORE);  // the envelope a REQ socket adds
            sendParts(runner, request.first);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all reach the link

        const zel::runtime::WaitingRequests waiting = zel::runtime::finishRuntime(replacing);
        setActiveDescription(nullptr);
        EXPECT_EQ(waiting.stop, replacing);
        EXPECT_EQ(waiting.paused, replacing ? std::optional<bool>(false) : std::nullopt);
        ASSERT_EQ(waiting.values.size(), replacing ? 1u : 0u);
        if (replacing) {
            EXPECT_EQ(waiting.values[0].port, "Scale__label");
            EXPECT_EQ(waiting.values[0].value, "\"one\"");
        }
        for (size_t i = 0; i < requests.size(); ++i) {
            std::vector<std::string> expected;
            if (replacing) {
                expected = requests[i].second;
                expected.insert(expected.begin(), "");  // the envelope
            }
            EXPECT_EQ(reply(runner), expected) << "request " << i;
        }
        zmq_close(runner);
        zmq_ctx_term(context);
    }
}

// Requests that come while the running composition is being replaced (here:
// while the control queue, held busy, delays the replacement's first step)
// are answered and carried out by the new composition: a pause or unpause
// decides whether it starts, and a value set then reaches the port that
// takes the old one's value (renamed by the edit too) and wins over the
// edit's constant.
TEST_F(Replacement, RequestsDuringTheReplacementAreCarriedOutByTheNewComposition)
{
    const auto [control, telemetry] = linkAddresses("replacement-carry");
    struct Case {
        const char *name;
        bool startPaused;     // started paused, never unpaused: nodes not initialised
        int request;          // 1: pause, 2: unpause
        bool pausedAfter;
        double totalAfter;    // after one value of 2 is fired through the new composition
    };
    const Case cases[] = {
        {"a running composition paused meanwhile", false, 1, true, 3},
        {"a composition paused since its start unpaused meanwhile", true, 2, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setActiveDescription(&heldOriginalGraph());
        zelInitInProcess(nullptr, control.c_str(), telemetry.c_str(), c.startPaused, 0);
        setTelemetry(&recorder);  // events recorded here rather than sent over the link
        if (!c.startPaused) {
            ASSERT_TRUE(fire(recorder, 1, true));
        }
        PortHandle label, factor;
        ASSERT_TRUE(findPortByName("Scale", "label", true, &label));
        ASSERT_TRUE(findPortByName("Scale", "factor", true, &factor));  // renamed `gain` by the edit

        std::atomic<bool> release{false};
        zel::dispatch::async(ZelControlQueue, [&release] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        zel::runtime::ReplacementOutcome outcome;
        std::thread replacing(
            [&outcome] { outcome = zel::runtime::replaceComposition(heldEditedGraph(), renamingDiff); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its first step waits in the queue

        void *context = zmq_ctx_new();
        void *pausing = ask(context, control, {c.request});
        void *runner = connectTo(context, control, ZMQ_DEALER, 5000);  // two sets, read in order
        for (const std::vector<Part> &set :
             {std::vector<Part>{3, label.identifier, "\"runner\""}, std::vector<Part>{3, factor.identifier, "5"}}) {
            zmq_send(runner, "", 0, ZMQ_SNDMORE);
            sendParts(runner, set);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all reach the link
        release = true;
        replacing.join();
        setTelemetry(&recorder);

        ASSERT_TRUE(outcome.replaced) << outcome.reason;
        EXPECT_EQ(outcome.paused, c.pausedAfter);
        EXPECT_TRUE(outcome.pauseChangedMeanwhile);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(reply(pausing), std::vector<std::string>{code(c.request)});
        for (int i = 0; i < 2; ++i) EXPECT_EQ(reply(runner), (std::vector<std::string>{"", code(3)}));
        EXPECT_EQ(zel::runtime::load(isPaused), c.pausedAfter);
        // The runner's values, set after the state was read: the label over
        // the edit's constant, the factor on its renamed port.
        PortHandle newLabel;
        ASSERT_TRUE(findPortByName("Scale", "label", true, &newLabel));
        char *text = getPortValue(newLabel.identifier.c_str(), true, true, 1);
        EXPECT_STREQ(text, "\"runner\"");
        std::free(text);
        EXPECT_EQ(readReal("Scale", "gain", true), 5);

        if (c.pausedAfter) {
            EXPECT_FALSE(fire(recorder, 1, true)) << "the paused composition's source stays disconnected";
            // The new link serves the runner: its unpause starts the triggers.
            void *unpause = ask(context, control, {2});
            EXPECT_EQ(reply(unpause), std::vector<std::string>{code(2)});
            zmq_close(unpause);
            // The unpause ran on the control queue before its reply was sent;
            // waiting for that queue makes the order visible to ThreadSanitizer
            // too, which cannot see it through the socket.
            zel::dispatch::sync(ZelControlQueue, [] {});
        }
        ASSERT_TRUE(fire(recorder, 2, true));
        EXPECT_EQ(readReal("Accumulator", "total", false), c.totalAfter);
        EXPECT_EQ(readReal("Hold", "newValue", true), c.totalAfter * 5) << "scaled by the runner's 5";

        zmq_close(pausing);
        zmq_close(runner);
        zmq_ctx_term(context);
        zel::dispatch::sync(ZelControlQueue, [] { stopComposition(); });
        zel::runtime::finishRuntime(false);
        setActiveDescription(nullptr);
    }
}

TEST_F(Replacement, WithoutDifferenceNothingIsCarriedOver)
{
    start(originalGraph());
    ASSERT_TRUE(fire(recorder, 5, false));
    // A node the difference adds starts afresh.
    const zel::runtime::ReplacementOutcome outcome =
        zel::runtime::replaceComposition(editedGraph(), R"([{"remove":"Counter"},{"add":"Accumulator"}])");
    ASSERT_TRUE(outcome.replaced);
    ASSERT_TRUE(fire(recorder, 1, false));
    EXPECT_EQ(readReal("Accumulator", "total", false), 1);
    stopInProcess();

    // The same by hand, with no difference at all.
    start(originalGraph());
    ASSERT_TRUE(fire(recorder, 5, false));
    char *state = zelSerialize();
    stopInProcess();
    start(editedGraph());
    void *const fresh = *instanceSlot("Accumulator");
    ASSERT_NE(fresh, nullptr);
    zel::runtime::store(isPaused, true);
    nodeInstanceTriggerStop();
    zelUnserialize(state);  // the original's blocks are gone, its names unknown
    std::free(state);
    EXPECT_EQ(*instanceSlot("Accumulator"), fresh);
    EXPECT_EQ(*static_cast<double *>(fresh), 0) << "a block of its own, not the original's total";
    EXPECT_EQ(readReal("Scale", "gain", true), 2);
    stopInProcess();
}

// The steps one at a time, to look between them.
class ReplacementSteps : public Replacement {
protected:
    // Runs the original, then takes its state and stops it for a replacement.
    char *handOver(const Description &original)
    {
        start(original);
        EXPECT_TRUE(fire(recorder, 2, original.nodes[0].nodeClass == &heldSource));
        label = *static_cast<ZelText *>(portValue("Scale", "label"));
        total = *instanceSlot("Counter");
        compositionDiff = strdup(renamingDiff);
        zel::runtime::store(isPaused, true);
        nodeInstanceTriggerStop();
        char *state = zelSerialize();
        stopInProcess();
        return state;
    }
    // Sets the edited graph up paused and initialises its nodes.
    void setUpEdited(const Description &edited)
    {
        start(edited, true);
        zel::runtime::store(hasBeenUnpaused, true);
        nodeInstanceInit();
    }
    void *portValue(const char *node, const char *port)
    {
        PortHandle handle;
        return findPortByName(node, port, true, &handle) ? handle.value : nullptr;
    }
    void clearDifference()
    {
        std::free(compositionDiff);
        compositionDiff = nullptr;
    }

    ZelText label = nullptr;
    void *total = nullptr;
};

TEST_F(ReplacementSteps, SparedInputValuesLiveUntilTheStateTextIsReadThenGo)
{
    char *state = handOver(originalGraph());
    // The replaced graph is gone, its carried-over values are not: a value
    // written by reference must still be what the text names.
    EXPECT_GE(zel::heap::referenceCount(label), 1);
    setUpEdited(editedGraph());
    EXPECT_EQ(*instanceSlot("Accumulator"), nullptr) << "a carried-over node waits for its block";
    zelUnserialize(state);
    std::free(state);
    clearDifference();
    EXPECT_EQ(*instanceSlot("Accumulator"), total);
    EXPECT_EQ(zel::heap::referenceCount(label), -1) << "released once the state text was read";
    stopInProcess();
}

TEST_F(ReplacementSteps, AStopBeforeTheStateTextFinalisesEverythingAndLeaksNothing)
{
    char *state = handOver(originalGraph());
    std::free(state);
    setUpEdited(editedGraph());
    const int finalisedBefore = accumulatorsFinalised.load();
    clearDifference();
    stopInProcess();  // never took the state over
    EXPECT_EQ(zel::heap::referenceCount(total), -1);
    EXPECT_EQ(zel::heap::referenceCount(label), -1);
    EXPECT_EQ(accumulatorsFinalised.load(), finalisedBefore + 1) << "the handed-over block, finalised by its class";
}

TEST_F(ReplacementSteps, ADifferenceClearedBeforeTheStateTextLeaksNoBlock)
{
    char *state = handOver(originalGraph());
    setUpEdited(editedGraph());
    clearDifference();  // too early: renamed nodes can no longer be found
    testing::internal::CaptureStderr();
    zelUnserialize(state);
    const std::string log = testing::internal::GetCapturedStderr();
    std::free(state);
    EXPECT_NE(log.find("Node 'Accumulator' was carried over, but the state text gave it no instance data"),
              std::string::npos)
        << log;
    // Hold is carried under its own name and adopted from the record; the
    // renamed accumulator's block found no taker and went.
    void *const hold = *instanceSlot("Hold");
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(zel::heap::referenceCount(hold), 1);
    EXPECT_EQ(zel::heap::referenceCount(total), -1);
    stopInProcess();
    EXPECT_EQ(zel::heap::referenceCount(hold), -1);
}

TEST_F(ReplacementSteps, AStateTextIsNotAppliedOnceTriggersHaveStarted)
{
    char *state = handOver(heldOriginalGraph());
    setUpEdited(heldEditedGraph());
    nodeInstanceTriggerStart();
    testing::internal::CaptureStderr();
    zelUnserialize(state);
    const std::string log = testing::internal::GetCapturedStderr();
    std::free(state);
    clearDifference();
    EXPECT_NE(log.find("triggers have started"), std::string::npos) << log;
    EXPECT_EQ(*instanceSlot("Accumulator"), nullptr);
    stopInProcess();
    EXPECT_EQ(zel::heap::referenceCount(total), -1) << "nothing adopted, nothing leaked";
}

TEST_F(ReplacementSteps, ABlockThatIsReplacedIsFinalisedByItsClass)
{
    char *state = handOver(originalGraph());
    clearDifference();
    // A graph that carries nothing over has blocks of its own; the state text
    // names the handed-over ones in their place.
    start(originalGraph(), true);
    zel::runtime::store(hasBeenUnpaused, true);
    nodeInstanceInit();
    void *const own = *instanceSlot("Counter");
    ASSERT_NE(own, nullptr);
    const int finalisedBefore = accumulatorsFinalised.load();
    zelUnserialize(state);
    std::free(state);
    EXPECT_EQ(*instanceSlot("Counter"), total);
    EXPECT_EQ(accumulatorsFinalised.load(), finalisedBefore + 1);
    EXPECT_EQ(zel::heap::referenceCount(own), -1);
    stopInProcess();
}

}  // namespace
