#include "platform/Application.h"

#include "Native.h"

#include <windows.h>
#include <commctrl.h>

namespace platform {

struct TApplication::Impl {};

void TApplication::startToolkit()
{
    m_impl.reset(new Impl);

    // The buttons in the look of the running desktop (the manifest asks for version 6).
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The interface is Japanese whatever the desktop's language: the system's own texts
    // in the common dialogs and message boxes too, where it has them.
    SetThreadUILanguage(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN));
}

void TApplication::runMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The dialog manager moves the focus with Tab and hands Enter to the button.
        TForm* form = MainForm();
        if (form && IsDialogMessageW(win32::window(*form), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::stopToolkit()
{
    // A quit message left by the main form's closing must not end a later loop at once.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    m_impl.reset();
}

void TApplication::ImplDeleter::operator()(Impl* impl) const
{
    delete impl;
}

} // namespace platform
