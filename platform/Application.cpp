// The application object's form bookkeeping and its run, the same on every backend: the
// backend starts and stops its toolkit and runs its message loop.

#include "Application.h"

#include <cstdlib>
#include <utility>

namespace platform {

namespace {

TApplication g_application;

void shutDownApplication()
{
    g_application.Shutdown();
}

} // namespace

TApplication* const Application = &g_application;

TApplication::TApplication() = default;

TApplication::~TApplication()
{
    Shutdown();
}

void TApplication::shutDownAtExit()
{
    // A toolkit or windows still alive when static objects are destroyed would take the
    // toolkit's own statics down with them, in the wrong order, or outlive what they draw
    // with; exit handlers run the other way round from their registration, so this one,
    // registered once the start is done, runs before the statics the start created.
    static const bool registered = std::atexit(shutDownApplication) == 0;
    (void)registered;
}

void TApplication::Initialize()
{
    if (m_impl)
        return;
    startToolkit();
    shutDownAtExit();
}

TForm* TApplication::MainForm() const
{
    return m_forms.empty() ? nullptr : m_forms.front().form.get();
}

void TApplication::adoptForm(std::unique_ptr<TForm> form, std::function<void()> forget)
{
    m_forms.push_back({std::move(form), std::move(forget)});
}

void TApplication::Run()
{
    Initialize();
    if (TForm* mainForm = MainForm()) {
        mainForm->Show();
        runMessageLoop();
    }
    Shutdown();
}

void TApplication::Shutdown()
{
    while (!m_forms.empty()) {
        OwnedForm last = std::move(m_forms.back());
        m_forms.pop_back();
        last.form.reset();
        if (last.forget)
            last.forget();
    }
    stopToolkit();
}

} // namespace platform
