/*
 * Exported entry points of six value node classes over events, reals and booleans. Only
 * fireOnStart has instance data and a trigger. The math and select classes are stateless and write
 * their results through pointers.
 */
#pragma once
// Exported entry points and metadata of the value node classes.
#include <cstdint>

#include "platform/ZelExport.h"
#include "type/ZelBoolean.h"
#include "type/ZelEnumerations.h"
#include "type/ZelReal.h"

// zel.event.fireOnStart
ZEL_EXPORT const char *zel_event_fireOnStart__moduleDetails;
// Returns a has-started flag set to false, or null if allocation fails.
ZEL_EXPORT bool *zel_event_fireOnStart__nodeInstanceInit(void);
// Calls started only at the instance's first trigger start; later starts do nothing, because
// nothing clears the flag.
ZEL_EXPORT void zel_event_fireOnStart__nodeInstanceTriggerStart(bool **instance, void (*started)(void));
// Does nothing, since the node has no inputs to react to.
ZEL_EXPORT void zel_event_fireOnStart__nodeInstanceEvent(bool **instance);
ZEL_EXPORT void zel_event_fireOnStart__nodeInstanceFini(bool **instance);

// zel.math.scale.ZelReal
ZEL_EXPORT const char *zel_math_scale_ZelReal__moduleDetails;
ZEL_EXPORT void zel_math_scale_ZelReal__nodeEvent(ZelReal value, ZelReal start, ZelReal end, ZelReal scaledStart,
                                                  ZelReal scaledEnd, ZelReal *scaledValue);

// zel.math.absolute.ZelReal
ZEL_EXPORT const char *zel_math_absolute_ZelReal__moduleDetails;
ZEL_EXPORT void zel_math_absolute_ZelReal__nodeEvent(ZelReal signedValue, ZelReal *absoluteValue);

// zel.math.limitToRange.ZelReal
ZEL_EXPORT const char *zel_math_limitToRange_ZelReal__moduleDetails;
ZEL_EXPORT void zel_math_limitToRange_ZelReal__nodeEvent(ZelReal value, ZelReal minimum, ZelReal maximum,
                                                         ZelWrapMode wrapMode, ZelReal *limitedValue);

// zel.math.isGreaterThan.ZelReal
ZEL_EXPORT const char *zel_math_isGreaterThan_ZelReal__moduleDetails;
ZEL_EXPORT void zel_math_isGreaterThan_ZelReal__nodeEvent(ZelReal a, ZelReal b, ZelBoolean *greaterThan);

// zel.select.in.boolean.ZelReal
ZEL_EXPORT const char *zel_select_in_boolean_ZelReal__moduleDetails;
// Same parameters as select::event specialised for ZelReal: outEvent copies the event flag of the
// option that which selects.
ZEL_EXPORT void zel_select_in_boolean_ZelReal__nodeEvent(ZelBoolean which, ZelReal falseOption, bool falseOptionEvent,
                                                         ZelReal trueOption, bool trueOptionEvent, ZelReal *out,
                                                         bool *outEvent);
