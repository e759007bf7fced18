#pragma once
// Telemetry messages published to the runner. Every sender does nothing
// without a connection.
#include "platform/ZelExport.h"

ZEL_EXPORT void sendError(const char *message);

namespace zel::runtime {

enum TelemetryType {
    TelemetryStatistics = 0,
    TelemetryNodeExecutionStarted = 1,
    TelemetryNodeExecutionFinished = 2,
    TelemetryInputPortUpdated = 3,
    TelemetryOutputPortUpdated = 4,
    TelemetryEventDropped = 5,
    TelemetryError = 6,
    TelemetryStopRequested = 7,
};

void sendStatistics();
void sendNodeExecutionStarted(const char *nodeIdentifier);
void sendNodeExecutionFinished(const char *nodeIdentifier);
void sendInputPortsUpdated(const char *portIdentifier, bool withEvent, bool withData, const char *summary);
void sendOutputPortsUpdated(const char *portIdentifier, bool withData, const char *summary);
void sendEventDropped(const char *portIdentifier);
void sendStopRequested();

// Routes the engine's reports (node executions, port updates, dropped
// events) to the telemetry link, or stops routing them.
void connectEngineTelemetry(bool connected);

}  // namespace zel::runtime
