/*
 * Keeps the installed screen and window services in atomics, so a service set on one thread is
 * seen by lookups on any other.
 */
#include "type/window/ZelWindowPlatform.h"

#include <atomic>

namespace zel::window {

namespace {
std::atomic<ScreenService *> installedScreenService{nullptr};
std::atomic<WindowService *> installedWindowService{nullptr};
}  // namespace

void setScreenService(ScreenService *service) { installedScreenService.store(service); }
ScreenService *screenService() { return installedScreenService.load(); }
void setWindowService(WindowService *service) { installedWindowService.store(service); }
WindowService *windowService() { return installedWindowService.load(); }

}  // namespace zel::window
