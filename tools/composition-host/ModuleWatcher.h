#pragma once
// Watches a module file for a new build. A build writes a new file and
// renames it over the old one, or unlinks the old one and writes the new one
// in place: either way the watcher waits until the file exists and has
// stopped changing (a file that is missing for a moment is not a failure).
// SIGHUP asks for a replacement with the file as it stands.
#include <chrono>
#include <string>

namespace zel::host {

// Catches SIGHUP for the watcher from now on (it would end the process by
// default): call it early, so that a SIGHUP during start-up waits instead.
void catchHangup();

class ModuleWatcher {
public:
    enum class Wake { Changed, Hangup, Stopped };

    // Watches `path`; `settle` is how long the file must stay unchanged.
    explicit ModuleWatcher(std::string path,
                           std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    ~ModuleWatcher();
    ModuleWatcher(const ModuleWatcher &) = delete;
    ModuleWatcher &operator=(const ModuleWatcher &) = delete;

    // False (with the reason logged) when the folder cannot be watched; the
    // host then replaces only on SIGHUP.
    bool watching() const { return watch_ >= 0; }

    // Blocks until the module was replaced and has settled, SIGHUP arrived,
    // or stop() was called.
    Wake wait();
    // Ends a wait() (from any thread); every later wait() returns Stopped.
    void stop();

private:
    bool eventsNameModule();
    std::string folder_;
    std::string name_;
    std::chrono::milliseconds settle_;
    int inotify_ = -1;
    int watch_ = -1;
    int stopPipe_[2] = {-1, -1};
};

}  // namespace zel::host
