#pragma once

#include "Forms.h"

#include "picture/TPicture.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

using TNotifyEvent = std::function<void(TObject* sender)>;

// A push button: the one control that takes the keyboard focus. Its click runs through
// the application's handler wrapper, so an error in the handler reaches the error display.
class TButton : public TControl {
public:
    explicit TButton(TForm* owner);

    void setCaption(std::string_view caption);
    std::string Caption() const;
    bool TabStop() const override { return true; }

    void setOnClick(TNotifyEvent onClick) { m_onClick = std::move(onClick); }
    // As if the user pressed it.
    void Click();

private:
    // What a click does, however it came: the handler, through the handler wrapper.
    void clicked();

    TNotifyEvent m_onClick;
};

// One line of text, never wrapped. A new caption resizes the label to the text, as tall as
// the font's whole cell, keeping its left and top; an empty caption measures as one space.
// The size given by setBounds holds until the caption changes.
class TLabel : public TControl {
public:
    explicit TLabel(TForm* owner);

    void setCaption(std::string_view caption);
    std::string Caption() const;

private:
    void adjustBounds();
};

// A lowered box drawn one pixel wide: shadow at the top and left, highlight at the bottom
// and right. It draws nothing else and takes no input.
class TBevel : public TControl {
public:
    explicit TBevel(TForm* owner);
};

// Shows its picture at the picture's own size from the top-left corner, clipped to the
// view; the rest shows the form's background. Every change of the picture schedules a
// repaint; Repaint() paints at once.
class TImage : public TControl {
public:
    explicit TImage(TForm* owner);
    ~TImage() override;

    picture::TPicture& Picture() { return m_picture; }
    const picture::TPicture& Picture() const { return m_picture; }
    void Repaint();

private:
    picture::TPicture m_picture;
};

} // namespace platform
