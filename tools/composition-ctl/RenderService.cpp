#include "RenderService.h"

#include <libwebsockets.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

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
    std::string path;                 // the URL's path, with its random token: only it is served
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
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
        // Any local process can reach the port; only one given the URL (the
        // composition) knows its path. Any other connection is refused
        // before it is established, so it can never become the client.
        char uri[256] = {};
        const int length = lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI);
        if (length <= 0 || state->path != uri) return 1;
        break;
    }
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

// 32 hex digits from the kernel's random source.
std::string randomToken()
{
    unsigned char bytes[16] = {};
    for (size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (errno != EINTR) std::abort();  // no randomness: no way to keep the frames private
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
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
    state_->path = "/" + randomToken() + "/v6.json";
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

std::string FrameService::url() const { return "ws://127.0.0.1:" + std::to_string(state_->port) + state_->path; }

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
