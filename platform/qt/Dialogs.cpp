#include "platform/Dialogs.h"

#include "Native.h"

#include "platform/Application.h"
#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>

#include <cstdio>

namespace platform {

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "description|pattern|description|pattern" as Qt's name filters, "description (patterns)".
// The description alone is shown, as the desktop's own dialogs do.
QStringList nameFilters(std::string_view filter)
{
    QStringList parts = toQString(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << parts[i] + QStringLiteral(" (") + patterns + u')';
    }
    return filters;
}

QWidget* mainWindow()
{
    TForm* form = Application->MainForm();
    return form ? qt::window(*form) : nullptr;
}

// QMessageBox sizes itself only when shown; it is centred on the screen from there,
// before the window is mapped.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect box = frameGeometry();
            box.moveCenter(screen->geometry().center());
            move(box.topLeft());
        }
    }
};

} // namespace

// --- TOpenDialog, TSaveDialog ---

bool TOpenDialog::executeSystemDialog()
{
    QWidget* parent = nullptr;
    if (auto* form = dynamic_cast<TForm*>(Owner()))
        parent = qt::window(*form);
    QFileDialog dialog(parent);
    // Qt's own dialog, so that it speaks Japanese with the rest of the program on any
    // desktop.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails;
    if (m_kind == Kind::Save)
        options |= QFileDialog::DontConfirmOverwrite;
    dialog.setOptions(options);
    dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A typed name is taken as it is, whether the file exists or not.
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFilters(m_filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.front());
    }
    if (!m_fileName.empty())
        dialog.selectFile(toQString(m_fileName));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    m_fileName = QDir::toNativeSeparators(chosen.front()).toStdString();
    return true;
}

// --- message boxes ---

void detail::showSystemMessageBox(std::string_view text, const std::string& title, MessageKind kind)
{
    if (!qApp) {
        // Before the toolkit starts or after it has shut down there is no screen to
        // show a box on.
        std::fprintf(stderr, "%s: %.*s\n", title.c_str(), static_cast<int>(text.size()), text.data());
        return;
    }
    CentredMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                          QString::fromStdString(title), toQString(text), QMessageBox::Ok, mainWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace platform
