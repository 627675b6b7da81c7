/*
 * Wraps Qt actions as menu items: each item owns a QAction, creates a QMenu for it when its first
 * child is added, and a main menu puts the top items' actions on its menu bar. An item and its
 * parent point at each other, and the item's destructor clears both links.
 */
#include "platform/Menus.h"

#include "Native.h"

#include "platform/Application.h"

#include <algorithm>

namespace platform {

// --- TMenuItem ---

TMenuItem::TMenuItem(TForm* owner) : TComponent(owner), m_impl(std::make_unique<Impl>())
{
    QObject::connect(m_impl->action, &QAction::triggered, [this] {
        // An item with children only opens its submenu, so the click handler runs for leaf items
        // alone.
        if (m_impl->submenu)
            return;
        CallHandler([this] {
            if (m_onClick)
                m_onClick(this);
        });
    });
}

TMenuItem::~TMenuItem()
{
    // Children that outlive this item must not later erase themselves from its list.
    for (TMenuItem* item : m_items)
        item->m_parent = nullptr;
    if (m_parent)
        std::erase(m_parent->m_items, this);
}

void TMenuItem::setCaption(std::string_view caption)
{
    m_impl->action->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

std::string TMenuItem::Caption() const
{
    return m_impl->action->text().toStdString();
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!m_impl->submenu) {
        m_impl->submenu = new QMenu;
        m_impl->action->setMenu(m_impl->submenu);
    }
    m_impl->submenu->addAction(item->m_impl->action);
    item->m_parent = this;
    m_items.push_back(item);
}

void TMenuItem::Click()
{
    m_impl->action->trigger();
}

// --- TMainMenu ---

TMainMenu::TMainMenu(TForm* owner) : TComponent(owner), m_impl(std::make_unique<Impl>()) {}

TMainMenu::~TMainMenu() = default;

void TMainMenu::Add(TMenuItem* item)
{
    m_impl->menuBar->addAction(qt::action(*item));
    m_items.push_back(item);
}

} // namespace platform
