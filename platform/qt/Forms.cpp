#include "platform/Forms.h"

#include "Native.h"

#include "platform/Application.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QPalette>
#include <QResizeEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace platform {

// --- TControl ---

TControl::TControl(TForm* owner, std::unique_ptr<Impl> impl) : TComponent(owner), m_impl(std::move(impl))
{
    // Shown with its form; a control added to a visible form shows at once.
    m_impl->widget->show();
}

TControl::~TControl() = default;

void TControl::setBounds(int left, int top, int width, int height)
{
    m_impl->widget->setGeometry(left, top, width, height);
}

int TControl::Left() const { return m_impl->widget->x(); }
int TControl::Top() const { return m_impl->widget->y(); }
int TControl::Width() const { return m_impl->widget->width(); }
int TControl::Height() const { return m_impl->widget->height(); }

void TControl::setAlign(TAlign align)
{
    m_align = align;
    if (m_align == TAlign::Client)
        m_impl->widget->setGeometry(m_impl->widget->parentWidget()->rect());
}

// --- TForm ---

namespace {

// The client area tells its form when it changes size, so that aligned controls follow.
class ClientArea : public QWidget {
public:
    explicit ClientArea(std::function<void()> onResize) : m_onResize(std::move(onResize)) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_onResize();
    }

private:
    std::function<void()> m_onResize;
};

// The first local file of a drag, as the open dialog would give its path; empty: none.
QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return QDir::toNativeSeparators(url.toLocalFile());
    return {};
}

// The form's window takes files dragged onto it, wherever over it they are dropped.
class FormWindow : public QMainWindow {
public:
    explicit FormWindow(std::function<void(const std::string&)> onDrop) : m_onDrop(std::move(onDrop))
    {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!droppedFile(event->mimeData()).isEmpty())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (!droppedFile(event->mimeData()).isEmpty())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        const QString file = droppedFile(event->mimeData());
        if (file.isEmpty())
            return;
        event->acceptProposedAction();
        m_onDrop(file.toStdString());
    }

private:
    std::function<void(const std::string&)> m_onDrop;
};

QColor systemColor(TColor color)
{
    const QPalette palette = QApplication::palette();
    switch (color) {
    case TColor::BtnFace:
        return palette.color(QPalette::Button);
    case TColor::WindowText:
        return palette.color(QPalette::WindowText);
    }
    return {};
}

} // namespace

TForm::TForm() : TComponent(nullptr), m_impl(std::make_unique<Impl>())
{
    m_impl->window = new FormWindow([this](const std::string& fileName) { dropFile(fileName); });
    m_impl->client = new ClientArea([this] { alignControls(); });
    m_impl->client->setAutoFillBackground(true);
    m_impl->window->setCentralWidget(m_impl->client);
    setColor(m_color);
}

TForm::~TForm()
{
    // The controls' widgets live in the window: they go first.
    destroyComponents();
}

void TForm::setCaption(std::string_view caption)
{
    m_impl->window->setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

std::string TForm::Caption() const
{
    return m_impl->window->windowTitle().toStdString();
}

void TForm::setPosition(int left, int top)
{
    m_impl->window->move(left, top);
}

int TForm::Left() const { return m_impl->window->x(); }
int TForm::Top() const { return m_impl->window->y(); }

int TForm::ClientWidth() const { return m_impl->client->width(); }
int TForm::ClientHeight() const { return m_impl->client->height(); }

void TForm::resizeAroundClient()
{
    int menuHeight = 0;
    if (m_menu) {
        QMenuBar* bar = qt::menuBar(*m_menu);
        menuHeight = bar->heightForWidth(m_clientWidth);
        if (menuHeight <= 0)
            menuHeight = bar->sizeHint().height();
    }
    m_impl->window->resize(m_clientWidth, m_clientHeight + menuHeight);
    // Before the window is first shown its layout has not run yet; the client area must
    // have its size already, for controls aligned to it.
    m_impl->client->resize(m_clientWidth, m_clientHeight);
    alignControls();
}

void TForm::setColor(TColor color)
{
    m_color = color;
    QPalette palette = m_impl->client->palette();
    palette.setColor(QPalette::Window, systemColor(color));
    m_impl->client->setPalette(palette);
}

void TForm::setFont(const TFont& font)
{
    m_font = font;
    QFont qfont(QString::fromStdString(font.Name));
    // Either convention ends in the same pixel size here: the fonts the layouts name
    // have no internal leading to speak of.
    if (font.Height != 0)
        qfont.setPixelSize(std::abs(font.Height));
    m_impl->client->setFont(qfont);
    QPalette palette = m_impl->client->palette();
    palette.setColor(QPalette::WindowText, systemColor(font.Color));
    m_impl->client->setPalette(palette);
}

void TForm::setMenu(TMainMenu* menu)
{
    m_menu = menu;
    if (m_menu) {
        // In the window, never moved to a desktop-wide menu bar: the client area sits
        // right below it.
        qt::menuBar(*m_menu)->setNativeMenuBar(false);
        m_impl->window->setMenuBar(qt::menuBar(*m_menu));
    }
    resizeAroundClient();
}

void TForm::Show()
{
    // The focus chain follows the tab stops' order; the first gets the focus.
    const std::vector<TControl*> stops = tabStops();
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(qt::widget(*stops[i - 1]), qt::widget(*stops[i]));
    m_impl->window->show();
    if (!stops.empty())
        qt::widget(*stops.front())->setFocus(Qt::TabFocusReason);
}

void TForm::Close()
{
    m_impl->window->close();
}

bool TForm::Visible() const
{
    return m_impl->window->isVisible();
}

void TForm::alignControls()
{
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component); control && control->Align() == TAlign::Client)
            qt::widget(*control)->setGeometry(m_impl->client->rect());
}

} // namespace platform
