#pragma once

// The Qt objects behind the interface's classes, for the rest of the Qt backend and its
// tests. Above platform/ each class's Impl stays an incomplete type.

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace platform {

struct TControl::Impl {
    // Owns `widget`, whose parent is the form's client area.
    explicit Impl(QWidget* widget) : widget(widget) {}
    ~Impl() { delete widget; }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    QWidget* widget;
};

struct TForm::Impl {
    Impl() = default;
    ~Impl() { delete window; }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    QMainWindow* window = nullptr;
    QWidget* client = nullptr;
};

struct TMenuItem::Impl {
    Impl() = default;
    ~Impl()
    {
        delete submenu;
        delete action;
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    QAction* action = new QAction;
    QMenu* submenu = nullptr; // once the item has items of its own
};

struct TMainMenu::Impl {
    Impl() = default;
    ~Impl() { delete menuBar; }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    QMenuBar* menuBar = new QMenuBar;
};

} // namespace platform

namespace platform::qt {

inline QWidget* widget(const TControl& control) { return control.impl().widget; }
inline QWidget* window(const TForm& form) { return form.impl().window; }
inline QWidget* clientArea(const TForm& form) { return form.impl().client; }
inline QAction* action(const TMenuItem& item) { return item.impl().action; }
inline QMenu* submenu(const TMenuItem& item) { return item.impl().submenu; }
inline QMenuBar* menuBar(const TMainMenu& menu) { return menu.impl().menuBar; }

} // namespace platform::qt
