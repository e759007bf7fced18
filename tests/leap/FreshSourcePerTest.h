#pragma once
// The hand source belongs to the process and outlives its listeners. Under
// CTest every test runs in a process of its own; when a whole test program
// runs in one process, the sources a test opened are closed as it ends, so
// that every test starts as in a fresh process (no source open, none
// logging about a test service that has gone away).
#include <gtest/gtest.h>

#include "leap/ZelLeap.h"

namespace leaptest {

class CloseSourcesAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { zel::leap::closeSources(); }
};

inline const bool sourcesClosedAfterEachTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CloseSourcesAfterEachTest);
    return true;
}();

}  // namespace leaptest
