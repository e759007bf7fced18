#pragma once
// Who, besides the user running the composition, can reach a runner link.
// The runner protocol has no login, so anyone who reaches the control link
// controls the composition and anyone who reaches the telemetry link reads
// it. Only an ipc:// socket file is closed to other users (it is made
// owner-only when bound); every other transport is open to someone.
#include <optional>
#include <string>

namespace zel::runtime {

// Who else can reach `address`, for a warning ("every user of this machine
// (a loopback address)"); nullopt when only this user (an ipc:// path) or
// only this process (inproc://) can.
std::optional<std::string> othersWhoCanReach(const std::string &address);

// Logs one warning for a link (`control` or telemetry) that others can reach.
void warnWhenOthersCanReach(const std::string &address, bool control);

}  // namespace zel::runtime
