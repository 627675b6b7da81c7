#include "platform/Dialogs.h"

#include "Native.h"
#include "Text.h"

#include "platform/Application.h"
#include "platform/MessageBoxes.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// "description|pattern|description|pattern" as the common dialogs take it: each part
// ended by a zero, the list by another.
std::wstring filterList(std::string_view filter)
{
    if (filter.empty())
        return {};
    std::wstring list = win32::toWide(filter);
    // A trailing "|" ends the list as the last pair's end would.
    if (list.back() == L'|')
        list.pop_back();
    for (wchar_t& c : list)
        if (c == L'|')
            c = L'\0';
    list.append(2, L'\0');
    return list;
}

HWND ownerWindow(const TComponent* owner)
{
    if (const auto* form = dynamic_cast<const TForm*>(owner))
        return win32::window(*form);
    TForm* main = Application->MainForm();
    return main ? win32::window(*main) : nullptr;
}

// Long paths fit: the dialogs return whatever the file system allows.
constexpr DWORD FileNameCapacity = 32768;

// A message box is centred on the screen, not on its owner: it is moved the moment it is
// first activated, before it shows.
thread_local HHOOK t_centreHook = nullptr;

LRESULT CALLBACK centreOnActivation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        RECT frame{};
        GetWindowRect(box, &frame);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& screen = monitor.rcMonitor;
        const int x = screen.left + (screen.right - screen.left - (frame.right - frame.left)) / 2;
        const int y = screen.top + (screen.bottom - screen.top - (frame.bottom - frame.top)) / 2;
        SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        const HHOOK hook = t_centreHook;
        t_centreHook = nullptr;
        UnhookWindowsHookEx(hook);
        return 0;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

// --- TOpenDialog, TSaveDialog ---

bool TOpenDialog::executeSystemDialog()
{
    const std::wstring filters = filterList(m_filter);
    std::wstring name = win32::toWide(m_fileName);
    if (name.size() >= FileNameCapacity)
        name.clear();
    name.resize(FileNameCapacity, L'\0');

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = ownerWindow(Owner());
    dialog.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = FileNameCapacity;
    // The desktop's defaults: no read-only box, resizable, a typed name taken whether it
    // exists or not, and no question before replacing a file.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    const BOOL chosen = m_kind == Kind::Open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    if (!chosen) {
        if (const DWORD error = CommDlgExtendedError())
            throw std::runtime_error("the file dialog failed (" + std::to_string(error) + ")");
        return false;
    }
    name.resize(name.find(L'\0'));
    m_fileName = win32::toUtf8(name);
    return true;
}

// --- message boxes ---

void detail::showSystemMessageBox(std::string_view text, const std::string& title, MessageKind kind)
{
    TForm* main = Application->MainForm();
    const HWND owner = main && main->Visible() ? win32::window(*main) : nullptr;
    t_centreHook = SetWindowsHookExW(WH_CBT, centreOnActivation, nullptr, GetCurrentThreadId());
    const UINT style = MB_OK | (kind == MessageKind::Error ? MB_ICONERROR : 0) | (owner ? 0 : MB_TASKMODAL);
    const int shown = MessageBoxW(owner, win32::toWide(text).c_str(), win32::toWide(title).c_str(), style);
    if (t_centreHook) {
        UnhookWindowsHookEx(t_centreHook);
        t_centreHook = nullptr;
    }
    if (shown == 0)
        std::fprintf(stderr, "%s: %.*s\n", title.c_str(), static_cast<int>(text.size()), text.data());
}

} // namespace platform
