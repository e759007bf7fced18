// Protocol-6 JSON messages -> device frames, defensively: the text comes from
// a socket or a file.
#include "leap/TrackingJson.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <json-c/json.h>

#include "type/geometry/ZelJsonRead.h"

namespace zel::leap {
namespace {

// Bound on every number read without a tighter range, keeping positions, sizes and velocities well
// inside float range.
constexpr double numberLimit = 1e6;

// Gathers Problem bits for one message while reading members, so the caller can report each kind
// once; every accessor returns a usable value whatever the JSON holds.
class Reader {
public:
    unsigned problems = 0;

    // A number member, clamped to [low, high]; `fallback` when absent or unusable.
    double number(json_object *object, const char *key, double fallback, double low = -numberLimit,
                  double high = numberLimit)
    {
        // An absent member yields the fallback with no problem bit; a present one of the wrong
        // type sets ProblemBadNumber.
        return numberValue(json::member(object, key), fallback, low, high, json::hasMember(object, key));
    }

    double numberValue(json_object *value, double fallback, double low, double high, bool present = true)
    {
        if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int)) {
            if (present) problems |= ProblemBadNumber;
            return fallback;
        }
        const double d = json_object_get_double(value);
        if (!std::isfinite(d)) {
            problems |= ProblemBadNumber;
            return fallback;
        }
        // Out-of-range values are flagged yet still used in clamped form: a pinchStrength of 1.5
        // becomes 1.
        if (d < low || d > high) problems |= ProblemBadNumber;
        return std::clamp(d, low, high);
    }

    int64_t integer(json_object *object, const char *key, int64_t fallback)
    {
        json_object *value = json::member(object, key);
        // JSON integers are returned as they are, unclamped; a real such as 12.7 goes through the
        // clamp and the cast truncates it to 12.
        if (json_object_is_type(value, json_type_int)) return json_object_get_int64(value);
        // Ids beyond +-2^53 are not expected; reals are truncated within the clamp.
        return static_cast<int64_t>(number(object, key, static_cast<double>(fallback), -9.0e15, 9.0e15));
    }

    bool boolean(json_object *object, const char *key, bool fallback)
    {
        json_object *value = json::member(object, key);
        if (json_object_is_type(value, json_type_boolean)) return json_object_get_boolean(value);
        // A present member that is not a boolean, such as 1 or "true", is flagged and the fallback
        // used.
        if (value) problems |= ProblemBadNumber;
        return fallback;
    }

    // A [x, y, z] array member; each unusable component keeps the fallback's.
    bool vector(json_object *object, const char *key, ZelPoint3d *out)
    {
        // False only when the member is not an array, leaving *out as it was so callers can try a
        // second key; an array with unusable components still returns true and so blocks that
        // second key.
        json_object *array = json::member(object, key);
        if (!json_object_is_type(array, json_type_array)) {
            if (json::hasMember(object, key)) problems |= ProblemBadNumber;
            return false;
        }
        float *components[3] = {&out->x, &out->y, &out->z};
        for (size_t i = 0; i < 3; ++i)
            *components[i] = static_cast<float>(numberValue(json::element(array, i), *components[i], -numberLimit,
                                                            numberLimit));
        return true;
    }
};

ZelPoint3d normalized(ZelPoint3d v, ZelPoint3d fallback)
{
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    // Written as !(length > 1e-6) so a NaN length also takes the fallback.
    if (!(length > 1e-6)) return fallback;
    return {float(v.x / length), float(v.y / length), float(v.z / length)};
}

ZelPoint3d cross(ZelPoint3d a, ZelPoint3d b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The hand basis from the palm normal and the direction: y = -palmNormal,
// z = -direction, x = y × z (negated for a left hand). y is made orthogonal
// to z, so the basis stays a rotation whatever the numbers say.
Basis handBasis(ZelPoint3d palmNormal, ZelPoint3d direction, bool isLeft)
{
    // With the defaults, palmNormal (0, -1, 0) and direction (0, 0, -1): z = (0, 0, 1), y = (0, 1,
    // 0), along = 0, x = y × z = (1, 0, 0), or (-1, 0, 0) for a left hand.
    Basis basis;
    basis.z = normalized({-direction.x, -direction.y, -direction.z}, {0, 0, 1});
    ZelPoint3d y{-palmNormal.x, -palmNormal.y, -palmNormal.z};
    const float along = y.x * basis.z.x + y.y * basis.z.y + y.z * basis.z.z;
    // Removes y's component along z, so y is perpendicular to z before it is normalised.
    y = {y.x - along * basis.z.x, y.y - along * basis.z.y, y.z - along * basis.z.z};
    // A normal parallel to the direction: any vector across z will do.
    const ZelPoint3d across = std::fabs(basis.z.y) < 0.9f ? ZelPoint3d{0, 1, 0} : ZelPoint3d{1, 0, 0};
    // When the projected y is near zero, z × (across × z) equals across minus its part along z,
    // which is perpendicular to z; across avoids the axis nearly parallel to z, so that result is
    // not near zero either.
    basis.y = normalized(y, normalized(cross(basis.z, cross(across, basis.z)), {0, 1, 0}));
    basis.x = cross(basis.y, basis.z);
    if (isLeft) basis.x = {-basis.x.x, -basis.x.y, -basis.x.z};
    return basis;
}

int touchZone(Reader &reader, json_object *value)
{
    // An unknown zone name maps to 0, like "none", with no problem bit.
    if (json_object_is_type(value, json_type_string)) {
        const char *zone = json_object_get_string(value);
        if (std::strcmp(zone, "hovering") == 0) return 1;
        if (std::strcmp(zone, "touching") == 0) return 2;
        return 0;
    }
    if (!value) return 0;
    // Numeric zones are clamped to 0..2 and truncated, so 1.7 reads as 1.
    return static_cast<int>(reader.numberValue(value, 0, 0, 2));
}

DevicePointable readPointable(Reader &r, json_object *p)
{
    DevicePointable out;
    // handId falls back to -1, which matches no hand whose id fell back to 0, so an unnamed
    // pointable joins no hand's fingers.
    out.id = r.integer(p, "id", -1);
    out.handId = r.integer(p, "handId", -1);
    out.isTool = r.boolean(p, "tool", false);
    out.fingerKind = static_cast<int>(r.number(p, "type", 0, -1, 4));
    out.length = static_cast<float>(r.number(p, "length", 0));
    out.width = static_cast<float>(r.number(p, "width", 0));
    r.vector(p, "direction", &out.direction);
    // The stabilised tip is preferred; tipPosition is read only when that member is not an array.
    if (!r.vector(p, "stabilizedTipPosition", &out.stabilizedTipPosition))
        r.vector(p, "tipPosition", &out.stabilizedTipPosition);
    r.vector(p, "tipVelocity", &out.tipVelocity);
    out.timeVisible = static_cast<float>(r.number(p, "timeVisible", 0, 0, 1e9));
    out.touchDistance = static_cast<float>(r.number(p, "touchDistance", 0));
    out.touchZone = touchZone(r, json::member(p, "touchZone"));
    out.isExtended = r.boolean(p, "extended", false);
    return out;
}

DeviceHand readHand(Reader &r, json_object *h)
{
    DeviceHand out;
    out.id = r.integer(h, "id", 0);
    json_object *type = json::member(h, "type");
    // Only the exact string "left" makes a left hand; any other type, or none, gives a right hand.
    out.isLeft = json_object_is_type(type, json_type_string) && std::strcmp(json_object_get_string(type), "left") == 0;
    // Read into locals so the basis is built from whatever mix of given and default vectors
    // results; with both defaults a right hand's basis is the identity.
    ZelPoint3d palmNormal{0, -1, 0}, direction{0, 0, -1};
    r.vector(h, "palmNormal", &palmNormal);
    r.vector(h, "direction", &direction);
    out.basis = handBasis(palmNormal, direction, out.isLeft);
    if (!r.vector(h, "stabilizedPalmPosition", &out.stabilizedPalmPosition))
        r.vector(h, "palmPosition", &out.stabilizedPalmPosition);
    r.vector(h, "palmVelocity", &out.palmVelocity);
    out.sphereRadius = static_cast<float>(r.number(h, "sphereRadius", 0));
    r.vector(h, "sphereCenter", &out.sphereCenter);
    out.palmWidth = static_cast<float>(r.number(h, "palmWidth", defaultPalmWidth, 1, numberLimit));
    // Set before "wrist" is read, so a missing wrist lands on the palm position just read.
    out.wristPosition = out.stabilizedPalmPosition;
    r.vector(h, "wrist", &out.wristPosition);
    out.pinchStrength = static_cast<float>(r.number(h, "pinchStrength", 0, 0, 1));
    out.grabStrength = static_cast<float>(r.number(h, "grabStrength", 0, 0, 1));
    out.timeVisible = static_cast<float>(r.number(h, "timeVisible", 0, 0, 1e9));
    out.confidence = static_cast<float>(r.number(h, "confidence", 0, 0, 1));
    return out;
}

ZelLeapInteractionBox readBox(Reader &r, json_object *frame)
{
    // Returned whole rather than merged: when only the size is unusable, a valid centre already
    // read into out is discarded too.
    const ZelLeapInteractionBox standard{{0, 200, 0}, {235.247f, 235.247f, 147.751f}};
    json_object *box = json::member(frame, "interactionBox");
    ZelLeapInteractionBox out = standard;
    // out.size.x >= 1 rejects widths below 1 mm; a component that was unusable keeps the standard
    // box's value, since out started as standard.
    if (!box || !r.vector(box, "center", &out.center) || !r.vector(box, "size", &out.size) || !(out.size.x >= 1)) {
        r.problems |= ProblemBadBox;
        return standard;
    }
    return out;
}

}  // namespace

const char *problemText(unsigned problem)
{
    // Expects a single bit; a mask with several bits set gives "an unknown problem".
    switch (problem) {
    case ProblemMalformed: return "a message that is not a JSON object";
    case ProblemNoFrameId: return "a message without a frame id";
    case ProblemBadNumber: return "a member of the wrong type, not finite or out of range (default or clamped value used)";
    case ProblemTooManyHands: return "more hands or pointables than a frame can hold (the rest left out)";
    case ProblemBadBox: return "a missing or unusable interaction box (the usual box used)";
    case ProblemTooLong: return "a message longer than 256 KiB (skipped)";
    default: return "an unknown problem";
    }
}

TrackingMessage readTrackingMessage(const char *text, size_t length)
{
    TrackingMessage message;
    // Checked before parsing, so an oversized message costs no parsing work; it also keeps the int
    // cast of length below in range.
    if (length > maxMessageBytes) {
        message.problems |= ProblemTooLong;
        return message;
    }
    json_tokener *tokener = json_tokener_new();
    if (!tokener) return message;
    json_object *root = text ? json_tokener_parse_ex(tokener, text, static_cast<int>(length)) : nullptr;
    // Trailing bytes after a complete value, or an incomplete value, make the message malformed.
    const bool complete = json_tokener_get_error(tokener) == json_tokener_success &&
                          json_tokener_get_parse_end(tokener) >= length;
    json_tokener_free(tokener);
    if (!root || !complete || !json_object_is_type(root, json_type_object)) {
        // Also releases a root that is not an object, such as an array; json_object_put accepts
        // null.
        json_object_put(root);
        message.problems |= ProblemMalformed;
        return message;
    }

    Reader r;
    // Tested in order: a "version" member without "id" is a version announcement, clamped to
    // 0..1000, even when "serviceVersion" is also present; then "event" or "serviceVersion"
    // messages become Other; then a frame needs a numeric id.
    if (json::member(root, "version") && !json::hasMember(root, "id")) {
        message.kind = TrackingMessage::Kind::Version;
        message.version = static_cast<int>(r.number(root, "version", 0, 0, 1000));
    } else if (json::hasMember(root, "event") || json::hasMember(root, "serviceVersion")) {
        message.kind = TrackingMessage::Kind::Other;
    } else if (!json_object_is_type(json::member(root, "id"), json_type_int) &&
               !json_object_is_type(json::member(root, "id"), json_type_double)) {
        // kind stays Invalid, and only the Frame kind carries a frame.
        r.problems |= ProblemNoFrameId;
    } else {
        DeviceFrame &frame = message.frame;
        frame.id = r.integer(root, "id", 0);
        frame.timestamp = r.integer(root, "timestamp", 0);
        frame.box = readBox(r, root);

        json_object *hands = json::member(root, "hands");
        const size_t handCount = json_object_is_type(hands, json_type_array) ? json_object_array_length(hands) : 0;
        for (size_t i = 0; i < handCount; ++i) {
            json_object *hand = json::element(hands, i);
            // Non-object elements are skipped and flagged and do not count toward maxHands.
            if (!json_object_is_type(hand, json_type_object)) {
                r.problems |= ProblemBadNumber;
                continue;
            }
            // Checked before the push, so at most maxHands hands are kept; the first extra object
            // sets the bit and ends the loop.
            if (frame.hands.size() == maxHands) {
                r.problems |= ProblemTooManyHands;
                break;
            }
            frame.hands.push_back(readHand(r, hand));
        }

        json_object *pointables = json::member(root, "pointables");
        const size_t count = json_object_is_type(pointables, json_type_array) ? json_object_array_length(pointables) : 0;
        for (size_t i = 0; i < count; ++i) {
            json_object *pointable = json::element(pointables, i);
            if (!json_object_is_type(pointable, json_type_object)) {
                r.problems |= ProblemBadNumber;
                continue;
            }
            if (frame.pointables.size() == maxPointables) {
                r.problems |= ProblemTooManyHands;
                break;
            }
            frame.pointables.push_back(readPointable(r, pointable));
        }
        // A hand's fingers: the frame's non-tool pointables that name it, in frame order.
        for (DeviceHand &hand : frame.hands)
            for (const DevicePointable &p : frame.pointables)
                if (!p.isTool && p.handId == hand.id) hand.fingers.push_back(p);
        frame.valid = true;
        message.kind = TrackingMessage::Kind::Frame;
    }
    // Merged for every kind reached after parsing, including Version and Invalid, so bad members
    // are reported for those too.
    message.problems |= r.problems;
    json_object_put(root);
    return message;
}

}  // namespace zel::leap
