// Starts the media layer once for the whole test program, before the first
// test: a test that puts a stand-in class in place then never has it
// replaced by the real classes that the first start registers.
#include "platform/com/com.h"

#include <gtest/gtest.h>

namespace {

class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace
