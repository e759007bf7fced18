#pragma once
// The host's replacements: a thread of its own waits for a new build of the
// module (or SIGHUP), loads and checks it, and replaces the running
// composition by it, live; one log line says what was carried over, added and
// removed, and how long nothing was painted. A module that fails to load or
// check, or a difference file that cannot be used, is logged and the running
// composition goes on untouched.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CompositionModule.h"
#include "ModuleWatcher.h"

namespace zel::host {

class Host {
public:
    // `running` is the module whose composition has been started.
    Host(std::string modulePath, std::string privateFolder, std::unique_ptr<CompositionModule> running);
    // Stops watching and waits for a replacement under way.
    ~Host();

    // Held while a replacement runs: in between, the runtime is down and
    // `isStopped` says nothing about whether the host should end.
    std::mutex &replacing() { return replacing_; }

    // Replaces the running composition by the module file as it stands now;
    // true when it was replaced.
    bool replace();

private:
    void watch();
    std::string modulePath_;
    std::string privateFolder_;
    std::unique_ptr<CompositionModule> running_;
    std::mutex replacing_;
    ModuleWatcher watcher_;
    std::thread thread_;
};

}  // namespace zel::host
