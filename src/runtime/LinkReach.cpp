/*
 * Names who besides this user can reach a link address, judged from its transport prefix and, for
 * tcp, ws and wss, from the host text alone, with no name resolution. warnWhenOthersCanReach logs
 * that group and what reaching the link allows, and logs nothing when othersWhoCanReach gives
 * nullopt.
 */
#include "runtime/LinkReach.h"

#include "log/ZelLog.h"

namespace zel::runtime {

namespace {

bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// The host of a "transport://host:port" address ("*" and interface names included).
std::string hostOf(const std::string &address, size_t schemeLength)
{
    const std::string rest = address.substr(schemeLength);
    const size_t colon = rest.rfind(':');
    return colon == std::string::npos ? rest : rest.substr(0, colon);
}

bool isLoopback(const std::string &host)
{
    // Every address of the form 127.x counts as loopback, since only its prefix is compared.
    return host == "localhost" || host == "lo" || startsWith(host, "127.") || host == "[::1]" || host == "::1";
}

}  // namespace

std::optional<std::string> othersWhoCanReach(const std::string &address)
{
    if (startsWith(address, "inproc://"))
        return std::nullopt;
    if (startsWith(address, "ipc://"))
        return address.size() > 6 && address[6] == '@'
                   ? std::optional<std::string>("every process of this machine (an abstract socket has no owner)")
                   : std::nullopt;
    for (const char *scheme : {"tcp://", "ws://", "wss://"})
        if (startsWith(address, scheme))
            return isLoopback(hostOf(address, std::string(scheme).size()))
                       ? "every user of this machine (a loopback address)"
                       : "anyone who can reach this machine over the network";
    if (startsWith(address, "pgm://") || startsWith(address, "epgm://"))
        return "anyone on the network the multicast group reaches";
    // Any scheme not matched above falls here, an unknown or misspelt one included.
    return "other users or machines (this transport has no owner-only form)";
}

void warnWhenOthersCanReach(const std::string &address, bool control)
{
    const std::optional<std::string> who = othersWhoCanReach(address);
    if (!who)
        return;
    ZEL_LOG("Warning: the %s link '%s' can be reached by %s: whoever reaches it can %s. An ipc:// path is the "
            "address only you can reach.",
            control ? "control" : "telemetry", address.c_str(), who->c_str(),
            control ? "control the composition" : "read the composition's telemetry");
}

}  // namespace zel::runtime
