#pragma once

// For GUI test programs: the application object is started once per process, on Qt's
// offscreen platform unless the caller chose another, and shut down after the last test.

#include <functional>

class QWidget;

namespace testsupport {

// Runs `act` on the next modal window as soon as it shows (a real dialog or message box
// inside its own event loop), so that a test can look at it and close it.
void whenModalShows(std::function<void(QWidget* modal)> act);

} // namespace testsupport
