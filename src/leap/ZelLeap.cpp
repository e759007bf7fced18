// The listener: the process's open sources, each running on a thread of its
// own from its opening until it is closed (at exit at the latest), and the
// listening handles, each an attachment of one trigger to one source.
#include "leap/ZelLeap.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "heap/ZelHeap.h"
#include "leap/FrameSources.h"
#include "leap/SourceContext.h"
#include "leap/SourceSelection.h"
#include "log/ZelLog.h"

namespace zel::leap {

// A source opened for one source text.
struct OpenSource {
    explicit OpenSource(std::string text) : text(std::move(text)) {}
    const std::string text;  // as given, or as read from the environment
    SourceContext context;
    std::thread thread;
    std::mutex choiceMutex;
    std::condition_variable choiceMade;
    std::optional<SourceChoice> choice;
};

}  // namespace zel::leap

struct ZelLeapListening {
    std::shared_ptr<zel::leap::OpenSource> source;  // kept alive by its listeners even once closed
    uint64_t attachment = 0;
};

namespace zel::leap {
namespace {

constexpr std::chrono::milliseconds probeLimit{300};

// The open sources (one, unless listeners want different ones at the same
// time). Never destroyed: listeners may stop while the process exits.
struct Sources {
    std::mutex mutex;
    std::vector<std::shared_ptr<OpenSource>> open;
    // Sources closed from their own thread (a trigger that ended the
    // process): that thread cannot be joined, so they are kept.
    std::vector<std::shared_ptr<OpenSource>> unjoined;
    bool exitHandlerRegistered = false;
    bool exited = false;
};

Sources &sources()
{
    static Sources *s = new Sources;
    return *s;
}

void runSource(SourceContext &context, const SourceChoice &choice)
{
    switch (choice.kind) {
    case SourceChoice::Kind::TrackingService: runTrackingService(context, choice); break;
    case SourceChoice::Kind::Replay: runReplay(context, choice); break;
    case SourceChoice::Kind::Pointer: runPointer(context); break;
    case SourceChoice::Kind::None:
    case SourceChoice::Kind::Default: context.waitForStop(); break;
    }
}

void run(OpenSource *source)
{
    const std::string &text = source->text;
    SourceChoice choice;
    if (!parseSourceText(text, &choice))
        ZEL_LOG("Hand tracking: %s=\"%.200s\" is not a source (expected ws://HOST:PORT/PATH, "
                "replay:FILE[,loop][,fast], pointer or none); using the default source.",
                sourceVariable, text.c_str());
    const bool byDefault = choice.kind == SourceChoice::Kind::Default;
    if (byDefault) {
        SourceChoice service;
        parseSourceText(defaultServiceUrl, &service);
        const bool answers = probeService(source->context, service.host, service.port, probeLimit);
        if (source->context.stopping()) return;
        const char *display = std::getenv("DISPLAY");
        choice = defaultSource(answers, display && *display);
    }
    ZEL_LOG("%s", sourceLogLine(choice, byDefault).c_str());
    {
        std::lock_guard<std::mutex> lock(source->choiceMutex);
        source->choice = choice;
    }
    source->choiceMade.notify_all();
    runSource(source->context, choice);
}

// Stops the sources, then joins their threads (a thread cannot join itself:
// that source is kept instead).
void close(std::vector<std::shared_ptr<OpenSource>> closing)
{
    for (const auto &source : closing) source->context.requestStop();
    for (const auto &source : closing) {
        if (!source->thread.joinable()) continue;
        if (source->thread.get_id() == std::this_thread::get_id()) {
            source->thread.detach();
            std::lock_guard<std::mutex> lock(sources().mutex);
            sources().unjoined.push_back(source);
            continue;
        }
        source->thread.join();
    }
}

// At exit no source may go on calling triggers, or touching values, while
// the process's statics are destroyed; and no thread of ours may outlive it.
void closeAtExit()
{
    std::vector<std::shared_ptr<OpenSource>> closing;
    {
        std::lock_guard<std::mutex> lock(sources().mutex);
        sources().exited = true;
        closing.swap(sources().open);
    }
    close(std::move(closing));
}

}  // namespace

ZelLeapListening *startListening(void (*trigger)(ZelLeapFrame), const char *source)
{
    std::string text;
    if (source) {
        text = source;
    } else if (const char *value = std::getenv(sourceVariable)) {
        text = value;
    }
    auto *handle = new (std::nothrow) ZelLeapListening;
    if (!handle) return nullptr;
    Sources &s = sources();
    std::vector<std::shared_ptr<OpenSource>> idle;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.exited) {
            delete handle;
            return nullptr;
        }
        for (const auto &open : s.open)
            if (open->text == text) handle->source = open;
        if (!handle->source) {
            // Another source is wanted: the open ones without listeners make way.
            std::erase_if(s.open, [&idle](const std::shared_ptr<OpenSource> &open) {
                if (open->context.attachmentCount() != 0) return false;
                open->context.requestStop();
                idle.push_back(open);
                return true;
            });
            std::shared_ptr<OpenSource> opened;
            try {
                opened = std::make_shared<OpenSource>(text);
                // Attached before its thread starts, so the first frames are not discarded.
                handle->attachment = opened->context.attach(trigger);
                opened->thread = std::thread(run, opened.get());
            } catch (const std::exception &error) {
                ZEL_LOG("Hand tracking: could not start the source's thread (%s).", error.what());
                delete handle;
                handle = nullptr;
            }
            if (handle) {
                handle->source = opened;
                s.open.push_back(std::move(opened));
                if (!s.exitHandlerRegistered) {
                    // The heap's registry (where converted frames live) is made
                    // before the handler is registered, so it is destroyed
                    // after the handler has ended the sources.
                    ZelHeap_init();
                    s.exitHandlerRegistered = std::atexit(closeAtExit) == 0;
                }
            }
        } else {
            handle->attachment = handle->source->context.attach(trigger);
        }
    }
    close(std::move(idle));
    return handle;
}

void pacingReady(ZelLeapListening *handle)
{
    if (handle) handle->source->context.setPacingReady(handle->attachment);
}

void frameFinished(ZelLeapListening *handle, bool dropped)
{
    if (handle) handle->source->context.notifyFrameFinished(handle->attachment, dropped);
}

std::optional<SourceChoice> chosenSource(ZelLeapListening *handle, std::chrono::milliseconds limit)
{
    if (!handle) return std::nullopt;
    OpenSource &source = *handle->source;
    std::unique_lock<std::mutex> lock(source.choiceMutex);
    source.choiceMade.wait_for(lock, limit, [&source] { return source.choice.has_value(); });
    return source.choice;
}

void detach(ZelLeapListening *handle)
{
    if (handle) handle->source->context.detach(handle->attachment);
}

void closeSources()
{
    std::vector<std::shared_ptr<OpenSource>> closing;
    {
        std::lock_guard<std::mutex> lock(sources().mutex);
        closing.swap(sources().open);
    }
    close(std::move(closing));
}

}  // namespace zel::leap

ZelLeapListening *ZelLeap_startListening(void (*trigger)(ZelLeapFrame))
{
    return zel::leap::startListening(trigger, nullptr);
}

void ZelLeap_stopListening(ZelLeapListening *handle)
{
    if (!handle) return;
    handle->source->context.release(handle->attachment);
    delete handle;
}
