/*
 * Builds the win32 controls. A button is a real child window, subclassed so that Enter clicks it.
 * Labels, bevels and images have no window: the form draws them through a paint callback kept in
 * their Impl. Every control keeps its bounds in device pixels, and the drawn ones read their size
 * from those bounds and invalidate that rectangle on the form to repaint.
 */
#include "platform/Controls.h"

#include "Native.h"
#include "PicturePainter.h"
#include "Text.h"

#include "platform/Application.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace platform {

namespace {

// A focused push button clicks on Enter, the keypad's too, as well as on Space; the dialog
// manager, which the message loop runs for the keyboard, passes Enter on to it.
LRESULT CALLBACK buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    switch (message) {
    case WM_GETDLGCODE:
        // The button claims a key message only for Enter going down, so the dialog manager gives
        // Enter to the focused button; other keys keep the default codes.
        if (lParam) {
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
                return DLGC_WANTMESSAGE | DefSubclassProc(window, message, wParam, lParam);
        }
        break;
    case WM_KEYDOWN:
        // Enter with Ctrl, Shift or Alt held is left alone: GetKeyState is negative while a key is
        // down.
        if (wParam == VK_RETURN && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 &&
            GetKeyState(VK_MENU) >= 0) {
            // The form gets the same WM_COMMAND with BN_CLICKED that a mouse click sends, so one
            // handler serves both.
            SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
                         reinterpret_cast<LPARAM>(window));
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == L'\r')
            return 0; // already clicked on the key going down; no beep
        break;
    case WM_NCDESTROY:
        // The subclass is removed with the window's last message.
        RemoveWindowSubclass(window, buttonProc, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

std::unique_ptr<TControl::Impl> newButton(TForm* owner)
{
    auto impl = std::make_unique<TControl::Impl>();
    impl->window.reset(CreateWindowExW(0, WC_BUTTONW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                                       0, win32::window(*owner), nullptr, win32::instance(), nullptr));
    if (!impl->window)
        throw std::runtime_error("the button could not be created");
    SetWindowSubclass(impl->window.get(), buttonProc, 0, 0);
    if (HFONT font = win32::font(*owner))
        SendMessageW(impl->window.get(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return impl;
}

std::unique_ptr<TControl::Impl> newDrawn(TControl::Impl::Painter paint)
{
    auto impl = std::make_unique<TControl::Impl>();
    impl->paint = std::move(paint);
    return impl;
}

int deviceWidth(const TControl& control)
{
    return control.impl().bounds.right - control.impl().bounds.left;
}

int deviceHeight(const TControl& control)
{
    return control.impl().bounds.bottom - control.impl().bounds.top;
}

// The design's pixels that hold `device` pixels at `dpi`.
int designedToHold(int device, UINT dpi)
{
    // If unscaling rounds down so that scaling back gives fewer than `device` pixels, the loop
    // adds one design pixel at a time until they are covered.
    int designed = win32::unscaled(device, dpi);
    while (win32::scaled(designed, dpi) < device)
        ++designed;
    return designed;
}

void invalidate(const TControl& control)
{
    // FALSE: the form's paint fills its own background, so no erase is asked for.
    InvalidateRect(win32::window(*control.impl().form), &control.impl().bounds, FALSE);
}

// The form's font in a DC for measuring, and its whole cell height.
struct FontMetrics {
    // `screen` is declared before `selected`, so the DC exists when the font goes into it; the
    // members must keep this order.
    explicit FontMetrics(const TForm& form) : selected(screen.get(), win32::font(form))
    {
        GetTextMetricsW(screen.get(), &metrics);
    }
    SIZE extent(const std::wstring& text) const
    {
        SIZE size{};
        GetTextExtentPoint32W(screen.get(), text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    }

    win32::WindowDc screen{nullptr};
    win32::Selected selected;
    TEXTMETRICW metrics{};
};

} // namespace

// --- TButton ---

TButton::TButton(TForm* owner) : TControl(owner, newButton(owner))
{
    // Clicks from the form's WM_COMMAND and from Click() both go through clicked().
    impl().onClick = [this] { clicked(); };
}

void TButton::setCaption(std::string_view caption)
{
    impl().text = std::string(caption);
    // Only the window text has its ampersands doubled, so none becomes an access-key underline;
    // Caption() returns the text as given.
    SetWindowTextW(win32::window(*this), win32::literalCaption(win32::toWide(caption)).c_str());
}

std::string TButton::Caption() const
{
    return impl().text;
}

void TButton::Click()
{
    clicked();
}

// --- TLabel ---

TLabel::TLabel(TForm* owner)
    : TControl(owner, newDrawn([this](HDC dc, const RECT&) {
          const std::wstring text = win32::toWide(impl().text);
          if (text.empty())
              return;
          const win32::Selected font(dc, win32::font(*impl().form));
          TEXTMETRICW metrics{};
          GetTextMetricsW(dc, &metrics);
          // A label made lower than the font's cell gives up the spare pixels above the
          // text, where the ascent has room, rather than cut the descenders.
          const int height = deviceHeight(*this);
          // A label 13 pixels high in a 16-pixel cell gives top -3: the text starts above the box,
          // and its descenders end at the label's bottom.
          const int top = std::min(0, height - static_cast<int>(metrics.tmHeight));
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
          // DT_NOCLIP lets the raised text draw, while the form's clip to the control's bounds
          // still limits it; DT_NOPREFIX shows ampersands as they are.
          RECT box{0, top, std::max(deviceWidth(*this), 0), height};
          DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                    DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
      }))
{
}

void TLabel::setCaption(std::string_view caption)
{
    impl().text = std::string(caption);
    adjustBounds();
    invalidate(*this);
}

std::string TLabel::Caption() const
{
    return impl().text;
}

void TLabel::adjustBounds()
{
    const std::wstring text = win32::toWide(impl().text);
    const FontMetrics measure(*impl().form);
    // An empty caption is measured as one space, so the label keeps a line's height.
    const SIZE size = measure.extent(text.empty() ? L" " : text);
    const UINT dpi = win32::dpi(*impl().form);
    setBounds(Left(), Top(), designedToHold(size.cx, dpi),
              designedToHold(std::max<int>(size.cy, measure.metrics.tmHeight), dpi));
}

// --- TBevel ---

TBevel::TBevel(TForm* owner)
    : TControl(owner, newDrawn([this](HDC dc, const RECT&) {
          // The design's one-pixel line, as wide as it comes out at the window's scale.
          const int line = std::max(1, win32::scaled(1, win32::dpi(*impl().form)));
          const int width = deviceWidth(*this);
          const int height = deviceHeight(*this);
          // With no area, nothing is drawn and the edge rectangles below never turn inside out.
          if (width <= 0 || height <= 0)
              return;
          // Each edge is `line` device pixels, at least one even where scaling rounds a design
          // pixel down to zero.
          const RECT top{0, 0, width, line};
          const RECT left{0, 0, line, height};
          const RECT lower{0, height - line, width, height};
          const RECT side{width - line, 0, width, height};
          FillRect(dc, &top, GetSysColorBrush(COLOR_BTNSHADOW));
          FillRect(dc, &left, GetSysColorBrush(COLOR_BTNSHADOW));
          // The highlights are drawn after the shadows, so they cover the shadow at the top-right
          // and bottom-left corners.
          FillRect(dc, &lower, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
          FillRect(dc, &side, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
      }))
{
}

// --- TImage ---

TImage::TImage(TForm* owner)
    : TControl(owner, newDrawn([this, cache = std::make_shared<win32::PictureCache>()](HDC dc, const RECT& clip) {
          // The cache lives with the paint callback and carries over from one paint to the next.
          win32::PaintPicture(dc, Picture(), clip, *cache, win32::dpi(*impl().form));
      }))
{
    // A new picture only marks its area; the form repaints it when messages are next handled.
    m_picture.setOnChange([this] { invalidate(*this); });
}

void TImage::Repaint()
{
    invalidate(*this);
    // UpdateWindow paints the marked area at once, without waiting for the message loop.
    UpdateWindow(win32::window(*impl().form));
}

} // namespace platform
