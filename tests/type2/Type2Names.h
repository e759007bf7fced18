#pragma once
// The type modules of points, transforms, colours, fonts, URLs, screens,
// window values and hand values, and their lists: what the bad-input test and
// the fuzz target of this folder feed.
namespace zel::type::testing {

inline const char *const type2Names[] = {
    "ZelPoint2d",
    "ZelPoint3d",
    "ZelPoint4d",
    "ZelTransform",
    "ZelTransform2d",
    "ZelColor",
    "ZelFont",
    "ZelUrl",
    "ZelScreen",
    "ZelWindowProperty",
    "ZelWindowReference",
    "ZelLeapFrame",
    "ZelLeapHand",
    "ZelLeapPointable",
    "ZelList_ZelPoint2d",
    "ZelList_ZelPoint3d",
    "ZelList_ZelTransform",
    "ZelList_ZelColor",
    "ZelList_ZelScreen",
    "ZelList_ZelWindowProperty",
    "ZelList_ZelLeapHand",
    "ZelList_ZelLeapPointable",
};

}  // namespace zel::type::testing
