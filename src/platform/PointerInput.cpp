#include "platform/PointerInput.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zel::platform {

namespace {

struct Entry {
    int id;
    std::shared_ptr<PointerListener> listener;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    int nextId = 1;
    // Held while listeners run, so that removal waits for a call under way
    // (except from inside a listener on the publishing thread).
    std::recursive_mutex publishing;
};

Registry &registry()
{
    static Registry *r = new Registry;  // reachable at exit; publishers may outlive static destructors
    return *r;
}

}  // namespace

int addPointerListener(PointerListener listener)
{
    if (!listener) return 0;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.nextId++;
    r.entries.push_back({id, std::make_shared<PointerListener>(std::move(listener))});
    return id;
}

void removePointerListener(int id)
{
    Registry &r = registry();
    {
        std::lock_guard lock(r.mutex);
        std::erase_if(r.entries, [id](const Entry &e) { return e.id == id; });
    }
    // Wait for a publication under way on another thread to finish.
    std::lock_guard wait(r.publishing);
}

void publishPointerEvent(const PointerEvent &event)
{
    Registry &r = registry();
    std::lock_guard calling(r.publishing);
    std::vector<Entry> snapshot;
    {
        std::lock_guard lock(r.mutex);
        snapshot = r.entries;
    }
    for (const Entry &e : snapshot) {
        bool stillThere;
        {
            std::lock_guard lock(r.mutex);
            stillThere = std::any_of(r.entries.begin(), r.entries.end(), [&](const Entry &x) { return x.id == e.id; });
        }
        if (stillThere) (*e.listener)(event);
    }
}

namespace {

struct Hint {
    std::mutex mutex;
    PointerHint hint;
    std::shared_ptr<std::function<void(const PointerHint &)>> watcher;
};

Hint &hintState()
{
    static Hint *h = new Hint;  // reachable at exit, like the registry
    return *h;
}

}  // namespace

void setPointerHint(const PointerHint &hint)
{
    Hint &h = hintState();
    std::shared_ptr<std::function<void(const PointerHint &)>> watcher;
    {
        std::lock_guard lock(h.mutex);
        h.hint = hint;
        watcher = h.watcher;
    }
    if (watcher && *watcher) (*watcher)(hint);
}

PointerHint pointerHint()
{
    Hint &h = hintState();
    std::lock_guard lock(h.mutex);
    return h.hint;
}

void setPointerHintWatcher(std::function<void(const PointerHint &)> watcher)
{
    Hint &h = hintState();
    std::lock_guard lock(h.mutex);
    h.watcher = std::make_shared<std::function<void(const PointerHint &)>>(std::move(watcher));
}

}  // namespace zel::platform
