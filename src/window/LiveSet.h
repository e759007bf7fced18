// The windows of one kind that are alive, so that work queued for the main
// thread, or a read from another thread, skips one that has been closed.
#pragma once

#include <mutex>
#include <set>

namespace zel::window {

template <typename T>
class LiveSet {
public:
    void add(T item)
    {
        std::lock_guard lock(mutex_);
        items_.insert(item);
    }
    void remove(T item)
    {
        std::lock_guard lock(mutex_);
        items_.erase(item);
    }
    bool contains(T item) const
    {
        std::lock_guard lock(mutex_);
        return items_.count(item) > 0;
    }
    // Runs `read` with the set locked when `item` is alive, so that an item
    // removed before it is freed cannot be freed during the read.
    template <typename Read>
    bool whileLive(T item, Read &&read) const
    {
        std::lock_guard lock(mutex_);
        if (!items_.count(item))
            return false;
        read();
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::set<T> items_;
};

}  // namespace zel::window
