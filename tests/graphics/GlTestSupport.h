#pragma once
// GL tests run headless: without a display, contexts come from EGL's
// surfaceless platform, and every result is read back from textures.
#include <cstdlib>

namespace zel::test {
inline void useHeadlessGl() {
    static bool done = [] {
        unsetenv("DISPLAY");
        return true;
    }();
    (void)done;
}
}  // namespace zel::test
