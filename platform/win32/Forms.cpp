#include "platform/Forms.h"

#include "Native.h"
#include "Text.h"

#include "platform/Application.h"
#include "platform/Menus.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace win32 {

namespace {

constexpr wchar_t FormClass[] = L"ZandrelForm";
constexpr DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;

TForm* formOf(HWND window)
{
    return reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Paints through a buffer the size of the update, so that nothing flickers while the
// background and the controls over it are drawn one after the other.
void paintBuffered(const TForm& form, HDC target, const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return;
    OwnedDc buffer(CreateCompatibleDC(target));
    OwnedBitmap pixels(CreateCompatibleBitmap(target, width, height));
    if (!buffer || !pixels) {
        paintClient(form, target, area); // no memory for a buffer: straight onto the window
        return;
    }
    {
        const Selected selected(buffer.get(), pixels.get());
        SetViewportOrgEx(buffer.get(), -area.left, -area.top, nullptr);
        paintClient(form, buffer.get(), area);
        SetViewportOrgEx(buffer.get(), 0, 0, nullptr);
        BitBlt(target, area.left, area.top, width, height, buffer.get(), 0, 0, SRCCOPY);
    }
}

// The first file of a drop, as the open dialog would give its path; empty: none.
std::string droppedFile(HDROP drop)
{
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 0)
        return {};
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    DragQueryFileW(drop, 0, name.data(), length + 1);
    name.resize(length);
    return toUtf8(name);
}

LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    TForm* form = formOf(window);
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the paint fills the background itself
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(window, &paint)) {
            paintBuffered(*form, dc, paint.rcPaint);
            EndPaint(window, &paint);
        }
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(window, &client);
        paintClient(*form, reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_DPICHANGED: {
        // Onto a screen of another density: the layout and font at the new scale, in the
        // window rectangle the system suggests for it.
        form->impl().dpi = LOWORD(wParam) ? LOWORD(wParam) : 96;
        if (form->impl().onDpiChange)
            form->impl().onDpiChange();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        form->impl().designedSize = SIZE{suggested->right - suggested->left, suggested->bottom - suggested->top};
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (form->impl().onResize)
            form->impl().onResize();
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // The designed size holds even where it is larger than the screen, as a dense
        // setting on a small screen makes it: the system would cut off the window's lower
        // part, layout and all.
        DefWindowProcW(window, message, wParam, lParam);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        const SIZE& designed = form->impl().designedSize;
        limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, designed.cx);
        limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, designed.cy);
        return 0;
    }
    case WM_SIZE:
        if (form->impl().onResize)
            form->impl().onResize();
        return 0;
    case WM_COMMAND:
        if (lParam == 0 && HIWORD(wParam) == 0) {
            runMenuCommand(LOWORD(wParam));
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
            // The control that was clicked says what a click does.
            const auto child = reinterpret_cast<HWND>(lParam);
            if (const auto* control = reinterpret_cast<const TControl*>(GetWindowLongPtrW(child, GWLP_USERDATA));
                control && control->impl().onClick)
                control->impl().onClick();
            return 0;
        }
        break;
    case WM_DROPFILES: {
        const auto drop = reinterpret_cast<HDROP>(wParam);
        const std::string file = droppedFile(drop);
        DragFinish(drop);
        if (!file.empty() && form->impl().onDrop)
            form->impl().onDrop(file);
        return 0;
    }
    case WM_CLOSE:
        // The form keeps its window until it is destroyed; closing hides it, and closing
        // the main form ends the message loop.
        ShowWindow(window, SW_HIDE);
        if (Application->MainForm() == form)
            PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerFormClass()
{
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = formProc;
        windowClass.hInstance = instance();
        // The program's own icon, when the executable carries one.
        windowClass.hIcon = LoadIconW(instance(), L"MAINICON");
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = FormClass;
        return RegisterClassExW(&windowClass);
    }();
    if (!atom)
        throw std::runtime_error("the window class could not be registered");
}

int sysColorIndex(TColor color)
{
    switch (color) {
    case TColor::BtnFace:
        return COLOR_BTNFACE;
    case TColor::WindowText:
        return COLOR_WINDOWTEXT;
    }
    return COLOR_BTNFACE;
}

// The window's dpi, through the calls of the systems that have them (Windows 10 1607 on);
// before those the whole desktop has one.
UINT dpiOf(HWND window)
{
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    const WindowDc screen(nullptr);
    const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? UINT(dpi) : 96;
}

// The frame, caption and menu bar around a client area, at the window's dpi.
void adjustForDpi(RECT& outer, bool menu, UINT dpi)
{
    using AdjustCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustWindowRectExForDpi = reinterpret_cast<AdjustCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (!adjustWindowRectExForDpi || !adjustWindowRectExForDpi(&outer, FormStyle, menu, FormExStyle, dpi))
        AdjustWindowRectEx(&outer, FormStyle, menu, FormExStyle);
}

RECT windowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

} // namespace

HINSTANCE instance()
{
    return GetModuleHandleW(nullptr);
}

std::vector<const TControl*> stackingOrder(const TForm& form)
{
    std::vector<const TControl*> drawn;
    std::vector<const TControl*> windows;
    for (const TComponent* component : form.Components())
        if (const auto* control = dynamic_cast<const TControl*>(component))
            (window(*control) ? windows : drawn).push_back(control);
    // GetWindow walks the children from the top of the z-order down.
    std::vector<const TControl*> fromTop;
    for (HWND child = GetWindow(win32::window(form), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        for (const TControl* control : windows)
            if (window(*control) == child)
                fromTop.push_back(control);
    drawn.insert(drawn.end(), fromTop.rbegin(), fromTop.rend());
    return drawn;
}

void paintClient(const TForm& form, HDC dc, const RECT& area)
{
    FillRect(dc, &area, GetSysColorBrush(sysColorIndex(form.Color())));
    for (const TComponent* component : form.Components()) {
        const auto* control = dynamic_cast<const TControl*>(component);
        if (!control || window(*control) || !control->impl().paint)
            continue;
        const RECT& bounds = control->impl().bounds;
        RECT visible;
        if (!IntersectRect(&visible, &bounds, &area))
            continue;
        const SavedDc saved(dc);
        IntersectClipRect(dc, visible.left, visible.top, visible.right, visible.bottom);
        OffsetViewportOrgEx(dc, bounds.left, bounds.top, nullptr);
        OffsetRect(&visible, -bounds.left, -bounds.top);
        control->impl().paint(dc, visible);
    }
}

void place(TControl& control, const RECT& device)
{
    TControl::Impl& impl = control.impl();
    const RECT old = impl.bounds;
    impl.bounds = device;
    if (impl.window) {
        MoveWindow(impl.window.get(), device.left, device.top, device.right - device.left, device.bottom - device.top,
                   TRUE);
    } else {
        const HWND form = window(*impl.form);
        InvalidateRect(form, &old, FALSE);
        InvalidateRect(form, &impl.bounds, FALSE);
    }
}

// The whole client area to the device pixel, whatever the design's pixels round to.
void fillClient(TControl& control)
{
    TControl::Impl& impl = control.impl();
    RECT client{};
    GetClientRect(window(*impl.form), &client);
    const UINT at = dpi(*impl.form);
    place(control, client);
    impl.designed = RECT{0, 0, unscaled(client.right, at), unscaled(client.bottom, at)};
}

std::wstring literalCaption(std::wstring text)
{
    for (std::size_t at = text.find(L'&'); at != std::wstring::npos; at = text.find(L'&', at + 2))
        text.insert(at, 1, L'&');
    return text;
}

} // namespace win32

// --- TControl ---

TControl::TControl(TForm* owner, std::unique_ptr<Impl> impl) : TComponent(owner), m_impl(std::move(impl))
{
    m_impl->form = owner;
    if (m_impl->window)
        SetWindowLongPtrW(m_impl->window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TControl::~TControl()
{
    if (!m_impl->window && m_impl->form)
        InvalidateRect(win32::window(*m_impl->form), &m_impl->bounds, FALSE);
}

void TControl::setBounds(int left, int top, int width, int height)
{
    m_impl->designed = RECT{left, top, left + width, top + height};
    const UINT dpi = win32::dpi(*m_impl->form);
    const RECT& at = m_impl->designed;
    // Edge by edge, so that controls whose edges meet in the design meet on the screen.
    const RECT device{win32::scaled(at.left, dpi), win32::scaled(at.top, dpi), win32::scaled(at.right, dpi),
                      win32::scaled(at.bottom, dpi)};
    win32::place(*this, device);
}

int TControl::Left() const { return m_impl->designed.left; }
int TControl::Top() const { return m_impl->designed.top; }
int TControl::Width() const { return m_impl->designed.right - m_impl->designed.left; }
int TControl::Height() const { return m_impl->designed.bottom - m_impl->designed.top; }

void TControl::setAlign(TAlign align)
{
    m_align = align;
    if (m_align == TAlign::Client)
        win32::fillClient(*this);
}

// --- TForm ---

TForm::TForm() : TComponent(nullptr), m_impl(std::make_unique<Impl>())
{
    win32::registerFormClass();
    m_impl->onResize = [this] { alignControls(); };
    m_impl->onDrop = [this](const std::string& fileName) { dropFile(fileName); };
    m_impl->onDpiChange = [this] { win32::rescale(*this); };
    m_impl->window.reset(CreateWindowExW(win32::FormExStyle, win32::FormClass, L"", win32::FormStyle, CW_USEDEFAULT,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                         win32::instance(), this));
    if (!m_impl->window)
        throw std::runtime_error("the window could not be created");
    m_impl->dpi = win32::dpiOf(m_impl->window.get());
    DragAcceptFiles(m_impl->window.get(), TRUE);
}

TForm::~TForm()
{
    // The controls draw on the window and the button lives in it: they go first.
    destroyComponents();
    SetWindowLongPtrW(m_impl->window.get(), GWLP_USERDATA, 0);
}

void TForm::setCaption(std::string_view caption)
{
    SetWindowTextW(m_impl->window.get(), win32::toWide(caption).c_str());
}

std::string TForm::Caption() const
{
    const int length = GetWindowTextLengthW(m_impl->window.get());
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(m_impl->window.get(), text.data(), length + 1)));
    return win32::toUtf8(text);
}

void TForm::setPosition(int left, int top)
{
    SetWindowPos(m_impl->window.get(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm::Left() const { return win32::windowRect(m_impl->window.get()).left; }
int TForm::Top() const { return win32::windowRect(m_impl->window.get()).top; }

int TForm::ClientWidth() const
{
    RECT client{};
    GetClientRect(m_impl->window.get(), &client);
    return win32::unscaled(client.right, m_impl->dpi);
}

int TForm::ClientHeight() const
{
    RECT client{};
    GetClientRect(m_impl->window.get(), &client);
    return win32::unscaled(client.bottom, m_impl->dpi);
}

void TForm::resizeAroundClient()
{
    // The frame, the caption and the menu bar the system draws around the client area.
    const int height = win32::scaled(m_clientHeight, m_impl->dpi);
    RECT outer{0, 0, win32::scaled(m_clientWidth, m_impl->dpi), height};
    win32::adjustForDpi(outer, m_menu != nullptr, m_impl->dpi);
    m_impl->designedSize = SIZE{outer.right - outer.left, outer.bottom - outer.top};
    SetWindowPos(m_impl->window.get(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar too narrow for its items wraps onto a second line, which AdjustWindowRectEx
    // cannot know: grow by whatever the client area still lacks.
    RECT client{};
    GetClientRect(m_impl->window.get(), &client);
    const int missing = height - client.bottom;
    if (missing > 0) {
        const RECT now = win32::windowRect(m_impl->window.get());
        m_impl->designedSize.cy = now.bottom - now.top + missing;
        SetWindowPos(m_impl->window.get(), nullptr, 0, 0, now.right - now.left, now.bottom - now.top + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    alignControls();
}

void TForm::setColor(TColor color)
{
    m_color = color;
    InvalidateRect(m_impl->window.get(), nullptr, FALSE);
}

void TForm::setFont(const TFont& font)
{
    m_font = font;
    win32::applyFont(*this);
}

namespace win32 {

void applyFont(TForm& form)
{
    const TFont& font = form.Font();
    TForm::Impl& impl = form.impl();
    LOGFONTW description{};
    // Negative: the character height; positive: the whole cell, as the desktop takes it.
    description.lfHeight = win32::scaled(font.Height, impl.dpi);
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = SHIFTJIS_CHARSET;
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::wstring face = toWide(font.Name);
    face.copy(description.lfFaceName, LF_FACESIZE - 1);
    HFONT created = CreateFontIndirectW(&description);
    if (!created)
        return;
    // The windowed controls take it at once; the drawn ones read it when they paint.
    for (TComponent* component : form.Components())
        if (auto* control = dynamic_cast<TControl*>(component); control && control->impl().window)
            SendMessageW(control->impl().window.get(), WM_SETFONT, reinterpret_cast<WPARAM>(created), TRUE);
    impl.font.reset(created);
    InvalidateRect(impl.window.get(), nullptr, FALSE);
}

} // namespace win32

void TForm::setMenu(TMainMenu* menu)
{
    if (m_menu)
        m_menu->impl().attachedTo = nullptr;
    m_menu = menu;
    SetMenu(m_impl->window.get(), m_menu ? win32::menuBar(*m_menu) : nullptr);
    if (m_menu)
        m_menu->impl().attachedTo = m_impl->window.get();
    resizeAroundClient();
}

void TForm::Show()
{
    // The focus moves through the tab stops in their order: the windows' z-order is the
    // dialog manager's tab order, so the first stop goes to the top of the windows.
    std::vector<TControl*> stops = tabStops();
    // Only a window of its own can be a stop for the dialog manager.
    std::erase_if(stops, [](const TControl* stop) { return !stop->impl().window; });
    HWND after = HWND_TOP;
    for (TControl* stop : stops) {
        SetWindowPos(stop->impl().window.get(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = stop->impl().window.get();
    }
    ShowWindow(m_impl->window.get(), SW_SHOW);
    UpdateWindow(m_impl->window.get());
    if (!stops.empty())
        SetFocus(stops.front()->impl().window.get());
}

void TForm::Close()
{
    SendMessageW(m_impl->window.get(), WM_CLOSE, 0, 0);
}

bool TForm::Visible() const
{
    return IsWindowVisible(m_impl->window.get()) != FALSE;
}

void TForm::alignControls()
{
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component); control && control->Align() == TAlign::Client)
            win32::fillClient(*control);
}

void win32::rescale(TForm& form)
{
    applyFont(form);
    for (TComponent* component : form.Components())
        if (auto* control = dynamic_cast<TControl*>(component); control && control->Align() != TAlign::Client)
            control->setBounds(control->Left(), control->Top(), control->Width(), control->Height());
}

} // namespace platform
