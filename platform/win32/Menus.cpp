#include "platform/Menus.h"

#include "Native.h"
#include "Text.h"

#include "platform/Application.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace platform {

namespace {

// Every item's command id, for the form's WM_COMMAND. Ids start above the dialog
// manager's own (IDOK, IDCANCEL, ...), which a menu must not send.
std::map<UINT, TMenuItem*>& itemsByCommand()
{
    static std::map<UINT, TMenuItem*> items;
    return items;
}

UINT newCommand()
{
    static UINT next = 1000;
    if (next == 0xFFFF)
        throw std::length_error("no menu command ids are left");
    return next++;
}

// An entry of `menu` by its command id: the item itself, or a submenu's entry.
void setEntry(HMENU menu, UINT command, const MENUITEMINFOW& change)
{
    SetMenuItemInfoW(menu, command, FALSE, &change);
}

void appendEntry(HMENU menu, const TMenuItem::Impl& item)
{
    MENUITEMINFOW entry{};
    entry.cbSize = sizeof entry;
    entry.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE | (item.submenu ? MIIM_SUBMENU : 0);
    entry.fType = MFT_STRING;
    entry.wID = item.command;
    entry.dwTypeData = const_cast<wchar_t*>(item.caption.c_str());
    entry.hSubMenu = item.submenu.get();
    InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &entry);
}

} // namespace

namespace win32 {

bool runMenuCommand(UINT command)
{
    const auto found = itemsByCommand().find(command);
    if (found == itemsByCommand().end())
        return false;
    found->second->Click();
    return true;
}

} // namespace win32

// --- TMenuItem ---

TMenuItem::TMenuItem(TForm* owner) : TComponent(owner), m_impl(std::make_unique<Impl>())
{
    m_impl->command = newCommand();
    itemsByCommand()[m_impl->command] = this;
}

TMenuItem::~TMenuItem()
{
    // Each menu handle is destroyed by the item that made it: the entries of the items
    // below leave this submenu first, so that destroying it takes no other item's submenu.
    for (TMenuItem* item : m_items) {
        RemoveMenu(m_impl->submenu.get(), item->m_impl->command, MF_BYCOMMAND);
        item->m_impl->container = nullptr;
        item->m_parent = nullptr;
    }
    if (m_impl->container)
        RemoveMenu(m_impl->container, m_impl->command, MF_BYCOMMAND);
    if (m_parent)
        std::erase(m_parent->m_items, this);
    itemsByCommand().erase(m_impl->command);
}

void TMenuItem::setCaption(std::string_view caption)
{
    m_impl->caption = win32::literalCaption(win32::toWide(caption));
    if (m_impl->container) {
        MENUITEMINFOW change{};
        change.cbSize = sizeof change;
        change.fMask = MIIM_STRING;
        change.dwTypeData = m_impl->caption.data();
        setEntry(m_impl->container, m_impl->command, change);
    }
}

std::string TMenuItem::Caption() const
{
    std::wstring shown = m_impl->caption;
    for (std::size_t at = shown.find(L"&&"); at != std::wstring::npos; at = shown.find(L"&&", at + 1))
        shown.erase(at, 1);
    return win32::toUtf8(shown);
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!m_impl->submenu) {
        m_impl->submenu.reset(CreatePopupMenu());
        if (!m_impl->submenu)
            throw std::runtime_error("the menu could not be created");
        if (m_impl->container) {
            // Already an entry: it opens the new submenu from now on.
            MENUITEMINFOW change{};
            change.cbSize = sizeof change;
            change.fMask = MIIM_SUBMENU;
            change.hSubMenu = m_impl->submenu.get();
            setEntry(m_impl->container, m_impl->command, change);
        }
    }
    appendEntry(m_impl->submenu.get(), *item->m_impl);
    item->m_impl->container = m_impl->submenu.get();
    item->m_parent = this;
    m_items.push_back(item);
}

void TMenuItem::Click()
{
    if (m_impl->submenu)
        return;
    CallHandler([this] {
        if (m_onClick)
            m_onClick(this);
    });
}

// --- TMainMenu ---

TMainMenu::TMainMenu(TForm* owner) : TComponent(owner), m_impl(std::make_unique<Impl>())
{
    if (!m_impl->bar)
        throw std::runtime_error("the menu could not be created");
}

TMainMenu::~TMainMenu()
{
    // The items may be gone already; their entries leave the bar by position, so that
    // destroying it takes no item's submenu with it.
    HMENU bar = m_impl->bar.get();
    while (GetMenuItemCount(bar) > 0)
        RemoveMenu(bar, 0, MF_BYPOSITION);
    // A window destroys the menu it shows: this one leaves it first.
    if (m_impl->attachedTo && GetMenu(m_impl->attachedTo) == bar)
        SetMenu(m_impl->attachedTo, nullptr);
}

void TMainMenu::Add(TMenuItem* item)
{
    appendEntry(m_impl->bar.get(), item->impl());
    item->impl().container = m_impl->bar.get();
    m_items.push_back(item);
    if (m_impl->attachedTo)
        DrawMenuBar(m_impl->attachedTo);
}

} // namespace platform
