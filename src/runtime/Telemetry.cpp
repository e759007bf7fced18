/*
 * Builds ZeroMQ multipart telemetry messages and hands them, tagged with a TelemetryType, to
 * zelTelemetrySend. The per-event senders check hasZMQConnection and build nothing when it is
 * false, while sendStatistics and sendStopRequested send without that check. LinkTelemetry maps
 * the engine's Telemetry callbacks onto these senders, and connectEngineTelemetry installs its one
 * static instance in the engine, or passes null to remove it.
 */
#include "runtime/Telemetry.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "engine/Telemetry.h"
#include "log/ZelLog.h"
#include "runtime/Messages.h"
#include "runtime/ZelRuntime.h"

namespace zel::runtime {

namespace {

bool connected() { return load(hasZMQConnection); }

// A missing summary travels as the empty text, not as a 0-byte frame.
const char *orEmpty(const char *text) { return text ? text : ""; }

void sendTexts(int type, const char *text)
{
    zmq_msg_t message;
    zelInitMessageWithString(&message, text);
    zelTelemetrySend(type, &message, 1);
}

// Each value is cast before the multiply, so a large tv_sec is not multiplied in its narrower
// type; e.g. 2 s and 500 µs gives 2000500.
uint64_t microseconds(const struct timeval &t)
{
    return static_cast<uint64_t>(t.tv_sec) * 1000000ull + static_cast<uint64_t>(t.tv_usec);
}

}  // namespace

void sendStatistics()
{
    struct rusage usage = {};
    // On failure the message is still sent; usage keeps its zero initialiser, so both frames carry
    // 0.
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        ZEL_LOG("Error: Failed to gather: %s", std::strerror(errno));
    // Frame 0 is user CPU time and frame 1 is system CPU time, both in microseconds.
    zmq_msg_t messages[2];
    initMessageWithUnsignedInt64(&messages[0], microseconds(usage.ru_utime));
    initMessageWithUnsignedInt64(&messages[1], microseconds(usage.ru_stime));
    zelTelemetrySend(TelemetryStatistics, messages, 2);
}

void sendNodeExecutionStarted(const char *nodeIdentifier)
{
    if (connected())
        sendTexts(TelemetryNodeExecutionStarted, nodeIdentifier);
}

void sendNodeExecutionFinished(const char *nodeIdentifier)
{
    if (connected())
        sendTexts(TelemetryNodeExecutionFinished, nodeIdentifier);
}

void sendInputPortsUpdated(const char *portIdentifier, bool withEvent, bool withData, const char *summary)
{
    if (!connected())
        return;
    // Frames in order: port identifier, event flag, data flag, and the summary text.
    zmq_msg_t messages[4];
    zelInitMessageWithString(&messages[0], portIdentifier);
    zelInitMessageWithBool(&messages[1], withEvent);
    zelInitMessageWithBool(&messages[2], withData);
    zelInitMessageWithString(&messages[3], orEmpty(summary));
    zelTelemetrySend(TelemetryInputPortUpdated, messages, 4);
}

void sendOutputPortsUpdated(const char *portIdentifier, bool withData, const char *summary)
{
    if (!connected())
        return;
    zmq_msg_t messages[3];
    zelInitMessageWithString(&messages[0], portIdentifier);
    zelInitMessageWithBool(&messages[1], withData);
    zelInitMessageWithString(&messages[2], orEmpty(summary));
    zelTelemetrySend(TelemetryOutputPortUpdated, messages, 3);
}

void sendEventDropped(const char *portIdentifier)
{
    if (connected())
        sendTexts(TelemetryEventDropped, portIdentifier);
}

// No frames: the type alone tells the runner that a stop was asked for.
void sendStopRequested() { zelTelemetrySend(TelemetryStopRequested, nullptr, 0); }

namespace {

class LinkTelemetry final : public engine::Telemetry {
public:
    void nodeExecutionStarted(const char *node) override { sendNodeExecutionStarted(node); }
    void nodeExecutionFinished(const char *node) override { sendNodeExecutionFinished(node); }
    void inputPortUpdated(const char *port, bool event, bool data, const char *summary) override
    {
        sendInputPortsUpdated(port, event, data, summary);
    }
    void outputPortUpdated(const char *port, bool data, const char *summary) override
    {
        sendOutputPortsUpdated(port, data, summary);
    }
    void eventDropped(const char *port) override { sendEventDropped(port); }
};

// A static object, so the pointer handed to the engine stays valid for the whole program.
LinkTelemetry linkTelemetry;

}  // namespace

void connectEngineTelemetry(bool connected) { engine::setTelemetry(connected ? &linkTelemetry : nullptr); }

}  // namespace zel::runtime

// Global scope, matching its exported declaration; it reaches into zel::runtime for the flag and
// the sender.
void sendError(const char *message)
{
    if (zel::runtime::load(hasZMQConnection))
        zel::runtime::sendTexts(zel::runtime::TelemetryError, message);
}
