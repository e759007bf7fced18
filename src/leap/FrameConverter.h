#pragma once
// Conversion of device frames (millimetres) into ZelLeapFrame (scene units):
// the interaction box's width is 2 units on every axis and its centre is the
// origin.
#include "leap/DeviceFrame.h"
#include "leap/ZelLeapFrame.h"
#include "platform/ZelExport.h"

// distance / box width × 2, in double precision.
ZEL_EXPORT double ZelLeap_zelDistanceFromLeapMillimeters(double distance, ZelLeapInteractionBox box);
// Each component by the distance rule, narrowed to single precision (velocities).
ZEL_EXPORT ZelPoint3d ZelLeap_zelPointFromLeapVector(ZelPoint3d vector, ZelLeapInteractionBox box);
// The box's centre subtracted, then the vector rule (positions).
ZEL_EXPORT ZelPoint3d ZelLeap_zelPointFromLeapPosition(ZelPoint3d position, ZelLeapInteractionBox box);

namespace zel::leap {

// Converts `frame` into a ZelLeapFrame with new, unretained lists (registered
// with the heap). Returns false, making nothing, for an invalid frame.
// Each finger appears twice: among the frame's pointables (finger or tool)
// and in its hand's fingers (always typed finger).
bool convertFrame(const DeviceFrame &frame, ZelLeapFrame *out);

}  // namespace zel::leap
