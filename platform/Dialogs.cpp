// The dialogs' and message boxes' front, the same on every backend: a confirmed name or a
// scripted user answers before anything is shown; only then does the backend show its own.

#include "Dialogs.h"

#include "Application.h"
#include "MessageBoxes.h"
#include "ScriptedUser.h"

#include <utility>

namespace platform {

// --- TOpenDialog, TSaveDialog ---

TOpenDialog::TOpenDialog(TForm* owner) : TOpenDialog(owner, Kind::Open) {}

TOpenDialog::TOpenDialog(TForm* owner, Kind kind) : TComponent(owner), m_kind(kind) {}

TSaveDialog::TSaveDialog(TForm* owner) : TOpenDialog(owner, Kind::Save) {}

bool TOpenDialog::Execute()
{
    if (m_confirmNext) {
        m_fileName = std::move(*m_confirmNext);
        m_confirmNext.reset();
        return true;
    }
    if (ScriptedUser* user = ScriptedUser::active()) {
        const ShownDialog shown{m_kind == Kind::Open ? DialogKind::Open : DialogKind::Save, m_filter, m_fileName};
        std::optional<std::string> answer = user->takeAnswer(shown);
        if (!answer)
            return false;
        m_fileName = std::move(*answer);
        return true;
    }
    return executeSystemDialog();
}

// --- message boxes ---

void detail::showMessageBox(std::string_view text, MessageKind kind)
{
    const std::string& title = Application->Title();
    if (ScriptedUser* user = ScriptedUser::active()) {
        user->record({std::string(text), title, kind});
        return;
    }
    showSystemMessageBox(text, title, kind);
}

void ShowMessage(std::string_view text)
{
    detail::showMessageBox(text, MessageKind::Custom);
}

} // namespace platform
