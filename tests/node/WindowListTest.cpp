// The no-item list builder, as the window's property list: no claim index,
// no inputs, a data-only cable; evaluated once by setup, never in an event.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "engine/Identifiers.h"
#include "heap/ZelHeap.h"
#include "node/NodeClasses.h"
#include "node/WindowNodes.h"

using namespace fixture;

namespace {

// Runs a graph in which a list builder with no items feeds a window-like node through a data-only
// cable, and checks what setup leaves behind. windowSink is a fixture node class with the list
// input and a requestedFrame trigger output. The builder has claim index -1, so no trigger claims
// it. The test checks that both ends hold one shared empty list with two references, and that a
// requestedFrame firing yields only its own Output message. It also checks that the heap's live
// count returns to its earlier value once the Running is destroyed.
const NodeClass windowSink{
    .key = "fixture.window",
    .title = "Window",
    .version = "1.0.0",
    .inputs = {{"setWindowProperties", "ZelList_ZelWindowProperty"}},
    .outputs = {{.name = "requestedFrame", .type = "ZelReal", .trigger = true}},
};

TEST(MakeListOfNoItems, GivesItsConnectedInputAnEmptyListAtSetupAndNeverExecutes)
{
    const Description graph{
        .name = "window list",
        .nodes = {{"RenderImageToWindow", &windowSink, 0}, {"MakeList4", &zel::node::makeListWindowProperty0, -1}},
        .cables = {{{"MakeList4", "list"}, {"RenderImageToWindow", "setWindowProperties"}, CableKind::DataOnly}},
        .triggers = {{{"RenderImageToWindow", "requestedFrame"}, Throttling::Drop, {0}, {}}},
        .listBuilders = {"MakeList4"},
    };
    ASSERT_TRUE(checkDescription(graph).empty()) << checkDescription(graph)[0];
    // Taken before the run's scope, so the comparison after that scope shows that tearing the
    // graph down released the list.
    const size_t live = zel::heap::liveCount();
    {
        Recorder recorder;
        Running run(graph, &recorder);
        PortHandle properties, list;
        ASSERT_TRUE(findPortByName("RenderImageToWindow", "setWindowProperties", true, &properties));
        ASSERT_TRUE(findPortByName("MakeList4", "list", false, &list));
        // The input port's value holds the list handle itself.
        ZelList_ZelWindowProperty held = *static_cast<ZelList_ZelWindowProperty *>(properties.value);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held, *static_cast<ZelList_ZelWindowProperty *>(list.value)) << "the builder's list, shared";
        EXPECT_EQ(ZelListGetCount_ZelWindowProperty(held), 0u);
        EXPECT_EQ(zel::heap::referenceCount(held), 2) << "held by the builder's output and by the input";

        // A requestedFrame firing reaches no node: it only replaces the port's value and reports it.
        ZelReal frame = 0.016;
        fireTrigger(0, &frame);
        const std::string trigger = portIdentifier(nodeIdentifier("fixture.window", "RenderImageToWindow"), "requestedFrame", true);
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Output, trigger) == 1; }));
        // Only the trigger's own Output message appears: the empty trigger sequence runs no node,
        // and the list builder is not evaluated again.
        EXPECT_EQ(recorder.messages().size(), 1u);
        // The summary is the fired ZelReal written as text.
        EXPECT_EQ(recorder.messages()[0].summary, "0.016");
    }
    EXPECT_EQ(zel::heap::liveCount(), live);
}

}  // namespace
