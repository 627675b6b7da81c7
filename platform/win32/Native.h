#pragma once

// The Win32 objects behind the interface's classes, for the rest of the Win32 backend and
// its tests. Above platform/ each class's Impl stays an incomplete type.
//
// As on the desktop this layout was made for, only the button is a window of its own; the
// bevels, labels and the picture view are drawn by their form, in creation order, so that
// a later one draws over an earlier one and a bevel's inside shows what lies below it.
//
// The interface's places and sizes are the design's pixels, at 96 dpi. On a denser screen
// the backend places everything at the window's dpi / 96 times them, each edge rounded to
// the nearest device pixel (half away from zero), so that edges that meet in the design
// still meet; the font's height scales alike, and a picture shows each of its pixels over
// the device pixels its scaled edges enclose.

#include "Handles.h"

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct TControl::Impl {
    // Paints a drawn control in its own coordinates (0,0 is its top-left corner); the DC
    // is clipped to the control and to `clip`, which is in the same coordinates.
    using Painter = std::function<void(HDC dc, const RECT& clip)>;

    TForm* form = nullptr;
    win32::OwnedWindow window; // a child of the form's window; null for a drawn control
    Painter paint;      // drawn controls only
    RECT designed{};    // in the design's pixels
    RECT bounds{};      // in the form's client coordinates, device pixels
    std::string text;   // a drawn control's caption
    std::function<void()> onClick; // what a click on its window does, for a control that has one
};

struct TForm::Impl {
    win32::OwnedWindow window;
    UINT dpi = 96; // the window's; it changes with the screen it is on
    SIZE designedSize{}; // the window's outer size around the designed client area, at dpi
    win32::OwnedFont font;
    std::function<void(const std::string& fileName)> onDrop;
    std::function<void()> onResize;
    std::function<void()> onDpiChange;
};

struct TMenuItem::Impl {
    UINT command = 0;        // the id its WM_COMMAND carries, unique in the process
    std::wstring caption;    // as the menu shows it ("&" doubled)
    HMENU container = nullptr; // the menu it is an entry of
    win32::OwnedMenu submenu;       // once the item has items of its own
};

struct TMainMenu::Impl {
    win32::OwnedMenu bar{CreateMenu()};
    HWND attachedTo = nullptr; // the window showing it
};

} // namespace platform

namespace platform::win32 {

HINSTANCE instance();
inline HWND window(const TForm& form) { return form.impl().window.get(); }
inline HWND window(const TControl& control) { return control.impl().window.get(); }
inline HFONT font(const TForm& form) { return form.impl().font.get(); }
inline HMENU menuBar(const TMainMenu& menu) { return menu.impl().bar.get(); }
inline HMENU submenu(const TMenuItem& item) { return item.impl().submenu.get(); }
inline UINT commandId(const TMenuItem& item) { return item.impl().command; }
inline UINT dpi(const TForm& form) { return form.impl().dpi; }

// A length or coordinate of the design at `dpi`, and back.
inline int scaled(int designed, UINT dpi) { return MulDiv(designed, int(dpi), 96); }
inline int unscaled(int device, UINT dpi) { return MulDiv(device, 96, int(dpi)); }

// The form's controls from the bottom up: the drawn ones in creation order, then the
// windows in their z-order.
std::vector<const TControl*> stackingOrder(const TForm& form);

// Paints `area` of the form's client area into `dc` (in client coordinates): the
// background, then every drawn control. Windows of their own paint themselves.
void paintClient(const TForm& form, HDC dc, const RECT& area);

// Runs the menu item with this command id, if one exists; false when none does.
bool runMenuCommand(UINT command);

// Puts the control at `device` (client coordinates, device pixels), its design unchanged.
void place(TControl& control, const RECT& device);
// Makes the control cover the client area.
void fillClient(TControl& control);
// Makes the form's font at its dpi and hands it to its windowed controls.
void applyFont(TForm& form);
// The layout and font at the form's dpi, after it changed.
void rescale(TForm& form);

// The text as a Win32 menu or control caption shows it literally: "&" would underline.
std::wstring literalCaption(std::wstring text);

} // namespace platform::win32
