#pragma once
// Framing of the messages exchanged with the runner over ZeroMQ: frame 0 is
// the 4-byte message type, frames 1..n the parts (4-byte integers, 8-byte
// unsigned integers, 1-byte booleans, zero-terminated texts; an absent text
// is a frame of 0 bytes).
#include <zmq.h>

#include <cstddef>
#include <cstdint>

#include "platform/ZelExport.h"
#include "platform/dispatch/Dispatch.h"

ZEL_EXPORT void zelInitMessageWithString(zmq_msg_t *message, const char *text);
ZEL_EXPORT void zelInitMessageWithInt(zmq_msg_t *message, int value);
ZEL_EXPORT void zelInitMessageWithBool(zmq_msg_t *message, bool value);
ZEL_EXPORT char *zelCopyStringFromMessage(zmq_msg_t *message);
ZEL_EXPORT void zelSend(const char *name, void *socket, int type, zmq_msg_t *messages, unsigned int count,
                        bool nonBlocking, char **error);
ZEL_EXPORT char *zelReceiveAndCopyString(void *socket, char **error);
ZEL_EXPORT void zelReceiveBlocking(void *socket, void *buffer, size_t size, char **error);
ZEL_EXPORT int zelReceiveInt(void *socket, char **error);
ZEL_EXPORT uint64_t zelReceiveUnsignedInt64(void *socket, char **error);
ZEL_EXPORT bool zelReceiveBool(void *socket, char **error);
ZEL_EXPORT void zelMemoryBarrier(void);
ZEL_EXPORT void zelControlReplySend(int type, zmq_msg_t *messages, unsigned int count);
ZEL_EXPORT void zelTelemetrySend(int type, zmq_msg_t *messages, unsigned int count);

namespace zel::runtime {
// An 8-byte frame holding `value` in native byte order.
void initMessageWithUnsignedInt64(zmq_msg_t *message, uint64_t value);

// Installs the telemetry socket and its serial queue, and takes them away
// again (the socket is closed on the queue, then the queue released). Sends
// racing with either see the link whole or not at all.
void openTelemetryLink(void *socket, zel::dispatch::Queue *queue);
void closeTelemetryLink();
}  // namespace zel::runtime
