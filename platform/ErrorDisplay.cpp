// The error display and the handler wrapper, the same on every backend: the backend only
// shows the box.

#include "Application.h"
#include "MessageBoxes.h"

#include "picture/Errors.h"

#include <cstdio>
#include <new>

namespace platform {

namespace {
constexpr const char* UnknownErrorText = "不明なエラーが発生しました";
}

void TApplication::ShowException(std::string_view message)
{
    detail::showMessageBox(picture::DisplayText(message), MessageKind::Error);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const EAbort&) {
    } catch (const std::bad_alloc&) {
        ShowException(picture::texts::OutOfMemory);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException(UnknownErrorText);
    }
}

void Abort()
{
    throw EAbort();
}

void CallHandler(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        try {
            Application->HandleException();
        } catch (...) {
            // Even the error box failed (no memory left for it): the console is all
            // that is left, and the loop goes on.
            std::fputs("zandrel: an error occurred and could not be shown\n", stderr);
        }
    }
}

} // namespace platform
