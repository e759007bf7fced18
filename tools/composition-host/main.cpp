// composition-host: runs the composition held in a module and replaces it,
// live, whenever a new build of the module appears (or on SIGHUP), keeping
// its window, canvas and hand tracking. The runner links, hand tracking,
// windows, logging and the ways to stop are those of composition-app.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CompositionModule.h"
#include "Host.h"
#include "ModuleWatcher.h"
#include "engine/Engine.h"
#include "heap/ZelHeap.h"
#include "platform/RunLoop.h"
#include "runtime/CommandLine.h"
#include "runtime/Licenses.h"
#include "runtime/Signals.h"
#include "runtime/ZelRuntime.h"

namespace {

const char *usage =
    "Usage: %s [options] MODULE.so\n"
    "Runs the composition in MODULE.so and replaces it, live, by each new build of MODULE.so\n"
    "(or on SIGHUP), keeping the state of the nodes the two builds share. Renamed nodes and\n"
    "ports are read from MODULE.diff.json beside the module, when present.\n"
    "Options:\n"
    "  --help                                   Display this information.\n"
    "  --zel-licenses                           Display license information.\n"
    "  --zel-control=<transport://address>      Listen for control signals at the address.\n"
    "  --zel-telemetry=<transport://address>    Send status updates to the address.\n"
    "  --zel-pause                              Start paused.\n";

// Options that take their value as the next argument when it is not given
// with an equals sign.
bool takesValue(const std::string &argument)
{
    for (const char *option : {"--zel-control", "--zel-telemetry", "--zel-loader", "--zel-runner"})
        if (argument == option) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    // The module is the one argument that is not an option.
    std::vector<char *> options{argv[0]};
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("-psn_", 0) == 0) continue;  // added by some desktop launchers
        if (argument.rfind("--", 0) == 0) {
            options.push_back(argv[i]);
            if (takesValue(argument) && i + 1 < argc) options.push_back(argv[++i]);
        } else {
            modules.push_back(argument);
        }
    }
    const zel::runtime::CommandLine commandLine =
        zel::runtime::parseCommandLine(static_cast<int>(options.size()), options.data());
    if (commandLine.help) {
        std::printf(usage, argv[0]);
        return 0;
    }
    if (commandLine.licenses) {
        zel::runtime::listLicenses(zel::runtime::licenseFolder(), stdout);
        return 0;
    }
    if (modules.size() != 1) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    std::error_code error;
    const std::string modulePath = std::filesystem::absolute(modules[0], error).string();

    zel::runtime::catchStopSignals();
    zel::host::catchHangup();
    ZelHeap_init();
    const std::string privateFolder = zel::host::makePrivateFolder();
    if (privateFolder.empty()) {
        std::fprintf(stderr, "%s: cannot make a private folder for module copies in $TMPDIR or /tmp (%s).\n",
                     argv[0], std::strerror(errno));
        return 1;
    }
    std::string why;
    std::unique_ptr<zel::host::CompositionModule> module =
        zel::host::CompositionModule::load(modulePath, privateFolder, &why);
    if (!module) {
        std::fprintf(stderr, "%s: %s %s.\n", argv[0], modulePath.c_str(), why.c_str());
        rmdir(privateFolder.c_str());
        return 1;
    }
    zel::engine::setActiveDescription(&module->description());
    zelInitInProcess(nullptr, commandLine.controlAddress ? commandLine.controlAddress->c_str() : nullptr,
                     commandLine.telemetryAddress ? commandLine.telemetryAddress->c_str() : nullptr,
                     commandLine.paused, commandLine.runnerPid);
    zel::runtime::watchStopSignals();
    {
        zel::host::Host host(modulePath, privateFolder, std::move(module));
        // Runs until the composition has stopped; a replacement stops the old
        // composition and starts the new one meanwhile, which does not count.
        for (;;) {
            zel::platform::runLoopRunFor(0.01);
            std::unique_lock<std::mutex> lock(host.replacing(), std::try_to_lock);
            if (lock.owns_lock() && zel::runtime::load(isStopped)) break;
        }
        zelFini();
        zel::engine::setActiveDescription(nullptr);
    }
    rmdir(privateFolder.c_str());
    return 0;
}
