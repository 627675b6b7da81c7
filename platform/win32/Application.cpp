#include "platform/Application.h"

#include "Native.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace platform {

namespace {

TApplication g_application;

void shutDownAtExit()
{
    g_application.Shutdown();
}

} // namespace

TApplication* const Application = &g_application;

struct TApplication::Impl {
    bool started = false;
    struct Form {
        std::unique_ptr<TForm> form;
        std::function<void()> forget;
    };
    std::vector<Form> forms; // in creation order; the first is the main form
};

TApplication::TApplication() : m_impl(std::make_unique<Impl>()) {}

TApplication::~TApplication()
{
    Shutdown();
}

void TApplication::Initialize()
{
    if (m_impl->started)
        return;
    m_impl->started = true;
    // Windows still alive when static objects are destroyed would outlive what they draw;
    // exit handlers run before the statics the start created.
    static const bool shutDownRegistered = std::atexit(shutDownAtExit) == 0;
    (void)shutDownRegistered;

    // The buttons in the look of the running desktop (the manifest asks for version 6).
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The interface is Japanese whatever the desktop's language: the system's own texts
    // in the common dialogs and message boxes too, where it has them.
    SetThreadUILanguage(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN));
}

TForm* TApplication::MainForm() const
{
    return m_impl->forms.empty() ? nullptr : m_impl->forms.front().form.get();
}

void TApplication::adoptForm(std::unique_ptr<TForm> form, std::function<void()> forget)
{
    m_impl->forms.push_back({std::move(form), std::move(forget)});
}

void TApplication::Run()
{
    Initialize();
    if (TForm* mainForm = MainForm()) {
        mainForm->Show();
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
    Shutdown();
}

void TApplication::Shutdown()
{
    while (!m_impl->forms.empty()) {
        Impl::Form last = std::move(m_impl->forms.back());
        m_impl->forms.pop_back();
        last.form.reset();
        if (last.forget)
            last.forget();
    }
    // A quit message left by the main form's closing must not end a later loop at once.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    m_impl->started = false;
}

} // namespace platform
