// Every value type of the program has a type-module descriptor. This binary
// takes the whole archive, as the program does, so every load-time
// registration runs here exactly as it does there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "engine/Engine.h"
#include "type/TypeModule.h"
#include "type/ZelEnumerations.h"
#include "type2/Type2Names.h"

namespace {

// Builds the full expected name set from three sources: the fixed names, a name and a list name
// for each enumeration in the X-macro list, and every name in type2Names.
std::set<std::string> everyTypeName()
{
    std::set<std::string> names{"ZelBoolean",          "ZelInteger",      "ZelReal",         "ZelText",
                                "ZelList_ZelBoolean",  "ZelList_ZelInteger", "ZelList_ZelReal", "ZelList_ZelText",
                                "ZelImage",            "ZelShader",       "ZelMesh",         "ZelList_ZelImage",
                                // Scene graph and layers.
                                "ZelSceneObject", "ZelList_ZelSceneObject", "ZelLayer", "ZelList_ZelLayer",
                                "ZelRenderedLayers"};
// For each enumeration T this expands to inserting "T" and "ZelList_T", using stringizing and
// literal concatenation.
#define ZEL_ADD_ENUMERATION(T) names.insert(#T), names.insert("ZelList_" #T);
    ZEL_ENUMERATED_TYPES(ZEL_ADD_ENUMERATION)
#undef ZEL_ADD_ENUMERATION
    for (const char *name : zel::type::testing::type2Names) names.insert(name);
    return names;
}

// The check runs both ways. Each expected name must be registered with a nonzero value size and
// all six function pointers set, and the registry must hold no other name.
TEST(TypeRegistry, EveryTypeOfTheProgramHasItsDescriptorAndNoOtherIsRegistered)
{
    const std::set<std::string> expected = everyTypeName();
    for (const std::string &name : expected) {
        const zel::type::TypeModule *module = zel::type::findTypeModule(name.c_str());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(module->name, name);
        EXPECT_GT(module->valueSize, 0u) << name;
        EXPECT_TRUE(module->makeFromString && module->getString && module->getInterprocessString &&
                    module->getSummary && module->retain && module->release)
            << name;
    }
    std::set<std::string> registered;
    for (const zel::type::TypeModule *module : zel::type::allTypeModules()) registered.insert(module->name);
    EXPECT_EQ(registered, expected);  // a newly registered type belongs in the list above
}

// A node class with ZelImage, ZelShader and ZelMesh ports must pass checkDescription with an empty
// result.
TEST(TypeRegistry, ADescriptionWithImageShaderAndMeshPortsPassesTheTypeCheck)
{
    using namespace zel::engine;
    static const NodeClass graphicsPorts{
        .key = "test.graphicsPorts",
        .title = "Graphics Ports",
        .version = "1.0.0",
        .inputs = {{"image", "ZelImage"}, {"shader", "ZelShader"}, {"mesh", "ZelMesh"}},
        .outputs = {{"image", "ZelImage"}},
    };
    Description description{.name = "graphics ports", .nodes = {{"Graphics1", &graphicsPorts, -1}}, .cables = {},
                            .triggers = {}};
    EXPECT_TRUE(checkDescription(description).empty());
}

}  // namespace
