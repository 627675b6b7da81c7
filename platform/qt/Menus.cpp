#include "platform/Menus.h"

#include "platform/Application.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace platform {

// --- TMenuItem ---

TMenuItem::TMenuItem(TForm* owner) : TComponent(owner), m_action(new QAction)
{
    QObject::connect(m_action, &QAction::triggered, [this] {
        if (m_submenu)
            return;
        CallHandler([this] {
            if (m_onClick)
                m_onClick(this);
        });
    });
}

TMenuItem::~TMenuItem()
{
    for (TMenuItem* item : m_items)
        item->m_parent = nullptr;
    if (m_parent)
        std::erase(m_parent->m_items, this);
    delete m_submenu;
    delete m_action;
}

void TMenuItem::setCaption(std::string_view caption)
{
    m_action->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

std::string TMenuItem::Caption() const
{
    return m_action->text().toStdString();
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!m_submenu) {
        m_submenu = new QMenu;
        m_action->setMenu(m_submenu);
    }
    m_submenu->addAction(item->m_action);
    item->m_parent = this;
    m_items.push_back(item);
}

void TMenuItem::Click()
{
    m_action->trigger();
}

// --- TMainMenu ---

TMainMenu::TMainMenu(TForm* owner) : TComponent(owner), m_menuBar(new QMenuBar) {}

TMainMenu::~TMainMenu()
{
    delete m_menuBar;
}

void TMainMenu::Add(TMenuItem* item)
{
    m_menuBar->addAction(item->action());
    m_items.push_back(item);
}

} // namespace platform
