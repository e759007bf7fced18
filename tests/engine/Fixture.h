/*
 * Collects engine telemetry and supplies the node classes and helpers that fixture graphs are
 * built from. Recorder turns each telemetry callback into a timestamped Message in a mutex-guarded
 * list. Tests read copies of that list, count entries by kind and identifier, or block in waitFor
 * until a condition holds. Running sets the telemetry and active description, calls setup and
 * optionally instance init and trigger start, and stop undoes those steps in reverse. readReal and
 * settle read a port's current value and wait until no events are under way.
 */
#pragma once
// Small node classes, a telemetry recorder and a lifecycle helper for
// fixture graphs that pin down the engine's scheduling.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "composition/CompositionInterface.h"
#include "engine/Description.h"
#include "engine/Engine.h"
#include "engine/Telemetry.h"
#include "node/HoldValue.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"

namespace fixture {

using Clock = std::chrono::steady_clock;
using namespace zel::engine;

// One telemetry callback. The flags mean different things per kind, and `at` comes from its
// default initialiser, so it records when the Message was built inside the callback.
struct Message {
    enum Kind { Started, Finished, Input, Output, Dropped } kind;
    std::string identifier;
    bool flag1 = false;  // input: received event; output: sent data
    bool flag2 = false;  // input: received data
    bool hasSummary = false;
    std::string summary;
    Clock::time_point at = Clock::now();
};

class Recorder : public Telemetry {
public:
    void nodeExecutionStarted(const char *id) override { add({Message::Started, id, false, false, false, {}}); }
    void nodeExecutionFinished(const char *id) override { add({Message::Finished, id, false, false, false, {}}); }
    void inputPortUpdated(const char *id, bool event, bool data, const char *summary) override
    {
        // A null summary becomes an empty string with hasSummary false, so tests can tell a
        // missing summary from an empty one.
        add({Message::Input, id, event, data, summary != nullptr, summary ? summary : ""});
    }
    void outputPortUpdated(const char *id, bool data, const char *summary) override
    {
        // For outputs only flag1 is used, and it carries the data flag; flag2 stays false.
        add({Message::Output, id, data, false, summary != nullptr, summary ? summary : ""});
    }
    void eventDropped(const char *id) override { add({Message::Dropped, id, false, false, false, {}}); }

    // Returns a copy taken under the lock, so callers can iterate it while callbacks keep
    // appending.
    std::vector<Message> messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    size_t count(Message::Kind kind, const std::string &id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::count_if(messages_.begin(), messages_.end(),
                             [&](const Message &m) { return m.kind == kind && m.identifier == id; });
    }
    // Waits until `predicate` holds (checked whenever a message arrives); false on time-out.
    bool waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto deadline = Clock::now() + timeout;
        for (;;) {
            // The predicate runs with the lock released, so it may call messages() or count()
            // without deadlocking on this non-recursive mutex.
            lock.unlock();
            if (predicate()) return true;
            lock.lock();
            // Each wait is capped at 5 ms, so predicates over state outside the recorder, such as
            // eventsUnderWay, are rechecked even when no message arrives. With a 10 ms timeout the
            // loop wakes at about 5 and 10 ms, then makes one last check after the deadline.
            if (changed_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(5))) ==
                    std::cv_status::timeout &&
                Clock::now() >= deadline) {
                lock.unlock();
                return predicate();
            }
        }
    }

private:
    void add(Message message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
        // The notification is sent while the lock is still held, after the push, so a woken waiter
        // always finds the new message.
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
};

// A node that fires `fired` with a real; tests fire it through fireTrigger().
inline const NodeClass realTrigger{
    .key = "fixture.trigger.ZelReal",
    .title = "Trigger",
    .version = "1.0.0",
    .inputs = {},
    .outputs = {{.name = "fired", .type = "ZelReal", .trigger = true}},
};

inline const NodeClass addReal{
    .key = "fixture.add.ZelReal",
    .title = "Add",
    .version = "1.0.0",
    .inputs = {{"a", "ZelReal"}, {"b", "ZelReal"}},
    .outputs = {{"sum", "ZelReal"}},
    .event = [](const NodeCall &call) { *call.out<ZelReal>(0) = call.in<ZelReal>(0) + call.in<ZelReal>(1); },
};

// Copies its input to its output after `slowMilliseconds`.
inline std::atomic<int> slowMilliseconds{0};
inline const NodeClass slowReal{
    .key = "fixture.slow.ZelReal",
    .title = "Slow",
    .version = "1.0.0",
    .inputs = {{"in", "ZelReal"}},
    .outputs = {{"out", "ZelReal"}},
    .event =
        [](const NodeCall &call) {
            // The delay is reloaded on every event, so a test can change it while a graph runs;
            // zero skips the sleep.
            if (int ms = slowMilliseconds.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            *call.out<ZelReal>(0) = call.in<ZelReal>(0);
        },
};

// Hold Value specialised for reals, exactly as the image specialisation binds it.
inline const NodeClass holdReal{
    .key = "zel.data.hold.ZelReal",
    .title = "Hold Value",
    .version = "2.0.0",
    .inputs = {{"initialValue", "ZelReal"}, {"newValue", "ZelReal"}},
    .outputs = {{"heldValue", "ZelReal"}},
    .stateful = true,
    .outputRule = OutputEventRule::HoldValue,
    .instanceInit = [] { return static_cast<void *>(zel::node::hold::instanceInit()); },
    .event =
        [](const NodeCall &call) {
            // The instance slot holds the hold node's bool state; both inputs are passed with
            // their event flags.
            zel::node::hold::instanceEvent<ZelReal>(reinterpret_cast<bool **>(call.instance), call.in<ZelReal>(0),
                                                    call.inEvent(0), call.in<ZelReal>(1), call.inEvent(1),
                                                    call.out<ZelReal>(0));
        },
    .instanceFini = [](void **instance) { zel::node::hold::instanceFini(reinterpret_cast<bool **>(instance)); },
};

// A text trigger and a node that appends "!" to a text (heap values on every port).
inline const NodeClass textTrigger{
    .key = "fixture.trigger.ZelText",
    .title = "Text Trigger",
    .version = "1.0.0",
    .inputs = {},
    .outputs = {{.name = "fired", .type = "ZelText", .trigger = true}},
};
inline const NodeClass exclaimText{
    .key = "fixture.exclaim.ZelText",
    .title = "Exclaim",
    .version = "1.0.0",
    .inputs = {{"text", "ZelText"}},
    .outputs = {{"exclaimed", "ZelText"}},
    .event =
        [](const NodeCall &call) {
            // A null input is treated as empty text, so the output is then just "!".
            const char *text = call.in<ZelText>(0);
            *call.out<ZelText>(0) = ZelText_make((std::string(text ? text : "") + "!").c_str());
        },
};

// Runs a description from setup to cleanup.
class Running {
public:
    // With start false, only the description is set up; stop then skips trigger stop and instance
    // fini, because initialised_ stays false.
    explicit Running(const Description &description, Recorder *recorder = nullptr, bool start = true)
    {
        setTelemetry(recorder);
        setActiveDescription(&description);
        ::setup();
        if (start) {
            ::nodeInstanceInit();
            ::nodeInstanceTriggerStart();
            initialised_ = true;
        }
    }
    ~Running() { stop(); }
    // stopped_ makes teardown run once when stop() is called explicitly and then again from the
    // destructor.
    void stop()
    {
        if (stopped_) return;
        stopped_ = true;
        if (initialised_) {
            ::nodeInstanceTriggerStop();
            ::nodeInstanceFini();
        }
        ::cleanup();
        setActiveDescription(nullptr);
        setTelemetry(nullptr);
    }

private:
    bool initialised_ = false;
    bool stopped_ = false;
};

inline ZelReal readReal(const char *node, const char *port, bool isInput)
{
    PortHandle handle;
    // A missing port or a port with no value yields a fixed sentinel instead of a read.
    if (!findPortByName(node, port, isInput, &handle) || !handle.value) return -12345.0;
    return *static_cast<const ZelReal *>(handle.value);
}

// Waits until no event is under way (all fired events have left the graph).
inline bool settle(Recorder &recorder)
{
    // This relies on waitFor's 5 ms polling, because the event count is not recorder state; it
    // gives up after the default 10 s timeout.
    return recorder.waitFor([] { return eventsUnderWay() == 0; });
}

}  // namespace fixture
