/*
 * Tests the registry of reference-counted heap values. Registering a pointer with its deallocator
 * leaves its count at 0, and the release that takes a retained count back to 0 calls that
 * deallocator once and forgets the pointer. Singletons are registered but never deallocated, and
 * null or unknown pointers get return codes and stderr messages instead of crashes. Each test
 * starts with ZelHeap_init and the shared counter of frees at zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "heap/ZelHeap.h"

namespace {

// Counts deallocator calls; SetUp zeroes it, so each test sees only its own frees.
std::atomic<int> freed{0};
void countingFree(void *pointer)
{
    ++freed;
    std::free(pointer);
}
// A second deallocator that counts nothing, giving kindOf a distinct kind.
void otherFree(void *pointer) { std::free(pointer); }

struct HeapTest : ::testing::Test {
    void SetUp() override
    {
        ZelHeap_init();
        freed = 0;
        // Tests compare liveCount with this baseline rather than with zero, since earlier values
        // such as singletons may still be counted.
        startLive = zel::heap::liveCount();
    }
    size_t startLive = 0;
};

TEST_F(HeapTest, RegisteringDoesNotRetainAndLastReleaseDeallocatesOnce)
{
    void *p = std::calloc(1, 8);
    ZelRegister(p, countingFree);
    EXPECT_EQ(zel::heap::referenceCount(p), 0);
    ZelRetain(p);
    ZelRetain(p);
    ZelRelease(p);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(zel::heap::referenceCount(p), 1);
    // The count goes from 1 to 0, so countingFree runs and the entry leaves the registry.
    ZelRelease(p);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(zel::heap::liveCount(), startLive);
    // The pointer is forgotten: a further release is reported, not a second free.
    testing::internal::CaptureStderr();
    ZelRelease(p);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not registered"), std::string::npos);
    EXPECT_EQ(freed, 1);
}

TEST_F(HeapTest, SingletonsAreNeverDeallocated)
{
    static int singleton;
    ZelRegisterSingleton(&singleton);
    for (int i = 0; i < 3; ++i) {
        ZelRetain(&singleton);
        ZelRelease(&singleton);
    }
    ZelRetain(&singleton);
    ZelRelease(&singleton);
    EXPECT_EQ(zel::heap::referenceCount(&singleton), 0);
    EXPECT_EQ(freed, 0);
}

TEST_F(HeapTest, NullAndUnknownPointersNeverCrash)
{
    // Null returns 0 without a message; an unknown pointer returns nonzero and logs.
    EXPECT_EQ(ZelRetain(nullptr), 0);
    EXPECT_EQ(ZelRelease(nullptr), 0);
    int unknown = 0;
    testing::internal::CaptureStderr();
    EXPECT_NE(ZelRetain(&unknown), 0);
    EXPECT_NE(ZelRelease(&unknown), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("retain of"), std::string::npos);
    EXPECT_NE(log.find("release of"), std::string::npos);
}

TEST_F(HeapTest, ReleaseOfAnUnretainedValueIsReportedAndKeepsIt)
{
    void *p = std::calloc(1, 8);
    ZelRegister(p, countingFree);
    testing::internal::CaptureStderr();
    // A release at count 0 is logged and keeps the value, so a later retain and release still
    // frees it once.
    ZelRelease(p);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("count of 0"), std::string::npos);
    EXPECT_EQ(freed, 0);
    ZelRetain(p);
    ZelRelease(p);
    EXPECT_EQ(freed, 1);
}

TEST_F(HeapTest, LiveQueryTellsKindsApart)
{
    void *p = std::calloc(1, 8);
    ZelRegister(p, countingFree);
    static int tagged;
    zel::heap::registerSingleton(&tagged, zel::heap::kindOf(otherFree), "tagged");

    EXPECT_TRUE(zel::heap::isLive(p, zel::heap::kindOf(countingFree)));
    EXPECT_FALSE(zel::heap::isLive(p, zel::heap::kindOf(otherFree)));
    // isLive must match both the pointer and the kind it was registered with.
    EXPECT_TRUE(zel::heap::isLive(&tagged, zel::heap::kindOf(otherFree)));
    EXPECT_FALSE(zel::heap::isLive(&tagged, zel::heap::kindOf(countingFree)));
    EXPECT_FALSE(zel::heap::isLive(nullptr, zel::heap::kindOf(countingFree)));
    EXPECT_EQ(zel::heap::liveCount(), startLive + 2);

    ZelRetain(p);
    ZelRelease(p);
    EXPECT_FALSE(zel::heap::isLive(p, zel::heap::kindOf(countingFree)));
    EXPECT_EQ(zel::heap::liveCount(), startLive + 1);
}

TEST_F(HeapTest, ConcurrentRetainReleaseFreesEachValueExactlyOnce)
{
    constexpr int values = 200, threads = 8, rounds = 500;
    std::vector<void *> pointers;
    for (int i = 0; i < values; ++i) {
        void *p = std::calloc(1, 16);
        ZelRegister(p, countingFree);
        // Holding this reference keeps every count at 1 or more while workers run, so no worker's
        // release frees a value.
        ZelRetain(p);  // the test's own reference
        pointers.push_back(p);
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                // Spreads threads over values, e.g. t=1, r=3 gives index 22.
                void *p = pointers[(r * 7 + t) % values];
                ZelRetain(p);
                ZelRelease(p);
            }
        });
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(freed, 0);
    for (void *p : pointers)
        ZelRelease(p);
    EXPECT_EQ(freed, values);
    EXPECT_EQ(zel::heap::liveCount(), startLive);
}

}  // namespace
