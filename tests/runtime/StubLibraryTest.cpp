// libZelCompositionStub.so loaded as a host loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "support/ChildProcess.h"

namespace {

// Path of the built stub library, from a build-time macro; the same file is loaded with dlopen and
// read by readelf below.
const char *stubPath = ZEL_STUB_PATH;

struct StubLibrary : ::testing::Test {
    void *handle = nullptr;
    void SetUp() override
    {
        // RTLD_NOW resolves every undefined symbol at load, so a dependency that cannot be met
        // fails here. RTLD_LOCAL keeps the library's symbols out of global lookup, so dlsym on
        // this handle searches only the library and what it loads.
        handle = dlopen(stubPath, RTLD_NOW | RTLD_LOCAL);
        // A failed ASSERT in SetUp ends the test before its body runs, with the loader's message.
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // The handle is null when dlopen failed, and there is nothing to close then.
        if (handle)
            dlclose(handle);
    }
    // Looks up `name` and casts it to the function pointer type F. A missing export is recorded as
    // a failure but gives null, so the caller skips that call and the remaining exports are still
    // checked.
    template <class F> F find(const char *name)
    {
        void *symbol = dlsym(handle, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
};

TEST_F(StubLibrary, EveryExportAnswersNothingWhateverTheArguments)
{
    // Two rounds: the second checks that every answer is still empty after each export has already
    // been called once.
    for (int round = 0; round < 2; ++round) {
        for (const char *name : {"setup", "cleanup", "nodeInstanceInit", "nodeInstanceFini",
                                 "nodeInstanceTriggerStart", "nodeInstanceTriggerStop"})
            if (auto f = find<void (*)()>(name)) {
                f();
            }
        if (auto f = find<void (*)(const char *, const char *, bool)>("setInputPortValue"))
            f("x", "{", true);
        if (auto f = find<void (*)(const char *)>("fireTriggerPortEvent")) {
            // A null port name must not crash the stub.
            f(nullptr);
        }
        if (auto f = find<void (*)(const char *)>("firePublishedInputPortEvent"))
            f("x");
        if (auto f = find<void (*)(const char *, const char *)>("setPublishedInputPortValue")) {
            f("x", "1");
        }
        if (auto f = find<char *(*)(const char *, bool, bool, int)>("getPortValue")) {
            EXPECT_EQ(f("x", true, true, 2), nullptr);
        }
        for (const char *name : {"getPublishedInputPortValue", "getPublishedOutputPortValue"})
            if (auto f = find<char *(*)(const char *, bool)>(name)) {
                EXPECT_EQ(f("x", true), nullptr) << name;
            }
        // The counts being 0 agrees with the name, type and detail lists below being null.
        for (const char *name : {"getPublishedInputPortCount", "getPublishedOutputPortCount"})
            if (auto f = find<unsigned (*)()>(name)) {
                EXPECT_EQ(f(), 0u) << name;
            }
        for (const char *name :
             {"getPublishedInputPortConnectedIdentifierCount", "getPublishedOutputPortConnectedIdentifierCount"})
            if (auto f = find<unsigned (*)(const char *)>(name)) {
                EXPECT_EQ(f("x"), 0u) << name;
            }
        for (const char *name : {"getPublishedInputPortNames", "getPublishedOutputPortNames",
                                 "getPublishedInputPortTypes", "getPublishedOutputPortTypes",
                                 "getPublishedInputPortDetails", "getPublishedOutputPortDetails"})
            if (auto f = find<char **(*)()>(name)) {
                EXPECT_EQ(f(), nullptr) << name;
            }
        for (const char *name :
             {"getPublishedInputPortConnectedIdentifiers", "getPublishedOutputPortConnectedIdentifiers"})
            if (auto f = find<char **(*)(const char *)>(name)) {
                EXPECT_EQ(f("x"), nullptr) << name;
            }
    }
}

TEST_F(StubLibrary, ExportsOnlyTheInterfaceAndNeedsOnlyTheCLibrary)
{
    EXPECT_EQ(dlsym(handle, "ZelLogInit"), nullptr);  // its own copy stays inside
    // readelf -d prints the dynamic section. Each needed library appears as a "Shared library:
    // [name]" line and the soname as "Library soname: [name]".
    const std::string dynamic = zel::test::ChildProcess::outputOf({"/usr/bin/readelf", "-d", stubPath});
    EXPECT_NE(dynamic.find("Shared library: [libc.so.6]"), std::string::npos) << dynamic;
    // Only libstdc++ is checked as absent; other needed libraries besides libc are not looked for.
    EXPECT_EQ(dynamic.find("libstdc++"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Library soname: [libZelCompositionStub.so]"), std::string::npos) << dynamic;
}

}  // namespace
