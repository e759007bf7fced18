/*
 * Tests the type-module descriptors found by name. Each descriptor carries its type name, the size
 * of a value slot, and function pointers that read text into a caller's slot, print it, and retain
 * or release what it holds. The tests also parse each type's module-details JSON with json-c. They
 * check its title, version and keywords array, and the first dependency when one is listed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "heap/ZelHeap.h"
#include "type/TypeModule.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"
#include "type/ZelBoolean.h"
#include "type/ZelEnumerations.h"
#include "type/ZelInteger.h"
#include "type/list/ZelList_ZelReal.h"
#include "type/list/ZelList_ZelWrapMode.h"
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
    // An unknown name and a null name both give null.
    EXPECT_EQ(zel::type::findTypeModule("ZelNoSuchType"), nullptr);
    EXPECT_EQ(zel::type::findTypeModule(nullptr), nullptr);
}

TEST(TypeModule, RealDescriptorWorksOnASlot)
{
    const zel::type::TypeModule *module = zel::type::findTypeModule("ZelReal");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->valueSize, sizeof(double));
    // The slot is raw bytes aligned for double, and makeFromString writes the value into it.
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
    // A list slot holds a pointer to a heap list, not the list itself.
    EXPECT_EQ(module->valueSize, sizeof(void *));
    size_t before = zel::heap::liveCount();
    alignas(void *) unsigned char slot[sizeof(void *)];
    module->makeFromString("[\"a\",\"b\"]", slot);
    module->retain(slot);
    EXPECT_EQ(take(module->getString(slot)), "[\"a\",\"b\"]");
    // Retaining and then releasing the slot frees the list along with both of its texts.
    EXPECT_EQ(zel::heap::liveCount(), before + 3);  // the list and its two texts
    module->release(slot);
    EXPECT_EQ(zel::heap::liveCount(), before);
}

TEST(TypeModule, ModuleDetailsAreJsonWithTheirTitles)
{
    struct Case {
        // A firstDependency of nullptr means the dependencies member must be absent, as for
        // Integer.
        const char *details, *title, *firstDependency;
    } cases[] = {
        {ZelBoolean__moduleDetails, "Boolean", "ZelList_ZelBoolean"},
        {ZelInteger__moduleDetails, "Integer", nullptr},
        {ZelReal__moduleDetails, "Real", "ZelList_ZelReal"},
        {ZelText__moduleDetails, "Text", "Carbon.framework"},
        {ZelBlendMode__moduleDetails, "Blend Mode", "ZelList_ZelBlendMode"},
        {ZelImageColorDepth__moduleDetails, "Image Color Depth", "ZelList_ZelImageColorDepth"},
        {ZelLeapTouchZone__moduleDetails, "Leap Touch Zone", "ZelList_ZelLeapTouchZone"},
        {ZelList_ZelReal__moduleDetails, "List of ZelReal elements", "ZelInteger"},
        {ZelList_ZelWrapMode__moduleDetails, "List of ZelWrapMode elements", "ZelInteger"},
    };
    for (const Case &c : cases) {
        // Members fetched with get_ex are borrowed from details, and json_object_put at the end
        // frees them together.
        json_object *details = json_tokener_parse(c.details);
        ASSERT_NE(details, nullptr) << c.details;
        json_object *member = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(details, "title", &member)) << c.details;
        EXPECT_STREQ(json_object_get_string(member), c.title);
        ASSERT_TRUE(json_object_object_get_ex(details, "version", &member));
        EXPECT_STREQ(json_object_get_string(member), "1.0.0");
        EXPECT_TRUE(json_object_object_get_ex(details, "keywords", &member) &&
                    json_object_is_type(member, json_type_array));
        bool hasDependencies = json_object_object_get_ex(details, "dependencies", &member);
        EXPECT_EQ(hasDependencies, c.firstDependency != nullptr) << c.title;
        if (hasDependencies) {
            EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(member, 0)), c.firstDependency);
        }
        json_object_put(details);
    }
}

}  // namespace
