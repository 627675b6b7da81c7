#pragma once

// Components, controls and the form: the small desktop layer the application is written
// against. The toolkit stays behind these classes: each keeps its backend's side in an
// Impl of its own, which the backend defines, so these headers name no toolkit type.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The sender every event handler receives.
class TObject {
public:
    virtual ~TObject() = default;
};

// Owns the components created with it as owner and destroys them, last created first,
// when it is destroyed. A component that is destroyed earlier leaves its owner's list.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }
    const std::vector<TComponent*>& Components() const { return m_components; }

protected:
    void destroyComponents();

private:
    TComponent* m_owner;
    std::vector<TComponent*> m_components; // in creation order
};

// The system colours the layout speaks of, taken from the running desktop's palette.
enum class TColor { BtnFace, WindowText };

// Height follows the desktop convention: negative is the character height in pixels
// (the cell without its internal leading), positive the whole cell height.
struct TFont {
    std::string Name;
    int Height = 0;
    TColor Color = TColor::WindowText;
};

enum class TAlign { None, Client };

class TForm;
class TMainMenu;

// A control on a form's client area, placed in client coordinates. Later controls lie
// above earlier ones.
class TControl : public TComponent {
public:
    ~TControl() override;

    void setBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    // Client: the control always covers the whole client area of its form.
    void setAlign(TAlign align);
    TAlign Align() const { return m_align; }

    // A control that takes the keyboard focus says so; its form chains those controls by
    // TabOrder (0 is focused first, equal orders keep their creation order).
    virtual bool TabStop() const { return false; }
    void setTabOrder(int order) { m_tabOrder = order; }
    int TabOrder() const { return m_tabOrder; }

    // The backend's side, for the backend and its tests.
    struct Impl;
    Impl& impl() const { return *m_impl; }

protected:
    TControl(TForm* owner, std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
    TAlign m_align = TAlign::None;
    int m_tabOrder = 0;
};

// A top-level window: caption, position, a client area of a given size below its menu
// bar, background colour and the font its controls inherit.
class TForm : public TComponent {
public:
    TForm();
    ~TForm() override;

    void setCaption(std::string_view caption);
    std::string Caption() const;

    // The window's outer position on the screen, as designed: no centring.
    void setPosition(int left, int top);
    int Left() const;
    int Top() const;
    // The client area, below the menu bar; the window grows around it.
    void setClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;

    void setColor(TColor color);
    TColor Color() const { return m_color; }
    void setFont(const TFont& font);
    const TFont& Font() const { return m_font; }

    void setMenu(TMainMenu* menu);
    TMainMenu* Menu() const { return m_menu; }

    void Show();
    void Close();
    bool Visible() const;

    // A file dragged from the desktop and dropped onto the window; of several, the first.
    // Errors of the handler go to the application's error display.
    void setOnDropFile(std::function<void(TObject* sender, const std::string& fileName)> onDropFile)
    {
        m_onDropFile = std::move(onDropFile);
    }

    // The backend's side, for the backend and its tests.
    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    void alignControls();
    void resizeAroundClient();
    // A file dropped onto the window, handed to the handler through the handler wrapper.
    void dropFile(const std::string& fileName);
    // The controls that take the focus, in the order it moves through them.
    std::vector<TControl*> tabStops() const;

    std::unique_ptr<Impl> m_impl;
    TColor m_color = TColor::BtnFace;
    TFont m_font;
    TMainMenu* m_menu = nullptr;
    std::function<void(TObject*, const std::string&)> m_onDropFile;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};

} // namespace platform
