// Reads what xdotool cannot, for the end-to-end test under wine64: the text of a message
// box and where the buttons of the program's dialogs are on the screen.
//
//   zandrel-window-probe message TITLE   the text of the message box titled TITLE, then
//                                        the screen centre of its OK button ("X Y")
//   zandrel-window-probe button ID       the screen centre of the control ID in the
//                                        dialog that has one (the common dialogs' OK is 1)
//   zandrel-window-probe gone TITLE [S]  succeeds once no dialog titled TITLE shows (no
//                                        dialog at all for "any")
//   zandrel-window-probe ready TITLE     succeeds once the window titled TITLE takes input
//                                        again: enabled, in the foreground
//   zandrel-window-probe close TITLE     asks the window titled TITLE to close, as its close
//                                        box does
//   zandrel-window-probe layout TITLE    the window's dpi, its client area's size and its
//                                        button's edges in client coordinates:
//                                        "DPI WIDTH HEIGHT LEFT TOP RIGHT BOTTOM"
//
// The probe sees device pixels, as xdotool does, at any screen density.
// Each waits up to ten seconds (or S) for what it looks for; status 1 when it never came.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text)
{
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

std::wstring textOf(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

bool printCentre(HWND control)
{
    RECT box{};
    if (!control || !GetWindowRect(control, &box))
        return false;
    std::printf("%ld %ld\n", (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    return true;
}

// A visible dialog-class window: message boxes and the common dialogs are of class #32770.
HWND findDialog(const wchar_t* title, int withControl)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); window;
         window = FindWindowExW(nullptr, window, L"#32770", nullptr)) {
        if (!IsWindowVisible(window))
            continue;
        if (title && textOf(window) != title)
            continue;
        if (withControl >= 0 && !GetDlgItem(window, withControl))
            continue;
        return window;
    }
    return nullptr;
}

// The density calls of Windows 10, which the build's target version does not declare.
template <class Call>
Call user32(const char* name)
{
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

template <class Found>
bool waitFor(Found found, int seconds = 10)
{
    for (int tries = 0; tries < seconds * 20; ++tries) {
        if (found())
            return true;
        Sleep(50);
    }
    return false;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    // Per monitor, version 2: DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2.
    if (const auto set = user32<BOOL(WINAPI*)(HANDLE)>("SetProcessDpiAwarenessContext"))
        set(reinterpret_cast<HANDLE>(-4));
    const auto dpiOf = user32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const std::wstring command = argv[1];
    if (command == L"message") {
        // A message box's text is its static control 0xFFFF.
        return waitFor([&] {
                   HWND box = findDialog(argv[2], 0xFFFF);
                   if (!box)
                       return false;
                   std::printf("%s\n", utf8(textOf(GetDlgItem(box, 0xFFFF))).c_str());
                   return printCentre(GetDlgItem(box, IDOK));
               })
                   ? 0
                   : 1;
    }
    if (command == L"button") {
        const int id = int(std::wcstol(argv[2], nullptr, 0));
        return waitFor([&] {
                   HWND dialog = findDialog(nullptr, id);
                   return dialog && printCentre(GetDlgItem(dialog, id));
               })
                   ? 0
                   : 1;
    }
    if (command == L"ready") {
        return waitFor([&] {
                   HWND window = FindWindowW(L"ZandrelForm", argv[2]);
                   return window && IsWindowEnabled(window) && GetForegroundWindow() == window;
               })
                   ? 0
                   : 1;
    }
    if (command == L"close") {
        return waitFor([&] {
                   HWND window = FindWindowW(L"ZandrelForm", argv[2]);
                   return window && PostMessageW(window, WM_CLOSE, 0, 0);
               })
                   ? 0
                   : 1;
    }
    if (command == L"layout") {
        return waitFor([&] {
                   HWND window = FindWindowW(L"ZandrelForm", argv[2]);
                   HWND button = window ? FindWindowExW(window, nullptr, L"Button", nullptr) : nullptr;
                   RECT client{}, edges{};
                   if (!button || !GetClientRect(window, &client) || !GetWindowRect(button, &edges))
                       return false;
                   MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&edges), 2);
                   std::printf("%u %ld %ld %ld %ld %ld %ld\n", dpiOf ? dpiOf(window) : 96u, client.right, client.bottom,
                               edges.left, edges.top, edges.right, edges.bottom);
                   return true;
               })
                   ? 0
                   : 1;
    }
    if (command == L"gone") {
        const wchar_t* title = std::wstring(argv[2]) == L"any" ? nullptr : argv[2];
        const int seconds = argc == 4 ? int(std::wcstol(argv[3], nullptr, 10)) : 10;
        return waitFor([&] { return findDialog(title, -1) == nullptr; }, seconds) ? 0 : 1;
    }
    return 2;
}
