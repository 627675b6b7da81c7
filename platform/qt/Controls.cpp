#include "platform/Controls.h"

#include "Native.h"

#include "platform/Application.h"
#include "platform/gdi/PicturePainter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include <memory>
#include <utility>

#include <algorithm>

namespace platform {

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class BevelBox : public QWidget {
public:
    explicit BevelBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (width() < 1 || height() < 1)
            return;
        QPainter painter(this);
        const int right = width() - 1;
        const int bottom = height() - 1;
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, right, 0);
        painter.drawLine(0, 0, 0, bottom);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, bottom, right, bottom);
        painter.drawLine(right, 0, right, bottom);
    }
};

// One line of text from the top-left corner. Qt rounds the font's ascent and descent up
// separately, so a line can measure a pixel more than the character height a label is
// made for; the spare pixel is then taken from above, where the ascent has room to
// spare, instead of cutting the descenders.
class LabelText : public QLabel {
public:
    explicit LabelText(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText); // a path is text, never markup
        setWordWrap(false);
        setMargin(0);
        setIndent(0);
        placeText();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        placeText();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            placeText();
    }

private:
    void placeText()
    {
        const bool tight = height() < fontMetrics().height();
        setAlignment(Qt::AlignLeft | (tight ? Qt::AlignBottom : Qt::AlignTop));
    }
};

// A focused push button clicks on Enter, the keypad's too, as well as on Space.
class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

class PictureView : public QWidget {
public:
    PictureView(QWidget* parent, const picture::TPicture& picture) : QWidget(parent), m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        gdi::PaintPicture(painter, m_picture, event->rect());
    }

private:
    const picture::TPicture& m_picture;
};

// A control's backend side around a new widget of the form's client area.
template <class Widget, class... Args>
std::unique_ptr<TControl::Impl> newWidget(TForm* owner, Args&&... args)
{
    return std::make_unique<TControl::Impl>(new Widget(qt::clientArea(*owner), std::forward<Args>(args)...));
}

} // namespace

// --- TButton ---

TButton::TButton(TForm* owner) : TControl(owner, newWidget<PushButton>(owner))
{
    auto* button = static_cast<QPushButton*>(qt::widget(*this));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { clicked(); });
}

void TButton::setCaption(std::string_view caption)
{
    static_cast<QPushButton*>(qt::widget(*this))->setText(toQString(caption));
}

std::string TButton::Caption() const
{
    return static_cast<QPushButton*>(qt::widget(*this))->text().toStdString();
}

void TButton::Click()
{
    static_cast<QPushButton*>(qt::widget(*this))->click();
}

// --- TLabel ---

TLabel::TLabel(TForm* owner) : TControl(owner, newWidget<LabelText>(owner)) {}

void TLabel::setCaption(std::string_view caption)
{
    static_cast<QLabel*>(qt::widget(*this))->setText(toQString(caption));
    adjustBounds();
}

std::string TLabel::Caption() const
{
    return static_cast<QLabel*>(qt::widget(*this))->text().toStdString();
}

void TLabel::adjustBounds()
{
    const QString text = static_cast<QLabel*>(qt::widget(*this))->text();
    const QString measured = text.isEmpty() ? QStringLiteral(" ") : text;
    const QFontMetrics metrics(qt::widget(*this)->font());
    const int width = metrics.horizontalAdvance(measured);
    // The font's whole cell, and deeper where a glyph reaches below it, so that no pixel
    // of the text is cut.
    const int height = std::max(metrics.height(), metrics.ascent() + metrics.boundingRect(measured).bottom() + 1);
    setBounds(Left(), Top(), width, height);
}

// --- TBevel ---

TBevel::TBevel(TForm* owner) : TControl(owner, newWidget<BevelBox>(owner)) {}

// --- TImage ---

TImage::TImage(TForm* owner) : TControl(owner, newWidget<PictureView>(owner, m_picture))
{
    QWidget* view = qt::widget(*this);
    m_picture.setOnChange([view] { view->update(); });
}

void TImage::Repaint()
{
    qt::widget(*this)->repaint();
}

} // namespace platform
