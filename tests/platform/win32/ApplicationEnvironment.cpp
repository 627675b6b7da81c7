// For window test programs on Windows: the application object is started once per
// process and shut down after the last test.

#include "platform/Application.h"

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override { platform::Application->Initialize(); }
    void TearDown() override { platform::Application->Shutdown(); }
};

[[maybe_unused]] const testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
