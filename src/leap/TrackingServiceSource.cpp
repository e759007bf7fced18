// Client of the tracking service's WebSocket (protocol version 6 JSON) with
// libwebsockets. One lws context per run, serviced on the listener's thread;
// the listener's stop wakes the service loop through lws_cancel_service.
#include <libwebsockets.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "leap/FrameSources.h"
#include "leap/TrackingJson.h"
#include "log/ZelLog.h"

namespace zel::leap {
namespace {

// Reconnection delays double from 100 ms up to 2 s: 100, 200, 400, 800, 1600, then 2000 for every
// later try.
constexpr int firstBackOffMs = 100;
constexpr int maxBackOffMs = 2000;
// Sent once the service has said which protocol version it speaks: frames
// also while the program is not in focus, and gesture reports.
constexpr const char *configuration[] = {"{\"background\":true}", "{\"enableGestures\":true}"};

struct Client;

// The reconnection timer, first member of a plain struct so the timer's
// callback finds its client.
struct RetryTimer {
    // Must stay the first member: clientOf casts the lws timer pointer back to the RetryTimer that
    // holds it.
    lws_sorted_usec_list_t sul{};
    Client *client = nullptr;
};

struct Client {
    // The back pointer is set here, so the Client must stay where it was built; it lives in
    // runTrackingService's frame for the whole run.
    Client(SourceContext &context, const SourceChoice &choice) : context(context), choice(choice) { retry.client = this; }
    SourceContext &context;
    const SourceChoice &choice;
    lws_context *service = nullptr;
    struct lws *connection = nullptr;
    RetryTimer retry;
    int backOffMs = firstBackOffMs;
    bool connected = false;
    bool everConnected = false;
    bool failureLogged = false;  // this outage has been reported
    bool closing = false;        // the context is being destroyed: no more retries
    // Starts at the count, meaning nothing to send, until a Version message resets it to 0.
    size_t configurationSent = sizeof configuration / sizeof *configuration;
    std::string message;
    bool messageTooLong = false;

    void connect();
    void scheduleRetry();
    void lost();
    void received(const char *data, size_t length, bool final);
};

Client *clientOf(lws_sorted_usec_list_t *sul) { return reinterpret_cast<RetryTimer *>(sul)->client; }

void Client::connect()
{
    if (context.stopping()) return;
    lws_client_connect_info info{};
    // pwsi makes lws store the new connection in `connection`, and userdata reaches the callback
    // as its user pointer.
    info.context = service;
    info.address = choice.host.c_str();
    info.port = choice.port;
    info.path = choice.path.c_str();
    info.host = info.address;
    info.origin = info.address;
    info.local_protocol_name = "zel-hand-tracking";
    info.pwsi = &connection;
    info.userdata = this;
    // A connection that cannot even be started goes through lost(), so it is logged and retried
    // like any other failure.
    if (!lws_client_connect_via_info(&info)) {
        connection = nullptr;
        lost();
    }
}

void Client::scheduleRetry()
{
    // No timer is armed once closing or stopping, so none can fire into a destroyed context.
    if (closing || context.stopping()) return;
    lws_sul_schedule(service, 0, &retry.sul, [](lws_sorted_usec_list_t *sul) { clientOf(sul)->connect(); },
                     static_cast<lws_usec_t>(backOffMs) * LWS_US_PER_MS);
    // Doubled after scheduling, so the first retry waits 100 ms and the next 200 ms.
    backOffMs = std::min(backOffMs * 2, maxBackOffMs);
}

// The connection failed or closed: log once for this outage, then retry.
void Client::lost()
{
    connection = nullptr;
    // failureLogged keeps a long outage to one log line; the established callback clears it.
    if (!failureLogged && !context.stopping()) {
        if (connected || everConnected)
            ZEL_LOG("Hand tracking: lost the tracking service at %s; reconnecting.", choice.url.c_str());
        else
            ZEL_LOG("Hand tracking: cannot reach the tracking service at %s; retrying.", choice.url.c_str());
        failureLogged = true;
    }
    connected = false;
    // A partial message from the lost connection is dropped so it is not joined to the next
    // connection's data.
    message.clear();
    messageTooLong = false;
    scheduleRetry();
}

void Client::received(const char *data, size_t length, bool final)
{
    if (!messageTooLong) {
        // Once the limit would be passed, the buffer and its memory are released and later
        // fragments are ignored until the final one, so memory stays within maxMessageBytes.
        if (message.size() + length > maxMessageBytes) {
            messageTooLong = true;
            message.clear();
            message.shrink_to_fit();
        } else {
            message.append(data, length);
        }
    }
    if (!final) return;
    if (messageTooLong) {
        context.reportProblems(ProblemTooLong, "the tracking service");
    } else {
        TrackingMessage parsed = readTrackingMessage(message.data(), message.size());
        context.reportProblems(parsed.problems, "the tracking service");
        if (parsed.kind == TrackingMessage::Kind::Version) {
            // The service has announced its version, so both configuration texts are queued, one
            // per writable callback.
            configurationSent = 0;
            lws_callback_on_writable(connection);
        } else if (parsed.kind == TrackingMessage::Kind::Frame) {
            context.deliver(parsed.frame);
        }
    }
    message.clear();
    messageTooLong = false;
}

int callback(struct lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t length)
{
    auto *client = static_cast<Client *>(user);
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        if (!client) break;
        if (client->everConnected)
            ZEL_LOG("Hand tracking: reconnected to the tracking service at %s.", client->choice.url.c_str());
        // Success resets the outage state: the next failure is logged again and retries restart at
        // 100 ms.
        client->connected = client->everConnected = true;
        client->failureLogged = false;
        client->backOffMs = firstBackOffMs;
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        if (client) client->received(static_cast<const char *>(in), length, lws_is_final_fragment(wsi));
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (!client || client->configurationSent >= sizeof configuration / sizeof *configuration) break;
        const char *text = configuration[client->configurationSent++];
        // lws_write needs LWS_PRE bytes of headroom before the payload; each configuration text
        // fits well within 64 bytes.
        unsigned char buffer[LWS_PRE + 64];
        const size_t size = std::strlen(text);
        std::memcpy(buffer + LWS_PRE, text, size);
        // A short write returns -1, which tells lws to close this connection.
        if (lws_write(wsi, buffer + LWS_PRE, size, LWS_WRITE_TEXT) < static_cast<int>(size)) return -1;
        if (client->configurationSent < sizeof configuration / sizeof *configuration) lws_callback_on_writable(wsi);
        break;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
        // Only events for the connection the client currently tracks call lost().
        if (client && client->connection == wsi) client->lost();
        break;
    default: break;
    }
    return 0;
}

// The name matches local_protocol_name in connect(); the all-null entry ends the list.
const lws_protocols protocols[] = {
    {"zel-hand-tracking", callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

void runTrackingService(SourceContext &context, const SourceChoice &choice)
{
    lws_set_log_level(0, nullptr);  // failures are reported through our own log, once
    lws_context_creation_info info{};
    // A client-only context that listens on no port.
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.timeout_secs = 5;
    Client client(context, choice);
    client.service = lws_create_context(&info);
    if (!client.service) {
        ZEL_LOG("Hand tracking: could not create the WebSocket context; no frames will arrive.");
        context.waitForStop();
        return;
    }
    lws_context *service = client.service;
    // A stop request wakes lws_service through lws_cancel_service, so the loop re-checks stopping
    // promptly.
    context.setWakeHook([service] { lws_cancel_service(service); });
    client.connect();
    while (!context.stopping())
        if (lws_service(client.service, 0) < 0) {
            ZEL_LOG("Hand tracking: the WebSocket service loop failed; no more frames will arrive.");
            break;
        }
    // The hook is removed before the context is destroyed, so a later stop cannot wake a freed
    // context.
    context.setWakeHook(nullptr);
    // Set before destruction, so a close reported while the context is torn down cannot arm
    // another retry through lost().
    client.closing = true;
    lws_sul_cancel(&client.retry.sul);
    lws_context_destroy(client.service);
    // The loop also ends on a service failure, so the thread waits here until the source is
    // actually closed.
    context.waitForStop();
}

}  // namespace zel::leap
