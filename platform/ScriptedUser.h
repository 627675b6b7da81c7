#pragma once

// The seam through which tests play the user: while a ScriptedUser exists, file dialogs
// take its queued answers instead of showing themselves, and message boxes (the error
// display's too) are recorded instead of shown. Nothing blocks on a modal window.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class MessageKind { Custom, Error };

struct ShownMessage {
    std::string text;
    std::string title;
    MessageKind kind;
};

enum class DialogKind { Open, Save };

struct ShownDialog {
    DialogKind kind;
    std::string filter;
    std::string fileName; // the name the dialog started on
};

class ScriptedUser {
public:
    ScriptedUser();
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    // The next dialog is confirmed with this full path.
    void answerFileName(std::string fileName);
    // The next dialog is cancelled.
    void answerCancel();
    std::size_t pendingAnswers() const { return m_answers.size(); }

    const std::vector<ShownMessage>& messages() const { return m_messages; }
    const std::vector<ShownDialog>& dialogs() const { return m_dialogs; }
    void forgetShown();

    // --- for the dialogs and message boxes ---
    static ScriptedUser* active();
    // The queued answer (nullopt: cancel). Throws std::logic_error when nothing was
    // queued, so a test that forgot an answer fails with a message instead of hanging.
    std::optional<std::string> takeAnswer(const ShownDialog& shown);
    void record(ShownMessage message) { m_messages.push_back(std::move(message)); }

private:
    std::deque<std::optional<std::string>> m_answers;
    std::vector<ShownMessage> m_messages;
    std::vector<ShownDialog> m_dialogs;
    ScriptedUser* m_previous;
};

} // namespace platform
