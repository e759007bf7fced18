// The description of composition-fixture: the runtime with a small graph of
// real value nodes, for tests that run a real process with nodes (the runner
// links, the life cycle). Three triggers:
//   FireOnStart.started (enqueue): refreshes Scale once at start;
//   Ticker.ticked (drop): fires every 100 ms with 7.5 × the tick number
//   (negated on odd ticks) -> Absolute -> Limit (0..80, saturate) -> Scale
//   (0..80 -> 0..1) -> IsGreaterThan (b = 0.5);
//   Manual.fired (drop): fires only by hand -> Slow, which takes
//   ZEL_FIXTURE_SLOW_NODE_MS milliseconds (default 0), so a test can keep
//   the trigger's nodes busy.
// And a list builder: MakeList (two transforms) -> Combine.transforms.
//
// The Ticker writes a fixed line to standard error when it is initialised,
// started, stopped and finalised ("fixture: Ticker initialised", ...), so
// tests can count life-cycle calls; its finalisation first sleeps
// ZEL_FIXTURE_SLOW_STOP_SECONDS (default 0), which makes a stop slow, and its
// initialisation ZEL_FIXTURE_SLOW_INIT_SECONDS (default 0), which makes
// start-up slow.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/Engine.h"
#include "Fixture.h"
#include "engine/TriggerCallbacks.h"
#include "heap/ZelHeap.h"
#include "node/NodeClasses.h"
#include "platform/dispatch/Dispatch.h"
#include "type/ZelReal.h"

namespace {

using namespace zel::engine;
namespace dispatch = zel::dispatch;

double environmentNumber(const char *name)
{
    const char *text = std::getenv(name);
    return text ? std::strtod(text, nullptr) : 0.0;
}

void note(const char *line)
{
    std::fprintf(stderr, "fixture: %s\n", line);
    std::fflush(stderr);
}

struct Ticker {
    dispatch::TimerSource *timer;
    dispatch::Semaphore *cancelled;
    void (*ticked)(ZelReal);
    long ticks;
};

void freeTicker(void *pointer)
{
    auto *ticker = static_cast<Ticker *>(pointer);
    dispatch::release(ticker->cancelled);
    std::free(ticker);
}

void stopTicker(Ticker *ticker)
{
    if (!ticker || !ticker->timer) return;
    dispatch::timerCancel(ticker->timer);
    dispatch::semaphoreWait(ticker->cancelled, dispatch::TIME_FOREVER);
    dispatch::release(ticker->timer);
    ticker->timer = nullptr;
}

const NodeClass tickerClass{
    .key = "fixture.ticker",
    .title = "Ticker",
    .version = "1.0.0",
    .inputs = {},
    .outputs = {{.name = "ticked", .type = "ZelReal", .trigger = true}},
    .stateful = true,
    .instanceInit =
        []() -> void * {
            if (double seconds = environmentNumber("ZEL_FIXTURE_SLOW_INIT_SECONDS"); seconds > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            note("Ticker initialised");
            auto *ticker = static_cast<Ticker *>(std::calloc(1, sizeof(Ticker)));
            if (!ticker) return nullptr;
            ticker->cancelled = dispatch::semaphoreCreate(0);
            ZelRegister(ticker, freeTicker);
            return ticker;
        },
    .event = [](const NodeCall &) {},
    .instanceFini =
        [](void **instance) {
            if (double seconds = environmentNumber("ZEL_FIXTURE_SLOW_STOP_SECONDS"); seconds > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            stopTicker(static_cast<Ticker *>(*instance));
            note("Ticker finalised");
        },
    .triggerStart =
        [](void **instance, const size_t *triggers) {
            note("Ticker trigger start");
            auto *ticker = static_cast<Ticker *>(*instance);
            if (!ticker || ticker->timer) return;
            ticker->ticked = triggerCallback<ZelReal>(triggers[0]);
            ticker->timer = dispatch::timerCreate(dispatch::globalQueue());
            dispatch::timerSet(ticker->timer, dispatch::time(dispatch::TIME_NOW, 100 * dispatch::NSEC_PER_MSEC),
                               100 * dispatch::NSEC_PER_MSEC, dispatch::NSEC_PER_MSEC);
            dispatch::timerSetEventHandler(ticker->timer, [ticker] {
                long tick = ++ticker->ticks;
                ticker->ticked((tick % 2 ? -7.5 : 7.5) * static_cast<double>(tick));
            });
            dispatch::timerSetCancelHandler(ticker->timer, [ticker] { dispatch::semaphoreSignal(ticker->cancelled); });
            dispatch::timerResume(ticker->timer);
        },
    .triggerStop =
        [](void **instance) {
            note("Ticker trigger stop");
            stopTicker(static_cast<Ticker *>(*instance));
        },
};

const Description fixtureDescription{
    .name = "fixture",
    .nodes = {{"FireOnStart", &zel::node::fireOnStart, 0},
              {"Ticker", &tickerClass, 1},
              {"Scale", &zel::node::scaleReal, 2,
               {{"start", "0.000000"}, {"end", "80.000000"}, {"scaledStart", "0.000000"}, {"scaledEnd", "1.000000"}}},
              {"Absolute", &zel::node::absoluteReal, 3},
              {"Limit", &zel::node::limitToRangeReal, 4,
               {{"minimum", "0.000000"}, {"maximum", "80.000000"}, {"wrapMode", "\"saturate\""}}},
              {"IsGreaterThan", &zel::node::isGreaterThanReal, 5, {{"b", "0.500000"}}},
              {"Manual", &fixture::realTrigger, 6},
              {"Slow", &fixture::slowReal, 7},
              {"MakeList", &zel::node::makeListTransform2, 8},
              {"Combine", &zel::node::combineTransforms, 9}},
    .cables = {{{"FireOnStart", "started"}, {"Scale", "refresh"}, CableKind::EventOnly},
               {{"Ticker", "ticked"}, {"Absolute", "signedValue"}},
               {{"Absolute", "absoluteValue"}, {"Limit", "value"}},
               {{"Limit", "limitedValue"}, {"Scale", "value"}},
               {{"Scale", "scaledValue"}, {"IsGreaterThan", "a"}},
               {{"Manual", "fired"}, {"Slow", "in"}},
               {{"MakeList", "list"}, {"Combine", "transforms"}}},
    .triggers = {{{"FireOnStart", "started"}, Throttling::Enqueue, {0, 2, 5},
                  {{"S1", {}, {{"Scale", {5}}, {"IsGreaterThan", {}}}}}},
                 {{"Ticker", "ticked"}, Throttling::Drop, {1, 2, 3, 4, 5},
                  {{"T1", {}, {{"Absolute", {4}}, {"Limit", {2}}, {"Scale", {5}}, {"IsGreaterThan", {}}}}}},
                 {{"Manual", "fired"}, Throttling::Drop, {6, 7}, {{"M1", {}, {{"Slow", {}}}}}}},
    .listBuilders = {"MakeList"},
};

struct Registration {
    Registration()
    {
        fixture::slowMilliseconds = static_cast<int>(environmentNumber("ZEL_FIXTURE_SLOW_NODE_MS"));
        setActiveDescription(&fixtureDescription);
    }
};
const Registration registration;

}  // namespace
