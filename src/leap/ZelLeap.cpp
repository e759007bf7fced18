// The listener: one thread per listening handle, which chooses the frame
// source and runs it; stopping wakes that thread and joins it.
#include "leap/ZelLeap.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "leap/FrameSources.h"
#include "leap/SourceContext.h"
#include "leap/SourceSelection.h"
#include "log/ZelLog.h"

struct ZelLeapListening {
    explicit ZelLeapListening(void (*trigger)(ZelLeapFrame)) : context(trigger) {}
    zel::leap::SourceContext context;
    bool sourceGiven = false;
    std::string sourceText;
    std::thread thread;
    std::mutex choiceMutex;
    std::condition_variable choiceMade;
    std::optional<zel::leap::SourceChoice> choice;
};

namespace zel::leap {
namespace {

constexpr std::chrono::milliseconds probeLimit{300};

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

void listen(ZelLeapListening *handle)
{
    std::string text = handle->sourceText;
    if (!handle->sourceGiven) {
        const char *value = std::getenv(sourceVariable);
        text = value ? value : "";
    }
    SourceChoice choice;
    if (!parseSourceText(text, &choice))
        ZEL_LOG("Hand tracking: %s=\"%.200s\" is not a source (expected ws://HOST:PORT/PATH, "
                "replay:FILE[,loop][,fast], pointer or none); using the default source.",
                sourceVariable, text.c_str());
    const bool byDefault = choice.kind == SourceChoice::Kind::Default;
    if (byDefault) {
        SourceChoice service;
        parseSourceText(defaultServiceUrl, &service);
        const bool answers = probeService(handle->context, service.host, service.port, probeLimit);
        if (handle->context.stopping()) return;
        const char *display = std::getenv("DISPLAY");
        choice = defaultSource(answers, display && *display);
    }
    ZEL_LOG("%s", sourceLogLine(choice, byDefault).c_str());
    {
        std::lock_guard<std::mutex> lock(handle->choiceMutex);
        handle->choice = choice;
    }
    handle->choiceMade.notify_all();
    runSource(handle->context, choice);
}

}  // namespace

ZelLeapListening *startListening(void (*trigger)(ZelLeapFrame), const char *source)
{
    auto *handle = new (std::nothrow) ZelLeapListening(trigger);
    if (!handle) return nullptr;
    handle->sourceGiven = source != nullptr;
    if (source) handle->sourceText = source;
    try {
        handle->thread = std::thread(listen, handle);
    } catch (const std::exception &error) {
        ZEL_LOG("Hand tracking: could not start the listener's thread (%s).", error.what());
        delete handle;
        return nullptr;
    }
    return handle;
}

void pacingReady(ZelLeapListening *handle)
{
    if (handle) handle->context.setPacingReady();
}

void frameFinished(ZelLeapListening *handle, bool dropped)
{
    if (handle) handle->context.notifyFrameFinished(dropped);
}

std::optional<SourceChoice> chosenSource(ZelLeapListening *handle, std::chrono::milliseconds limit)
{
    if (!handle) return std::nullopt;
    std::unique_lock<std::mutex> lock(handle->choiceMutex);
    handle->choiceMade.wait_for(lock, limit, [handle] { return handle->choice.has_value(); });
    return handle->choice;
}

}  // namespace zel::leap

ZelLeapListening *ZelLeap_startListening(void (*trigger)(ZelLeapFrame))
{
    return zel::leap::startListening(trigger, nullptr);
}

void ZelLeap_stopListening(ZelLeapListening *handle)
{
    if (!handle) return;
    handle->context.requestStop();
    if (handle->thread.joinable()) handle->thread.join();
    delete handle;
}
