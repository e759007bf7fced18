// libFuzzer target: arbitrary bytes through the text round trip of every
// type module of points, transforms, colors, fonts, URLs, screens, window
// values and hand values (make from string, get string, make from that, get
// string again: both prints must agree), and through URL normalisation and
// path decoding as raw text. Built on demand with clang (see CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "heap/ZelHeap.h"
#include "type/TypeModule.h"
#include "type/url/ZelUrl.h"

namespace {

const char *const typeNames[] = {
    "ZelPoint2d",
    "ZelPoint3d",
    "ZelPoint4d",
    "ZelTransform",
    "ZelTransform2d",
    "ZelColor",
    "ZelFont",
    "ZelUrl",
    "ZelScreen",
    "ZelWindowProperty",
    "ZelWindowReference",
    "ZelLeapFrame",
    "ZelLeapHand",
    "ZelLeapPointable",
    "ZelList_ZelPoint2d",
    "ZelList_ZelPoint3d",
    "ZelList_ZelTransform",
    "ZelList_ZelColor",
    "ZelList_ZelScreen",
    "ZelList_ZelWindowProperty",
    "ZelList_ZelLeapHand",
    "ZelList_ZelLeapPointable",
};

std::string printAndDispose(const zel::type::TypeModule &module, const std::string &text)
{
    alignas(std::max_align_t) unsigned char slot[512];
    module.makeFromString(text.c_str(), slot);
    char *printed = module.getString(slot);
    char *summary = module.getSummary(slot);
    std::string result = printed ? printed : "(null)";
    std::free(printed);
    std::free(summary);
    module.retain(slot);
    module.release(slot);
    return result;
}

void dispose(const void *text)
{
    ZelRetainF(text, "fuzz", 0, "");
    ZelReleaseF(text, "fuzz", 0, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *name : typeNames) {
        const zel::type::TypeModule *module = zel::type::findTypeModule(name);
        if (!module)
            std::abort();
        const std::string first = printAndDispose(*module, text);
        const std::string second = printAndDispose(*module, first);
        if (first != second) {
            std::fprintf(stderr, "%s: round trip differs:\n  %s\n  %s\n", name, first.c_str(), second.c_str());
            std::abort();
        }
    }
    dispose(ZelUrl_normalize(text.c_str(), size % 2));
    dispose(ZelUrl_getPosixPath(text.c_str()));
    dispose(ZelUrl_escapePosixPath(text.c_str()));
    ZelUrl_isRelativePath(text.c_str());
    return 0;
}
