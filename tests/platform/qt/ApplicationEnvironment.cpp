/*
 * Registers a global test environment that starts the application object before the first test and
 * shuts it down after the last, and lets a test act on the next modal window by polling for one
 * from the event loop.
 */
#include "ApplicationEnvironment.h"

#include "platform/Application.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // Overwrite flag 0 keeps any platform the caller already chose.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        platform::Application->Initialize();
    }
    void TearDown() override { platform::Application->Shutdown(); }
};

[[maybe_unused]] const testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

void pollForModal(std::shared_ptr<std::function<void(QWidget*)>> act, int triesLeft)
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        (*act)(modal);
        return;
    }
    if (triesLeft == 0) {
        ADD_FAILURE() << "no modal window showed";
        return;
    }
    // 500 tries of 10 ms each give roughly five seconds before failing.
    QTimer::singleShot(10, [act, triesLeft] { pollForModal(act, triesLeft - 1); });
}

} // namespace

namespace testsupport {

void whenModalShows(std::function<void(QWidget* modal)> act)
{
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(act));
    QTimer::singleShot(0, [shared] { pollForModal(shared, 500); });
}

} // namespace testsupport
