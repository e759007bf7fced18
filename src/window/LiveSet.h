// The windows of one kind that are alive, so that work queued for the main
// thread, or a read from another thread, skips one that has been closed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace zel::window {

template <typename T>
class LiveSet {
public:
    // What work queued for later keeps of an item: its address and the serial
    // number it was added with. An item freed and another made at the same
    // address gets a new serial, so the work does not take one for the other.
    struct Ticket {
        T item{};
        uint64_t serial = 0;  // 0: the item was not alive when the ticket was taken
    };

    void add(T item)
    {
        std::lock_guard lock(mutex_);
        items_[item] = ++lastSerial_;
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
    // The item as it is now, for work that runs later.
    Ticket ticket(T item) const
    {
        std::lock_guard lock(mutex_);
        auto found = items_.find(item);
        return {item, found == items_.end() ? 0 : found->second};
    }
    // Whether the very item the ticket was taken for is still alive.
    bool contains(const Ticket &ticket) const
    {
        std::lock_guard lock(mutex_);
        auto found = items_.find(ticket.item);
        return ticket.serial != 0 && found != items_.end() && found->second == ticket.serial;
    }
    // The items alive now (on the thread that adds and removes them, they stay
    // alive while that thread uses them).
    std::vector<T> items() const
    {
        std::lock_guard lock(mutex_);
        std::vector<T> alive;
        for (const auto &entry : items_)
            alive.push_back(entry.first);
        return alive;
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
    std::map<T, uint64_t> items_;
    uint64_t lastSerial_ = 0;
};

}  // namespace zel::window
