/*
 * Keeps a stack of scripted users through one global pointer: each new one becomes active and
 * gives the role back to its predecessor when destroyed, so they must end in reverse order of
 * creation. Queued answers are taken first in, first out.
 */
#include "ScriptedUser.h"

#include <stdexcept>

namespace platform {

namespace {
ScriptedUser* g_active = nullptr;
}

ScriptedUser::ScriptedUser() : m_previous(g_active)
{
    g_active = this;
}

ScriptedUser::~ScriptedUser()
{
    g_active = m_previous;
}

ScriptedUser* ScriptedUser::active()
{
    return g_active;
}

void ScriptedUser::answerFileName(std::string fileName)
{
    m_answers.emplace_back(std::move(fileName));
}

void ScriptedUser::answerCancel()
{
    m_answers.emplace_back(std::nullopt);
}

void ScriptedUser::forgetShown()
{
    m_messages.clear();
    m_dialogs.clear();
}

std::optional<std::string> ScriptedUser::takeAnswer(const ShownDialog& shown)
{
    // Recorded before the check, so a dialog that throws for want of an answer still shows in
    // dialogs().
    m_dialogs.push_back(shown);
    if (m_answers.empty())
        throw std::logic_error("a file dialog was shown, but the script has no answer for it");
    std::optional<std::string> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

} // namespace platform
