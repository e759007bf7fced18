#pragma once
// Parking and waking threads on a 32-bit atomic word (Linux futexes), and the
// brief spin that comes before parking: a thread handed a turn while it is
// still spinning never pays a sleep and a wake-up.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "platform/dispatch/Dispatch.h"

namespace zel::dispatch::detail {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "futex words must be plain 32-bit atomics");

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low half of a 64-bit word is its first 32 bits");

// The futex word of a 64-bit atomic whose low half is a count that wakers
// change and whose high half counts sleepers: a waker changes both with one
// atomic operation and, after it, touches nothing but the address it wakes
// (the object may be freed by the woken thread right after).
inline std::atomic<uint32_t> &lowHalf(std::atomic<uint64_t> &word)
{
    static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t));
    return *reinterpret_cast<std::atomic<uint32_t> *>(&word);
}

// Sleeps while `word` holds `expected`, until woken or until `deadline`
// (monotonic ns; TIME_FOREVER for none). Returns false only when the deadline
// passed. May return early for no reason: callers check their condition again.
inline bool futexWait(std::atomic<uint32_t> &word, uint32_t expected, Time deadline)
{
    timespec absolute{};
    timespec *until = nullptr;
    if (deadline != TIME_FOREVER) {
        absolute.tv_sec = static_cast<time_t>(deadline / NSEC_PER_SEC);
        absolute.tv_nsec = static_cast<long>(deadline % NSEC_PER_SEC);
        until = &absolute;
    }
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline.
    const long result = syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                                expected, until, nullptr, FUTEX_BITSET_MATCH_ANY);
    return !(result == -1 && errno == ETIMEDOUT);
}

// Wakes up to `count` threads sleeping on `word`.
inline void futexWake(std::atomic<uint32_t> &word, int count = 1)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr,
            0);
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls `ready` for a moment (a few pauses, then a couple of yields of the
// CPU); true as soon as it holds. The same kind of spin as std::binary_semaphore
// makes before it sleeps: a turn handed over meanwhile costs no sleep and no
// wake-up, and the yields let a partner thread that shares this CPU run
// instead of waiting behind the spin.
template <typename Ready>
bool spinBriefly(Ready ready, int pauses = 16, int yields = 2)
{
    for (int i = 0; i < pauses; ++i) {
        if (ready()) return true;
        cpuRelax();
    }
    for (int i = 0; i < yields; ++i) {
        if (ready()) return true;
        sched_yield();
    }
    return ready();
}

}  // namespace zel::dispatch::detail
