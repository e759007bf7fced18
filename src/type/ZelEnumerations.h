#pragma once
// The enumerated value types: closed sets of named choices, 32-bit, numbered
// from 0 in table order (a fixed underlying type, so any 32-bit number is a
// valid value: numbers outside the table are written as the fallbacks). Each has the contract operations plus
// T_getAllowedValues (a new list holding every value once, in order). JSON
// form: a string holding the value's name; reading compares names exactly
// and gives value 0 for anything else. Nothing is on the heap.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/list/ZelListHandle.h"

enum ZelBlendMode : int32_t {
    ZelBlendMode_Normal,
    ZelBlendMode_Multiply,
    ZelBlendMode_DarkerComponent,
    ZelBlendMode_DarkerColor,
    ZelBlendMode_LinearBurn,
    ZelBlendMode_ColorBurn,
    ZelBlendMode_Screen,
    ZelBlendMode_LighterComponent,
    ZelBlendMode_LighterColor,
    ZelBlendMode_LinearDodge,
    ZelBlendMode_ColorDodge,
    ZelBlendMode_Overlay,
    ZelBlendMode_SoftLight,
    ZelBlendMode_HardLight,
    ZelBlendMode_VividLight,
    ZelBlendMode_LinearLight,
    ZelBlendMode_PinLight,
    ZelBlendMode_HardMix,
    ZelBlendMode_Difference,
    ZelBlendMode_Exclusion,
    ZelBlendMode_Subtract,
    ZelBlendMode_Divide,
    ZelBlendMode_Hue,
    ZelBlendMode_Saturation,
    ZelBlendMode_Color,
    ZelBlendMode_Luminosity
};

enum ZelCursor : int32_t {
    ZelCursor_None,
    ZelCursor_Pointer,
    ZelCursor_Crosshair,
    ZelCursor_HandOpen,
    ZelCursor_HandClosed,
    ZelCursor_IBeam,
    ZelCursor_Circle
};

enum ZelHorizontalAlignment : int32_t { ZelHorizontalAlignment_Left, ZelHorizontalAlignment_Center, ZelHorizontalAlignment_Right };

enum ZelImageColorDepth : int32_t { ZelImageColorDepth_8bpc, ZelImageColorDepth_16bpc };

enum ZelImageWrapMode : int32_t {
    ZelImageWrapMode_None,
    ZelImageWrapMode_ClampEdge,
    ZelImageWrapMode_Repeat,
    ZelImageWrapMode_MirroredRepeat
};

enum ZelWrapMode : int32_t { ZelWrapMode_Wrap, ZelWrapMode_Saturate };

enum ZelThresholdType : int32_t {
    ZelThresholdType_Luminance,
    ZelThresholdType_Red,
    ZelThresholdType_Green,
    ZelThresholdType_Blue,
    ZelThresholdType_Alpha
};

enum ZelLeapPointableType : int32_t { ZelLeapPointableType_Finger, ZelLeapPointableType_Tool };

enum ZelLeapTouchZone : int32_t { ZelLeapTouchZone_None, ZelLeapTouchZone_Hovering, ZelLeapTouchZone_Touching };

// X(T) for each of the nine enumerated types.
#define ZEL_ENUMERATED_TYPES(X) \
    X(ZelBlendMode)             \
    X(ZelCursor)                \
    X(ZelHorizontalAlignment)   \
    X(ZelImageColorDepth)       \
    X(ZelImageWrapMode)         \
    X(ZelWrapMode)              \
    X(ZelThresholdType)         \
    X(ZelLeapPointableType)     \
    X(ZelLeapTouchZone)

#define ZEL_ENUM_DECLARE(T)                                                \
    ZEL_LIST_HANDLE(T)                                                     \
    ZEL_EXPORT T T##_makeFromJson(struct json_object *json);               \
    ZEL_EXPORT struct json_object *T##_getJson(T value);                   \
    ZEL_EXPORT char *T##_getSummary(T value);                              \
    ZEL_EXPORT T T##_makeFromString(const char *text);                     \
    ZEL_EXPORT char *T##_getString(T value);                               \
    ZEL_EXPORT void T##_retain(T value);                                   \
    ZEL_EXPORT void T##_release(T value);                                  \
    ZEL_EXPORT ZelList_##T T##_getAllowedValues(void);                     \
    ZEL_EXPORT const char T##__moduleDetails[];

ZEL_ENUMERATED_TYPES(ZEL_ENUM_DECLARE)
