// A live replacement performed in one process, as a host that runs
// compositions in its own process does it: the original graph runs, is paused
// and serialised, is stopped without finishing the heap, and the edited graph
// (a node and a port renamed) is started in its place and takes over the
// state text. The difference stays set from before the pause until the new
// graph has taken the text over.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Fixture.h"
#include "StateFixture.h"
#include "engine/CarriedOver.h"
#include "heap/ZelHeap.h"
#include "platform/RunLoop.h"
#include "runtime/StateTransfer.h"
#include "runtime/ZelRuntime.h"

namespace {

using namespace fixture;

// Fires the source and waits until the event has reached the last node.
void fire(Recorder &recorder, double value)
{
    PortHandle last;
    ASSERT_TRUE(findPortByName("Hold", "newValue", true, &last));
    const size_t before = recorder.count(Message::Input, last.identifier);
    fireTrigger(0, &value);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Input, last.identifier) > before; }));
    ASSERT_TRUE(settle(recorder));
}

// Stops the composition the way the runtime does without a runner (no heap
// finishing), turning the main run loop until it has stopped.
void stopInProcess()
{
    zelStopComposition();
    while (!zel::runtime::load(isStopped)) zel::platform::runLoopRunFor(0.01);
    zelFini();
}

TEST(LiveReplacement, RenamedNodeAndPortKeepTheirStateAcrossTheReplacement)
{
    Recorder recorder;
    setTelemetry(&recorder);
    ZelHeap_init();

    // The original graph runs.
    setActiveDescription(&originalGraph());
    zelInitInProcess(nullptr, nullptr, nullptr, false, 0);
    fire(recorder, 1);
    fire(recorder, 2);
    PortHandle factor;
    ASSERT_TRUE(findPortByName("Scale", "factor", true, &factor));
    writeInputPort(factor.identifier.c_str(), "3");
    void *const total = *instanceSlot("Counter");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(*static_cast<double *>(total), 3);
    void *const holdFlag = *instanceSlot("Hold");

    // Replacement: the host sets the difference before pausing.
    compositionDiff = strdup(renamingDiff);
    zel::runtime::store(isPaused, true);
    nodeInstanceTriggerStop();
    char *state = zelSerialize();
    ASSERT_NE(state, nullptr);
    stopInProcess();
    // The carried-over blocks outlive the original graph; nothing else held them.
    EXPECT_EQ(zel::heap::referenceCount(total), 1);
    EXPECT_EQ(zel::heap::referenceCount(holdFlag), 1);

    setActiveDescription(&editedGraph());
    zelInitInProcess(nullptr, nullptr, nullptr, false, 0);
    // Carried-over nodes were not initialised again.
    EXPECT_EQ(*instanceSlot("Accumulator"), nullptr);
    EXPECT_EQ(readReal("Scale", "gain", true), 2);  // the edited graph's constant
    recorder.clear();
    zelUnserialize(state);
    std::free(state);
    std::free(compositionDiff);
    compositionDiff = nullptr;

    // The renamed node took the original's instance data, the renamed port the
    // original port's value; the unrenamed stateful node kept its own.
    EXPECT_EQ(*instanceSlot("Accumulator"), total);
    EXPECT_EQ(*instanceSlot("Hold"), holdFlag);
    // Each block is held once, by the new graph only.
    EXPECT_EQ(zel::heap::referenceCount(total), 1);
    EXPECT_EQ(zel::heap::referenceCount(holdFlag), 1);
    EXPECT_EQ(readReal("Scale", "gain", true), 3);
    PortHandle gain;
    ASSERT_TRUE(findPortByName("Scale", "gain", true, &gain));
    EXPECT_EQ(recorder.count(Message::Input, gain.identifier), 1u);

    // Running on: the total goes on from 3 and is scaled by the carried gain.
    fire(recorder, 4);
    EXPECT_EQ(readReal("Accumulator", "total", false), 7);
    EXPECT_EQ(readReal("Scale", "scaled", false), 21);
    EXPECT_EQ(readReal("Hold", "newValue", true), 21);

    // Finished with the new graph, the carried-over blocks are freed.
    stopInProcess();
    EXPECT_EQ(zel::heap::referenceCount(total), -1);
    setActiveDescription(nullptr);
    setTelemetry(nullptr);
}

TEST(LiveReplacement, WithoutDifferenceNothingIsCarriedOver)
{
    Recorder recorder;
    setTelemetry(&recorder);
    setActiveDescription(&originalGraph());
    zelInitInProcess(nullptr, nullptr, nullptr, false, 0);
    fire(recorder, 5);
    char *state = zelSerialize();
    ASSERT_NE(state, nullptr);
    stopInProcess();

    setActiveDescription(&editedGraph());
    zelInitInProcess(nullptr, nullptr, nullptr, false, 0);
    void *const fresh = *instanceSlot("Accumulator");
    ASSERT_NE(fresh, nullptr);
    zelUnserialize(state);  // the original's blocks are gone, its names unknown
    std::free(state);
    EXPECT_EQ(*instanceSlot("Accumulator"), fresh);
    EXPECT_EQ(readReal("Scale", "gain", true), 2);
    fire(recorder, 1);
    EXPECT_EQ(readReal("Accumulator", "total", false), 1);
    stopInProcess();
    setActiveDescription(nullptr);
    setTelemetry(nullptr);
}

}  // namespace
