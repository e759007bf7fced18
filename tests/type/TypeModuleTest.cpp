#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "heap/ZelHeap.h"
#include "type/TypeModule.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"
#include "type/list/ZelList_ZelReal.h"
#include "type/list/ZelList_ZelText.h"
#include "TypeTestSupport.h"

namespace {


TEST(TypeModule, FindsBuiltInTypesByName)
{
    for (const char *name : {"ZelBoolean", "ZelInteger", "ZelReal", "ZelText", "ZelBlendMode", "ZelLeapTouchZone",
                             "ZelList_ZelReal", "ZelList_ZelText", "ZelList_ZelWrapMode"}) {
        const zel::type::TypeModule *module = zel::type::findTypeModule(name);
        ASSERT_NE(module, nullptr) << name;
        EXPECT_STREQ(module->name, name);
    }
    EXPECT_EQ(zel::type::findTypeModule("ZelNoSuchType"), nullptr);
    EXPECT_EQ(zel::type::findTypeModule(nullptr), nullptr);
}

TEST(TypeModule, RealDescriptorWorksOnASlot)
{
    const zel::type::TypeModule *module = zel::type::findTypeModule("ZelReal");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->valueSize, sizeof(double));
    alignas(double) unsigned char slot[sizeof(double)];
    module->makeFromString("2.5", slot);
    EXPECT_EQ(take(module->getString(slot)), "2.500000");
    EXPECT_EQ(take(module->getInterprocessString(slot)), "2.500000");
    EXPECT_EQ(take(module->getSummary(slot)), "2.5");
}

TEST(TypeModule, TextListDescriptorHoldsItsValueByReference)
{
    const zel::type::TypeModule *module = zel::type::findTypeModule("ZelList_ZelText");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->valueSize, sizeof(void *));
    size_t before = zel::heap::liveCount();
    alignas(void *) unsigned char slot[sizeof(void *)];
    module->makeFromString("[\"a\",\"b\"]", slot);
    module->retain(slot);
    EXPECT_EQ(take(module->getString(slot)), "[\"a\",\"b\"]");
    EXPECT_EQ(zel::heap::liveCount(), before + 3);  // the list and its two texts
    module->release(slot);
    EXPECT_EQ(zel::heap::liveCount(), before);
}

}  // namespace
