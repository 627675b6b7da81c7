#pragma once

// What the window tests ask of the backend beyond the interface: the looks and the
// desktop's side of things (events, drops, resizing), one source file per backend.

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport::window {

// Handles what the window system has queued (paints, resizes), then returns.
void processEvents();

// The form's controls from the bottom up, as the backend stacks them.
std::vector<const platform::TControl*> stackedBottomToTop(const platform::TForm& form);

// Whether the item has a keyboard shortcut or an underlined access key.
bool hasShortcut(const platform::TMenuItem& item);

// Resizes the window by its outer size, as a user dragging its edge would.
void resizeOuterBy(platform::TForm& form, int dw, int dh);

// The client area as painted, 0xRRGGBB per pixel, rows from the top.
struct Grab {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Grab grabClient(const platform::TForm& form);
// The form's background colour, 0xRRGGBB.
std::uint32_t backgroundColour(const platform::TForm& form);

// Files (and, where the desktop carries them, a text) dragged onto the window and
// dropped; false when the window refused the drag.
bool drop(platform::TForm& form, const std::vector<std::string>& files, const std::string& text = {});

// Runs `act` once the application's message loop is running.
void soonInLoop(std::function<void()> act);

} // namespace testsupport::window
