#pragma once
// Work queues for the whole program: serial queues with labels, the global
// concurrent queue, the main queue (drained by the main thread's run loop),
// groups, counting semaphores, timer sources, `after` and `once`.
//
// Objects are reference-counted: the creator holds one reference and gives it
// back with release(). Blocks are copied when submitted.
//
// The global queue is an elastic pool: tasks on it may block (waiting on a
// group or a semaphore) without starving the tasks they wait for, because the
// pool adds workers when every worker is blocked or busy beyond a short delay,
// up to a generous cap, and lets idle extra workers exit.
#include <cstdint>
#include <functional>
#include <mutex>

namespace zel::dispatch {

using Block = std::function<void()>;
using Function = void (*)(void *context);

// Times are nanoseconds on the monotonic clock.
using Time = uint64_t;
constexpr Time TIME_NOW = 0;
constexpr Time TIME_FOREVER = ~0ull;
constexpr int64_t NSEC_PER_SEC = 1000000000ll;
constexpr int64_t NSEC_PER_MSEC = 1000000ll;
constexpr int64_t NSEC_PER_USEC = 1000ll;

// A time `deltaNs` after `when` (TIME_NOW means now). TIME_FOREVER stays forever.
Time time(Time when, int64_t deltaNs);

class Object;
class Queue;
class Group;
class Semaphore;
class TimerSource;

void retain(Object *object);
void release(Object *object);
// The same for each kind of object (each kind derives from Object); a null
// pointer is ignored.
void release(Queue *queue);
void release(Group *group);
void release(Semaphore *semaphore);
void release(TimerSource *timer);
void retain(Queue *queue);
void retain(Group *group);
void retain(Semaphore *semaphore);
void retain(TimerSource *timer);

// Queues.
Queue *queueCreate(const char *label);  // a serial queue
Queue *globalQueue();                   // the default-priority concurrent queue (never released)
Queue *mainQueue();                     // runs on the main thread inside the run loop (never released)
const char *queueLabel(Queue *queue);
// The serial queue the calling code runs on, or nullptr.
Queue *currentQueue();

void async(Queue *queue, Block block);
void asyncF(Queue *queue, void *context, Function function);
// Runs the block and returns when it has finished. On a serial queue it runs
// after everything queued before it and before anything queued after it, on
// the calling thread, as soon as the queue is free: callers that meet a queue
// held by another sync caller take it like a lock (for at most a couple of
// milliseconds before they queue up in order), so a contended queue changes
// hands without waking a thread each time.
// Calling sync on the serial queue the caller runs on deadlocks, as it would anywhere.
void sync(Queue *queue, Block block);
void syncF(Queue *queue, void *context, Function function);
void after(Time when, Queue *queue, Block block);

// Groups.
Group *groupCreate();
void groupEnter(Group *group);
void groupLeave(Group *group);
void groupAsync(Group *group, Queue *queue, Block block);
// 0 when every task of the group has finished, non-zero when `timeout` passed first.
long groupWait(Group *group, Time timeout);
// Submits `block` to `queue` once the group is empty (at once if it is empty now).
void groupNotify(Group *group, Queue *queue, Block block);

// Counting semaphores.
Semaphore *semaphoreCreate(long value);
// 0 when the semaphore was taken, non-zero when `timeout` passed first.
long semaphoreWait(Semaphore *semaphore, Time timeout);
// Non-zero when a waiter was woken.
long semaphoreSignal(Semaphore *semaphore);

// Timer sources. A timer is created suspended on `queue`; set it, give it
// handlers, then resume it. After cancel, no event handler starts any more and
// the cancel handler runs exactly once on the timer's queue, after any event
// handler already running has returned (also when the timer was never resumed).
// While a timer is resumed and not cancelled it stays alive even when its
// creator has released it. Interval 0 or TIME_FOREVER makes a one-shot timer.
TimerSource *timerCreate(Queue *queue);
void timerSet(TimerSource *timer, Time start, uint64_t intervalNs, uint64_t leewayNs);
void timerSetEventHandler(TimerSource *timer, Block handler);
void timerSetCancelHandler(TimerSource *timer, Block handler);
void timerResume(TimerSource *timer);
void timerCancel(TimerSource *timer);
bool timerIsCancelled(TimerSource *timer);

// Runs `block` once per flag for the life of the process.
using OnceFlag = std::once_flag;
void once(OnceFlag *flag, const Block &block);

// Main queue: the main thread's run loop calls this to run the tasks queued on
// the main queue. Runs every task queued so far; returns how many ran.
int drainMainQueue();
// A file descriptor that becomes readable when the main queue has tasks
// (for the run loop's poll).
int mainQueueWakeFd();

// The global queue's worker pool, for diagnostics, tests and benchmarks.
struct PoolStats {
    int workers;  // threads alive
    int idle;     // threads waiting for a task
    int blocked;  // threads inside a semaphore, group or sync wait
    int queued;   // tasks not yet taken by a thread
};
PoolStats globalQueueStats();
// How long a worker beyond the base count (one per core, at least two) stays
// idle before it exits; 5 s unless changed.
void globalQueueSetIdleTimeout(uint64_t ns);

}  // namespace zel::dispatch
