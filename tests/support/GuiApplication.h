#pragma once

// Drawing tests measure and draw text, which needs a QGuiApplication for the whole program:
// including this header gives the test program one, on the offscreen platform unless the
// environment names another.

#include <stdlib.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "zandrel-drawing-tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

// Inline, so a program whose files all include this still gets only one.
inline const testing::Environment* const g_guiEnvironment =
    testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace testsupport
