/*
 * Exported entry points of five hand-tracking node classes. zel.leap.receive is the only one with
 * instance data and a trigger: its listening handle lives from init to fini, and frames arrive
 * through the receivedFrame callback passed at trigger start. The other classes are stateless;
 * they unpack a frame or a hand into outputs, pick the first hand, or sort hands.
 */
#pragma once
// Exported entry points of the value node classes over hand-tracking values.
#include "leap/ZelLeap.h"
#include "leap/ZelLeapFrame.h"
#include "leap/ZelLeapHand.h"
#include "leap/ZelList_ZelLeapHand.h"
#include "leap/ZelList_ZelLeapPointable.h"
#include "platform/ZelExport.h"
#include "type/geometry/ZelTransform.h"

// zel.list.get.first.ZelLeapHand
ZEL_EXPORT const char *zel_list_get_first_ZelLeapHand__moduleDetails;
ZEL_EXPORT void zel_list_get_first_ZelLeapHand__nodeEvent(ZelList_ZelLeapHand list, ZelLeapHand *firstItem);

// zel.leap.receive: instance data is an 8-byte block holding the listening handle.
ZEL_EXPORT const char *zel_leap_receive__moduleDetails;
// Returns the block; every later call takes the address of the slot holding it, which is why those
// signatures have three levels of pointer.
ZEL_EXPORT ZelLeapListening **zel_leap_receive__nodeInstanceInit(void);
// receivedFrame is the callback through which the trigger output fires with each frame.
ZEL_EXPORT void zel_leap_receive__nodeInstanceTriggerStart(ZelLeapListening ***instance,
                                                           void (*receivedFrame)(ZelLeapFrame));
ZEL_EXPORT void zel_leap_receive__nodeInstanceEvent(ZelLeapListening ***instance);
ZEL_EXPORT void zel_leap_receive__nodeInstanceTriggerStop(ZelLeapListening ***instance);
ZEL_EXPORT void zel_leap_receive__nodeInstanceFini(ZelLeapListening ***instance);

// zel.leap.get.frame
ZEL_EXPORT const char *zel_leap_get_frame__moduleDetails;
// One frame yields its id and two lists, hands and pointables.
ZEL_EXPORT void zel_leap_get_frame__nodeEvent(ZelLeapFrame frame, ZelInteger *id, ZelList_ZelLeapHand *hands,
                                              ZelList_ZelLeapPointable *pointables);

// zel.leap.get.hand
ZEL_EXPORT const char *zel_leap_get_hand__moduleDetails;
// isLeftHand is written as a uint64_t, not as a bool or ZelBoolean.
ZEL_EXPORT void zel_leap_get_hand__nodeEvent(ZelLeapHand hand, ZelInteger *id, ZelTransform *transform,
                                             ZelPoint3d *palmVelocity, ZelPoint3d *wristPosition,
                                             ZelReal *sphereRadius, ZelPoint3d *sphereCenter, ZelReal *pinchAmount,
                                             ZelReal *grabAmount, uint64_t *isLeftHand, ZelReal *timeVisible,
                                             ZelReal *confidence, ZelList_ZelLeapPointable *fingers);

// zel.leap.hand.sort.distance
ZEL_EXPORT const char *zel_leap_hand_sort_distance__moduleDetails;
ZEL_EXPORT void zel_leap_hand_sort_distance__nodeEvent(ZelList_ZelLeapHand Hands, ZelPoint3d target,
                                                       ZelList_ZelLeapHand *sortedHands);
