/*
 * Win32 side of the window probes. Pending messages are drained with PeekMessage, menu text is
 * read back to find shortcuts, and the client area is grabbed by sending WM_PRINTCLIENT into a
 * top-down 32-bit DIB section. Drops are built as a shell-style DROPFILES block sent with
 * WM_DROPFILES. Deferred work goes through a zero-delay thread timer, whose callback is held in
 * one global until the timer fires.
 */
#include "platform/WindowProbe.h"

#include "platform/win32/Native.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

namespace testsupport::window {

namespace win32 = platform::win32;

void processEvents()
{
    MSG message;
    // Only messages already queued are handled, plus any posted while they are dispatched. The
    // loop returns as soon as the queue is empty and never waits.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::vector<const platform::TControl*> stackedBottomToTop(const platform::TForm& form)
{
    return win32::stackingOrder(form);
}

bool hasShortcut(const platform::TMenuItem& item)
{
    // What the menu shows: an access key is a single "&", a shortcut follows a tab.
    wchar_t text[512] = {};
    GetMenuStringW(item.impl().container, win32::commandId(item), text, 512, MF_BYCOMMAND);
    const std::wstring shown(text);
    if (shown.find(L'\t') != std::wstring::npos)
        return true;
    // After each "&" the search resumes two characters on, so a doubled "&&" is skipped. For
    // example, "保存&&終了" finds "&" at index 2, sees "&" next, searches on from 4, finds nothing and
    // returns false. "A&B", or a lone "&" at the end, returns true.
    for (std::size_t at = shown.find(L'&'); at != std::wstring::npos; at = shown.find(L'&', at + 2))
        if (at + 1 >= shown.size() || shown[at + 1] != L'&')
            return true;
    return false;
}

void resizeOuterBy(platform::TForm& form, int dw, int dh)
{
    RECT outer{};
    GetWindowRect(win32::window(form), &outer);
    // Only the size changes: the outer width and height grow by dw and dh, while position, z order
    // and activation stay as they are.
    SetWindowPos(win32::window(form), nullptr, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    processEvents();
}

// The client area painted into a bitmap of our own, as the window prints itself.
Grab grabClient(const platform::TForm& form)
{
    RECT client{};
    GetClientRect(win32::window(form), &client);
    // The grab takes its width and height from the client rectangle, whose left and top are always
    // 0.
    Grab grab{client.right, client.bottom, {}};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = grab.width;
    // A negative height makes the DIB top-down, so row 0 in memory is the top row, matching the
    // row-major order of Grab.
    info.bmiHeader.biHeight = -grab.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const win32::OwnedBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const win32::OwnedDc dc(CreateCompatibleDC(nullptr));
    // If the bitmap or DC cannot be created, an empty Grab is returned.
    if (!bitmap || !dc)
        return {};
    {
        // The bitmap stays selected into the DC only for this scope, which covers the print and
        // the flush.
        const win32::Selected selected(dc.get(), bitmap.get());
        SendMessageW(win32::window(form), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
        // GdiFlush makes GDI finish drawing into the section bits before they are copied.
        GdiFlush();
    }
    grab.pixels.resize(static_cast<std::size_t>(grab.width) * grab.height);
    std::memcpy(grab.pixels.data(), bits, grab.pixels.size() * 4);
    for (std::uint32_t& pixel : grab.pixels)
        pixel &= 0xFFFFFFu;
    return grab;
}

std::uint32_t backgroundColour(const platform::TForm&)
{
    // The form is ignored; the button-face system colour is taken. Its COLORREF 0x00BBGGRR is
    // reordered into 0xRRGGBB.
    const COLORREF colour = GetSysColor(COLOR_BTNFACE);
    return std::uint32_t(GetRValue(colour)) << 16 | std::uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
}

// A drop as the shell makes it: a DROPFILES header, then the names, each ended by a zero,
// and one more zero. Windows carries no drop without files to a window.
bool drop(platform::TForm& form, const std::vector<std::string>& files, const std::string&)
{
    // The text argument is not used. Each name is converted from UTF-8 and followed by a zero, and
    // one more zero ends the list.
    std::wstring names;
    for (const std::string& file : files) {
        // The first call only measures the length in wide characters; the second call writes them.
        const int count = MultiByteToWideChar(CP_UTF8, 0, file.data(), int(file.size()), nullptr, 0);
        std::wstring wide(std::size_t(count), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, file.data(), int(file.size()), wide.data(), count);
        names += wide;
        names += L'\0';
    }
    names += L'\0';
    const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    // GHND gives moveable, zero-filled memory.
    HGLOBAL memory = GlobalAlloc(GHND, size);
    if (!memory)
        return false;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the offset from the header to the names, which start right after it. fWide marks
    // the names as UTF-16.
    header->pFiles = sizeof(DROPFILES);
    header->pt = POINT{300, 300};
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    // The window takes the drop and lets it go (DragFinish).
    SendMessageW(win32::window(form), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    // The result is true once the message has been sent, whatever the window did with it.
    return true;
}

namespace {
// The callback waiting for runSoon is held here; the pointer is null when nothing is pending.
std::function<void()>* g_soon = nullptr;

void CALLBACK runSoon(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The timer is killed first so it fires only once. The holder is freed before act runs, so act
    // may call soonInLoop again.
    KillTimer(nullptr, timer);
    std::function<void()> act = std::move(*g_soon);
    delete g_soon;
    g_soon = nullptr;
    act();
}
} // namespace

void soonInLoop(std::function<void()> act)
{
    g_soon = new std::function<void()>(std::move(act));
    // This is a thread timer with no window and a zero interval. runSoon runs only when a message
    // loop dispatches WM_TIMER, such as processEvents or a modal loop.
    SetTimer(nullptr, 0, 0, runSoon);
}

} // namespace testsupport::window
