// Hold Value over images: what the painting composition's canvas feedback relies on.
#include <gtest/gtest.h>

#include "graphics/ZelImage.h"
#include "heap/ZelHeap.h"
#include "node/ImageNodes.h"

namespace {

TEST(HoldImage, HoldsInitialValueUntilNewValueArrivesThenTheLatestNewValue)
{
    // The count of live heap objects before the test, compared at the end to catch anything the
    // node keeps or frees wrongly.
    const size_t live = zel::heap::liveCount();
    ZelImage initial = ZelImage_makeColorImage(ZelColor{1, 0, 0, 1}, 4, 4);
    ZelImage first = ZelImage_makeColorImage(ZelColor{0, 1, 0, 1}, 4, 4);
    ZelImage second = ZelImage_makeColorImage(ZelColor{0, 0, 1, 1}, 4, 4);
    ASSERT_NE(initial, nullptr);
    ASSERT_NE(first, nullptr);
    for (ZelImage image : {initial, first, second})
        ZelImage_retain(image);

    // The instance state is a bool that the node allocates; it is retained as the composition
    // retains instances.
    bool *state = zel_data_hold_ZelImage__nodeInstanceInit();
    ASSERT_NE(state, nullptr);
    ZelRetain(state);

    // The held value is initialValue until a newValue event arrives; after that, each event gives
    // the current newValue, even when initialValue fires again.
    struct Step {
        ZelImage initialValue;
        bool initialEvent;
        ZelImage newValue;
        bool newEvent;
        ZelImage expected;
    } steps[] = {
        {initial, true, first, false, initial},   // only initialValue so far
        {initial, false, first, false, initial},  // refresh alone
        {initial, false, first, true, first},     // newValue arrives
        {initial, true, second, false, second},   // from now on, the current newValue
    };
    for (const Step &step : steps) {
        ZelImage held = nullptr;
        zel_data_hold_ZelImage__nodeInstanceEvent(&state, step.initialValue, step.initialEvent, step.newValue,
                                                  step.newEvent, &held);
        EXPECT_EQ(held, step.expected);
    }

    zel_data_hold_ZelImage__nodeInstanceFini(&state);
    ZelRelease(state);
    for (ZelImage image : {initial, first, second})
        ZelImage_release(image);
    // Init, events and fini together must leave the heap exactly as it was.
    EXPECT_EQ(zel::heap::liveCount(), live);
}

}  // namespace
