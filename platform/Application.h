#pragma once

#include "Forms.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The application object: its title, its forms (the first created is the main form),
// the message loop and the error display.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Starts the desktop toolkit: Japanese texts in its own dialogs, the fonts the layouts
    // name mapped to installed ones, the program's icon. Does nothing when already done.
    void Initialize();

    // Heads every message box and the error display.
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::string& Title() const { return m_title; }

    // Creates a form of class FormClass, stores it in `reference` and keeps it until the
    // application shuts down, when `reference` is reset to null.
    template <class FormClass>
    void CreateForm(FormClass*& reference)
    {
        Initialize();
        auto form = std::make_unique<FormClass>();
        reference = form.get();
        adoptForm(std::move(form), [&reference] { reference = nullptr; });
    }
    TForm* MainForm() const;

    // Shows the main form and runs the message loop until it is closed; then shuts down.
    void Run();
    // Destroys the forms (last created first), then the toolkit. Initialize may start it
    // again.
    void Shutdown();

    // The error display: a modal box with the error icon and one OK button, titled with
    // Title(), showing DisplayText(message).
    void ShowException(std::string_view message);
    // Inside a catch block: shows the exception being handled on the error display,
    // except the silent EAbort.
    void HandleException();

private:
    void adoptForm(std::unique_ptr<TForm> form, std::function<void()> forget);
    // Shutdown runs from an exit handler too, before the statics the start created are
    // destroyed; registered once, after the first start.
    void shutDownAtExit();

    // The backend's side: startToolkit makes the Impl and starts the toolkit, the loop runs
    // until the main form closes, stopToolkit ends both.
    void startToolkit();
    void runMessageLoop();
    void stopToolkit();
    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* impl) const;
    };
    std::unique_ptr<Impl, ImplDeleter> m_impl; // null while the toolkit is not started

    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> forget;
    };
    std::vector<OwnedForm> m_forms; // in creation order; the first is the main form
    std::string m_title;
};

// The one application object of the process.
extern TApplication* const Application;

// The silent abort: leaves a handler without anything being shown.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "EAbort"; }
};
[[noreturn]] void Abort();

// Every event handler runs through this wrapper: whatever the handler throws ends on
// the error display, and nothing leaves it (Qt forbids exceptions through its slots).
void CallHandler(const std::function<void()>& handler) noexcept;

} // namespace platform
