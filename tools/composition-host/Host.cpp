/*
 * Runs a thread of its own that turns each wake of the module watcher, whether a settled build or
 * SIGHUP, into a call to replace(), until the watcher is stopped. replace() works under the
 * `replacing_` mutex: it loads and checks a private copy of the module, builds the difference from
 * the running description, the new one and the optional difference file, and hands its JSON to the
 * runtime. Only when the runtime reports the composition replaced does `running_` take the new
 * module. Every earlier refusal is logged and returns false with `running_` untouched.
 */
#include "Host.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>

#include "Difference.h"
#include "log/ZelLog.h"
#include "runtime/LiveReplacement.h"
#include "runtime/ZelRuntime.h"

namespace zel::host {

namespace {

// The difference file beside the module: <module without .so>.diff.json.
std::string differencePath(const std::string &modulePath) { return withoutModuleSuffix(modulePath) + ".diff.json"; }

// A file that cannot be opened gives nothing, which makeDifference takes as "no difference file":
// names and classes alone then decide. Binary mode keeps the text byte for byte.
std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long long milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

// `watcher_` is built from `modulePath_`, which is declared earlier and so already holds the moved
// path. The thread starts last, once every member it uses exists.
Host::Host(std::string modulePath, std::string privateFolder, std::unique_ptr<CompositionModule> running)
    : modulePath_(std::move(modulePath)), privateFolder_(std::move(privateFolder)), running_(std::move(running)),
      watcher_(modulePath_)
{
    thread_ = std::thread([this] { watch(); });
}

// stop() comes first: without it the thread would block in wait() for good and join() would never
// return. A replacement under way finishes before the thread sees Stopped.
Host::~Host()
{
    watcher_.stop();
    thread_.join();
}

void Host::watch()
{
    for (;;) {
        const ModuleWatcher::Wake wake = watcher_.wait();
        if (wake == ModuleWatcher::Wake::Stopped) return;
        // Failures are already logged inside replace(), so the result is not needed here.
        replace();
    }
}

bool Host::replace()
{
    // The lock covers the whole replacement, including the swap of `running_`, so a holder of
    // replacing() never sees it half done.
    std::lock_guard<std::mutex> lock(replacing_);
    // Checked before loading, so a composition that is ending is not given a new module.
    if (runtime::load(isStopped) || runtime::load(isStopRequested)) {
        ZEL_LOG("Live replacement: the composition is stopping; %s is not loaded.", modulePath_.c_str());
        return false;
    }
    const auto began = std::chrono::steady_clock::now();
    std::string why;
    std::unique_ptr<CompositionModule> next = CompositionModule::load(modulePath_, privateFolder_, &why);
    if (!next) {
        ZEL_LOG("Live replacement: the new %s %s; the running composition goes on.", modulePath_.c_str(), why.c_str());
        return false;
    }
    const std::string diffPath = differencePath(modulePath_);
    const Difference difference = makeDifference(running_->description(), next->description(), readFile(diffPath));
    for (const std::string &skipped : difference.skipped)
        ZEL_LOG("Live replacement: %s: %s; skipped.", diffPath.c_str(), skipped.c_str());
    if (!difference.usable) {
        ZEL_LOG("Live replacement: %s %s; the running composition goes on (fix the file, then rebuild or send "
                "SIGHUP).",
                diffPath.c_str(), difference.problem.c_str());
        return false;
    }
    const runtime::ReplacementOutcome outcome = runtime::replaceComposition(next->description(), difference.json);
    if (!outcome.replaced) {
        ZEL_LOG("Live replacement: not replaced: %s.", outcome.reason.c_str());
        return false;
    }
    // Nothing of the old module is in use any more: it is unloaded here.
    const std::string previous = running_->name();
    // Assigning destroys the old CompositionModule and so unloads it. This waits until the runtime
    // has replaced the composition, because until then the old description is still in use.
    // `previous` is copied first, since the old name goes with the module.
    running_ = std::move(next);
    std::vector<std::string> renamed;
    for (const auto &[from, to] : difference.renamed) renamed.push_back(from + " -> " + to);
    // Stopped outranks paused. For a paused composition the text tells whether the runner changed
    // the pause meanwhile. Otherwise it reports either the runner's unpause or the dark time, e.g.
    // a `dark` of 42 ms gives "nothing painted for 42 ms".
    const std::string painting =
        outcome.stopped ? "stopped at once, as the runner asked meanwhile"
        : outcome.paused
            ? (outcome.pauseChangedMeanwhile ? "paused, as the runner asked meanwhile (its unpause starts it)"
                                             : "paused as before (the runner's unpause starts it)")
        : outcome.pauseChangedMeanwhile ? "started, as the runner unpaused it meanwhile"
                                        : "nothing painted for " + std::to_string(milliseconds(outcome.dark)) + " ms";
    ZEL_LOG("Live replacement: %s replaced by the new %s in %lld ms: %zu nodes carried over (renamed: %s), "
            "added: %s, removed: %s; %s.",
            previous.c_str(), running_->name().c_str(), milliseconds(std::chrono::steady_clock::now() - began),
            difference.carried.size(), joinNames(renamed).c_str(), joinNames(difference.added).c_str(),
            joinNames(difference.removed).c_str(), painting.c_str());
    return true;
}

}  // namespace zel::host
