#pragma once
// A small tracking service for tests: a libwebsockets server on 127.0.0.1
// that serves a fixed list of messages to every client, after the version
// message, and records what clients send. Messages go out as fast as the
// socket takes them, or one per `interval` when one is given (as a real
// service sends its frames).
#include <libwebsockets.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace leaptest {

class TestService {
public:
    explicit TestService(std::vector<std::string> messages, int port = 0,
                         std::chrono::microseconds interval = std::chrono::microseconds(0))
        : messages_(std::move(messages)), interval_(interval)
    {
        lws_set_log_level(0, nullptr);
        lws_context_creation_info info{};
        info.port = port;
        info.iface = "127.0.0.1";
        info.protocols = protocols;
        info.gid = -1;
        info.uid = -1;
        info.user = this;
        info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
        context_ = lws_create_context(&info);
        if (!context_) return;
        port_ = lws_get_vhost_listen_port(lws_get_vhost_by_name(context_, "default"));
        thread_ = std::thread([this] {
            while (!stop_.load()) lws_service(context_, 0);
        });
    }
    ~TestService()
    {
        if (!context_) return;
        stop_ = true;
        lws_cancel_service(context_);
        thread_.join();
        lws_context_destroy(context_);
    }
    TestService(const TestService &) = delete;
    TestService &operator=(const TestService &) = delete;

    int port() const { return port_; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/v6.json"; }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // How many of the messages (the version message not counted) have been
    // written to clients, over all connections.
    size_t sent() const { return sent_.load(); }
    // While held, clients get the version message only; the messages wait
    // (e.g. until the client's program is ready for them).
    void hold() { held_ = true; }
    void release() { held_ = false; }

private:
    struct Session {
        size_t next;  // 0: the version message; then messages_[next - 1]
    };

    static int callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t length)
    {
        auto *session = static_cast<Session *>(user);
        lws_context *context = lws_get_context(wsi);
        auto *self = context ? static_cast<TestService *>(lws_context_user(context)) : nullptr;
        switch (reason) {
        case LWS_CALLBACK_ESTABLISHED:
            session->next = 0;
            lws_callback_on_writable(wsi);
            break;
        case LWS_CALLBACK_TIMER:
            lws_callback_on_writable(wsi);
            break;
        case LWS_CALLBACK_SERVER_WRITEABLE: {
            if (session->next > self->messages_.size()) break;
            if (session->next > 0 && self->held_.load()) {
                lws_set_timer_usecs(wsi, 10000);  // look again in 10 ms
                break;
            }
            const std::string &text = session->next == 0 ? version : self->messages_[session->next - 1];
            if (session->next > 0) ++self->sent_;
            ++session->next;
            std::vector<unsigned char> buffer(LWS_PRE + text.size());
            std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
            if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < 0) return -1;
            if (session->next <= self->messages_.size()) {
                if (self->interval_.count() > 0 && session->next > 1)
                    lws_set_timer_usecs(wsi, self->interval_.count());
                else
                    lws_callback_on_writable(wsi);
            }
            break;
        }
        case LWS_CALLBACK_RECEIVE: {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->received_.emplace_back(static_cast<const char *>(in), length);
            break;
        }
        default: break;
        }
        return 0;
    }

    static inline const std::string version = R"({"serviceVersion":"2.3.1+33747","version":6})";
    static inline const lws_protocols protocols[] = {
        {"tracking", callback, sizeof(Session), 0, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };

    std::vector<std::string> messages_;
    std::chrono::microseconds interval_;
    lws_context *context_ = nullptr;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::atomic<bool> held_{false};
    std::mutex mutex_;
    std::vector<std::string> received_;
};

}  // namespace leaptest
