#include "RenderService.h"

#include <libwebsockets.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ctl::render {

struct FrameService::State {
    lws_context *context = nullptr;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> connections{0};
    mutable std::mutex mutex;
    lws *client = nullptr;            // the connection frames go to (under mutex)
    std::deque<std::string> outbox;   // its messages not yet written (under mutex)
};

namespace {

// What a tracking service says first on every connection.
const char kVersionMessage[] = R"({"serviceVersion":"2.3.1+33747","version":6})";

int callback(lws *wsi, lws_callback_reasons reason, void *, void *, size_t)
{
    lws_context *context = lws_get_context(wsi);
    auto *state = context ? static_cast<FrameService::State *>(lws_context_user(context)) : nullptr;
    if (!state) return 0;
    switch (reason) {
    case LWS_CALLBACK_ESTABLISHED: {
        // The newest connection is the client: a source that reconnected has
        // left the old one. What was queued for the old one is not sent.
        std::lock_guard lock(state->mutex);
        state->client = wsi;
        state->outbox.clear();
        state->outbox.emplace_back(kVersionMessage);
        state->connections.fetch_add(1);
        lws_callback_on_writable(wsi);
        break;
    }
    case LWS_CALLBACK_CLOSED: {
        std::lock_guard lock(state->mutex);
        if (state->client == wsi) {
            state->client = nullptr;
            state->outbox.clear();
        }
        break;
    }
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED: {
        // send() woke the service loop: ask to write to the client.
        std::lock_guard lock(state->mutex);
        if (state->client && !state->outbox.empty()) lws_callback_on_writable(state->client);
        break;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        std::string message;
        bool more = false;
        {
            std::lock_guard lock(state->mutex);
            if (wsi != state->client || state->outbox.empty()) break;
            message = std::move(state->outbox.front());
            state->outbox.pop_front();
            more = !state->outbox.empty();
        }
        // One message per callback: libwebsockets keeps what the socket did
        // not take, and calls again only once that has gone out.
        std::vector<unsigned char> buffer(LWS_PRE + message.size());
        std::memcpy(buffer.data() + LWS_PRE, message.data(), message.size());
        if (lws_write(wsi, buffer.data() + LWS_PRE, message.size(), LWS_WRITE_TEXT) < 0) return -1;
        if (more) lws_callback_on_writable(wsi);
        break;
    }
    default: break;
    }
    return 0;
}

const lws_protocols kProtocols[] = {
    {"zel-render-tracking", callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

FrameService::FrameService() : state_(std::make_unique<State>())
{
    lws_set_log_level(0, nullptr);
    lws_context_creation_info info{};
    info.port = 0;  // an ephemeral port
    info.iface = "127.0.0.1";
    info.protocols = kProtocols;
    info.gid = -1;
    info.uid = -1;
    info.user = state_.get();
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    state_->context = lws_create_context(&info);
    if (!state_->context) return;
    state_->port = lws_get_vhost_listen_port(lws_get_vhost_by_name(state_->context, "default"));
    State *state = state_.get();
    state_->thread = std::thread([state] {
        while (!state->stop.load()) lws_service(state->context, 0);
    });
}

FrameService::~FrameService()
{
    if (!state_->context) return;
    state_->stop = true;
    lws_cancel_service(state_->context);
    if (state_->thread.joinable()) state_->thread.join();
    lws_context_destroy(state_->context);
}

bool FrameService::ok() const { return state_->context && state_->port > 0; }

std::string FrameService::url() const { return "ws://127.0.0.1:" + std::to_string(state_->port) + "/v6.json"; }

bool FrameService::connected() const
{
    std::lock_guard lock(state_->mutex);
    return state_->client != nullptr;
}

unsigned FrameService::connections() const { return state_->connections.load(); }

bool FrameService::send(const std::string &message)
{
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->client) return false;
        state_->outbox.push_back(message);
    }
    lws_cancel_service(state_->context);
    return true;
}

}  // namespace ctl::render
