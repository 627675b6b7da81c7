/*
 * Qt side of the window probes the tests use. They let the event loop run, list a form's controls
 * in the order of the client area's children, read a menu action's shortcut, resize the outer
 * window, grab the client area as 0xRRGGBB pixels, read its palette background, send a synthetic
 * drag-enter and drop, and queue a callback on the event loop. Each one reaches the Qt objects
 * only through qt::clientArea, qt::window, qt::widget and qt::action.
 */
#include "platform/WindowProbe.h"

#include "platform/qt/Native.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace testsupport::window {

namespace qt = platform::qt;

void processEvents()
{
    QApplication::processEvents();
}

std::vector<const platform::TControl*> stackedBottomToTop(const platform::TForm& form)
{
    std::vector<const platform::TControl*> stacked;
    // The outer loop over the client area's children sets the order of the result. A component is
    // added only if its widget is a direct child of the client area, so non-controls and nested
    // widgets are left out.
    for (QObject* child : qt::clientArea(form)->children())
        for (const platform::TComponent* component : form.Components())
            if (const auto* control = dynamic_cast<const platform::TControl*>(component);
                control && qt::widget(*control) == child)
                stacked.push_back(control);
    return stacked;
}

bool hasShortcut(const platform::TMenuItem& item)
{
    return !qt::action(item)->shortcut().isEmpty();
}

void resizeOuterBy(platform::TForm& form, int dw, int dh)
{
    const QSize outer = qt::window(form)->size();
    qt::window(form)->resize(outer.width() + dw, outer.height() + dh);
    QApplication::processEvents();
}

Grab grabClient(const platform::TForm& form)
{
    // Converting to RGB32 makes each pixel 0xffRRGGBB. Masking off the top byte then gives the
    // same 0xRRGGBB form as the tests' colour constants.
    const QImage image = qt::clientArea(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Grab grab{image.width(), image.height(), {}};
    // The width is cast to size_t before the multiply, so the product is computed in size_t rather
    // than int.
    grab.pixels.reserve(static_cast<std::size_t>(image.width()) * image.height());
    // Rows are pushed from top to bottom, so pixel (x, y) ends up at index y * width + x.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            grab.pixels.push_back(image.pixel(x, y) & 0xFFFFFFu);
    return grab;
}

std::uint32_t backgroundColour(const platform::TForm& form)
{
    // The Window role of the palette, with its alpha byte dropped, is compared against grabbed
    // pixels.
    return qt::clientArea(form)->palette().color(QPalette::Window).rgb() & 0xFFFFFFu;
}

bool drop(platform::TForm& form, const std::vector<std::string>& files, const std::string& text)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(file));
    // URLs are set only when there are files, and text only when it is non-empty, so an empty
    // request carries no formats at all.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.empty())
        data.setText(QString::fromStdString(text));
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qt::window(form), &enter);
    // If the window refuses the drag-enter, no drop follows and the result is false. A true result
    // only means the drop event was sent.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qt::window(form), &dropped);
    return true;
}

void soonInLoop(std::function<void()> act)
{
    // A zero-interval single shot runs act later from the event loop, not during this call.
    QTimer::singleShot(0, std::move(act));
}

} // namespace testsupport::window
