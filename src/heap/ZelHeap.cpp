/*
 * Keeps a process-wide map from registered pointers to a count, deallocator, kind and name, split
 * over 64 mutex-guarded shards chosen by hashing the pointer. Registering adds an entry at count
 * 0. Retain and release change the count under that shard's lock, and the release that reaches 0
 * on a non-singleton erases the entry and then calls its deallocator after the lock is dropped. A
 * relaxed atomic counts the entries. Misuse is logged through ZelLog and returns -1 instead of
 * aborting.
 */
#include "heap/ZelHeap.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "log/ZelLog.h"

namespace {

// One registered value; for non-singletons, kind starts as the deallocator's address.
struct Entry {
    int64_t count = 0;
    ZelDeallocateFunction deallocate = nullptr;
    zel::heap::Kind kind = nullptr;
    bool singleton = false;
    std::string name;
};

// The registry is split into shards by pointer so that threads working on
// different values rarely contend for the same lock.
struct Shard {
    std::mutex mutex;
    std::unordered_map<const void *, Entry> entries;
};

constexpr size_t shardCount = 64;

// The function-local static is built on first use, so shard lookups never see an unconstructed
// array.
std::array<Shard, shardCount> &shards()
{
    static std::array<Shard, shardCount> instance;
    return instance;
}

std::atomic<size_t> live{0};

Shard &shardFor(const void *pointer)
{
    auto bits = reinterpret_cast<uintptr_t>(pointer);
    // Shifts bind tighter than ^, so this XORs bits from 4 up with bits from 12 up. For example,
    // 0x1010 gives 0x101 ^ 0x1 = 0x100, and 256 % 64 puts it in shard 0.
    return shards()[(bits >> 4 ^ bits >> 12) % shardCount];
}

const char *orEmpty(const char *text) { return text ? text : ""; }

int32_t add(const void *pointer, Entry entry, const char *file, unsigned int line, const char *function)
{
    if (!pointer)
        return 0;
    Shard &shard = shardFor(pointer);
    std::lock_guard lock(shard.mutex);
    // try_emplace leaves the entry untouched when the key exists, so the first registration wins
    // and a duplicate neither replaces it nor bumps live.
    auto [it, inserted] = shard.entries.try_emplace(pointer, std::move(entry));
    if (!inserted) {
        ZelLog(orEmpty(file), static_cast<int>(line), orEmpty(function),
               "Heap: %p is already registered as '%s'; keeping the first registration.", pointer,
               it->second.name.c_str());
        return -1;
    }
    // Relaxed is enough: live is only read as a total and orders nothing else.
    live.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace

// Builds the shard array here rather than on the first register or lookup.
void ZelHeap_init(void) { shards(); }

void ZelHeap_fini(void) {}

int32_t ZelRegisterF(const void *pointer, ZelDeallocateFunction deallocate, const char *file, unsigned int line,
                     const char *function, const char *name)
{
    Entry entry;
    entry.deallocate = deallocate;
    entry.kind = zel::heap::kindOf(deallocate);
    entry.name = orEmpty(name);
    return add(pointer, std::move(entry), file, line, function);
}

int32_t ZelRegisterSingletonF(const void *pointer, const char *file, unsigned int line, const char *function,
                              const char *name)
{
    Entry entry;
    entry.singleton = true;
    entry.name = orEmpty(name);
    return add(pointer, std::move(entry), file, line, function);
}

int32_t ZelRetainF(const void *pointer, const char *file, unsigned int line, const char *function)
{
    if (!pointer)
        return 0;
    Shard &shard = shardFor(pointer);
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(pointer);
    if (it == shard.entries.end()) {
        ZelLog(orEmpty(file), static_cast<int>(line), orEmpty(function),
               "Heap: retain of %p, which is not registered (never registered or already deallocated).", pointer);
        return -1;
    }
    // No ceiling check; each retain needs a matching release.
    ++it->second.count;
    return 0;
}

int32_t ZelReleaseF(const void *pointer, const char *file, unsigned int line, const char *function)
{
    if (!pointer)
        return 0;
    ZelDeallocateFunction deallocate = nullptr;
    {
        Shard &shard = shardFor(pointer);
        std::lock_guard lock(shard.mutex);
        auto it = shard.entries.find(pointer);
        if (it == shard.entries.end()) {
            ZelLog(orEmpty(file), static_cast<int>(line), orEmpty(function),
                   "Heap: release of %p, which is not registered (never registered or already deallocated).",
                   pointer);
            return -1;
        }
        Entry &entry = it->second;
        // A freshly registered value has count 0, so releasing it without a prior retain is
        // rejected here.
        if (entry.count <= 0) {
            ZelLog(orEmpty(file), static_cast<int>(line), orEmpty(function),
                   "Heap: release of %p ('%s') with a count of %lld; ignored.", pointer, entry.name.c_str(),
                   static_cast<long long>(entry.count));
            return -1;
        }
        // With count 2 this leaves 1 and returns; with count 1 a non-singleton falls through to be
        // erased, while a singleton stays at 0.
        if (--entry.count > 0 || entry.singleton)
            return 0;
        // Copied before erase, which destroys the entry holding it.
        deallocate = entry.deallocate;
        shard.entries.erase(it);
        live.fetch_sub(1, std::memory_order_relaxed);
    }
    // Outside the lock: a deallocator may release the values it holds.
    if (deallocate)
        deallocate(const_cast<void *>(pointer));
    return 0;
}

namespace zel::heap {

void registerSingleton(const void *pointer, Kind kind, const char *name)
{
    Entry entry;
    entry.singleton = true;
    entry.kind = kind;
    entry.name = orEmpty(name);
    // The result is dropped; a duplicate is only logged, with "ZelHeap" as its file.
    add(pointer, std::move(entry), "ZelHeap", 0, "registerSingleton");
}

bool setKind(const void *pointer, Kind kind)
{
    if (!pointer)
        return false;
    Shard &shard = shardFor(pointer);
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(pointer);
    if (it == shard.entries.end())
        return false;
    it->second.kind = kind;
    return true;
}

size_t liveCount() { return live.load(std::memory_order_relaxed); }

bool isLive(const void *pointer, Kind kind)
{
    // Entries with a null kind, such as those from ZelRegisterSingletonF, therefore never pass.
    if (!pointer || !kind)
        return false;
    Shard &shard = shardFor(pointer);
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(pointer);
    return it != shard.entries.end() && it->second.kind == kind;
}

int64_t referenceCount(const void *pointer)
{
    if (!pointer)
        return -1;
    Shard &shard = shardFor(pointer);
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(pointer);
    // -1 separates an unregistered pointer from a registered one at count 0.
    return it == shard.entries.end() ? -1 : it->second.count;
}

}  // namespace zel::heap
