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
    const RECT old = m_impl->bounds;
    m_impl->bounds = RECT{left, top, left + width, top + height};
    if (m_impl->window) {
        MoveWindow(m_impl->window.get(), left, top, width, height, TRUE);
    } else {
        const HWND form = win32::window(*m_impl->form);
        InvalidateRect(form, &old, FALSE);
        InvalidateRect(form, &m_impl->bounds, FALSE);
    }
}

int TControl::Left() const { return m_impl->bounds.left; }
int TControl::Top() const { return m_impl->bounds.top; }
int TControl::Width() const { return m_impl->bounds.right - m_impl->bounds.left; }
int TControl::Height() const { return m_impl->bounds.bottom - m_impl->bounds.top; }

void TControl::setAlign(TAlign align)
{
    m_align = align;
    if (m_align == TAlign::Client) {
        RECT client{};
        GetClientRect(win32::window(*m_impl->form), &client);
        setBounds(0, 0, client.right, client.bottom);
    }
}

// --- TForm ---

TForm::TForm() : TComponent(nullptr), m_impl(std::make_unique<Impl>())
{
    win32::registerFormClass();
    m_impl->onResize = [this] { alignControls(); };
    m_impl->onDrop = [this](const std::string& fileName) { dropFile(fileName); };
    m_impl->window.reset(CreateWindowExW(win32::FormExStyle, win32::FormClass, L"", win32::FormStyle, CW_USEDEFAULT,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                         win32::instance(), this));
    if (!m_impl->window)
        throw std::runtime_error("the window could not be created");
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
    return client.right;
}

int TForm::ClientHeight() const
{
    RECT client{};
    GetClientRect(m_impl->window.get(), &client);
    return client.bottom;
}

void TForm::resizeAroundClient()
{
    // The frame, the caption and the menu bar the system draws around the client area.
    RECT outer{0, 0, m_clientWidth, m_clientHeight};
    AdjustWindowRectEx(&outer, win32::FormStyle, m_menu != nullptr, win32::FormExStyle);
    SetWindowPos(m_impl->window.get(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar too narrow for its items wraps onto a second line, which AdjustWindowRectEx
    // cannot know: grow by whatever the client area still lacks.
    const int missing = m_clientHeight - ClientHeight();
    if (missing > 0) {
        const RECT now = win32::windowRect(m_impl->window.get());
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
    LOGFONTW description{};
    // Negative: the character height; positive: the whole cell, as the desktop takes it.
    description.lfHeight = font.Height;
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = SHIFTJIS_CHARSET;
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::wstring face = win32::toWide(font.Name);
    face.copy(description.lfFaceName, LF_FACESIZE - 1);
    HFONT created = CreateFontIndirectW(&description);
    if (!created)
        return;
    // The windowed controls take it at once; the drawn ones read it when they paint.
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component); control && control->impl().window)
            SendMessageW(control->impl().window.get(), WM_SETFONT, reinterpret_cast<WPARAM>(created), TRUE);
    m_impl->font.reset(created);
    InvalidateRect(m_impl->window.get(), nullptr, FALSE);
}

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
    RECT client{};
    GetClientRect(m_impl->window.get(), &client);
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component); control && control->Align() == TAlign::Client)
            control->setBounds(0, 0, client.right, client.bottom);
}

} // namespace platform
