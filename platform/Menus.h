#pragma once

#include "Controls.h"
#include "Forms.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A menu entry. An item that has items of its own opens them as a submenu and runs no
// handler; any other item runs its click handler through the application's wrapper.
// Captions are shown as given: there are no keyboard shortcuts.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TForm* owner);
    ~TMenuItem() override;

    void setCaption(std::string_view caption);
    std::string Caption() const;

    void Add(TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return m_items; }
    TMenuItem* Parent() const { return m_parent; }

    void setOnClick(TNotifyEvent onClick) { m_onClick = std::move(onClick); }
    // As if the user chose it.
    void Click();

    // The backend's side, for the backend and its tests.
    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
    TMenuItem* m_parent = nullptr;
    std::vector<TMenuItem*> m_items;
    TNotifyEvent m_onClick;
};

// The menu bar of a form (TForm::setMenu); its items are the bar's entries.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TForm* owner);
    ~TMainMenu() override;

    void Add(TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return m_items; }

    // The backend's side, for the backend and its tests.
    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
    std::vector<TMenuItem*> m_items;
};

} // namespace platform
