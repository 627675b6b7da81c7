#include "platform/Application.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The program takes no command line; Qt gets only a name, which also becomes the
// window class the desktop file refers to.
int g_argc = 1;
char g_programName[] = "zandrel";
char* g_argv[] = {g_programName, nullptr};
// The desktop file's name without ".desktop": Wayland desktops find the window's icon and
// name through it.
constexpr const char* DesktopFileName = "org.zandrel.Zandrel";

// Font names the layouts use, and the installed fonts that stand in for them here.
struct FontStandIn {
    const char* name;
    const char* installed;
};
constexpr FontStandIn FontStandIns[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
};

// Without a desktop (no display named, or none that answers) Qt's platform plugin prints
// several lines about plugins and aborts the process. What Qt says while it starts is held
// back instead: if it gives up, one line says why and where to go, and the status is 1;
// if it starts, what it said is passed on.
constexpr const char* NoDesktopText =
    "zandrel: the window needs a desktop and none can be reached (DISPLAY or WAYLAND_DISPLAY); "
    "zandrel-cli does the same job without one\n";

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::mutex g_heldMutex; // the platform plugin may report from its event thread
std::vector<HeldMessage> g_heldMessages;

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(NoDesktopText, stderr);
        std::_Exit(1);
    }
    const std::lock_guard lock(g_heldMutex);
    g_heldMessages.push_back({type, context.category ? context.category : "", text});
}

std::unique_ptr<QApplication> startQt()
{
    struct HoldingMessages {
        QtMessageHandler previous = qInstallMessageHandler(holdStartMessage);
        ~HoldingMessages() { qInstallMessageHandler(previous); }
    };
    auto qt = [] {
        const HoldingMessages holding;
        return std::make_unique<QApplication>(g_argc, g_argv);
    }();
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(g_heldMutex);
        held.swap(g_heldMessages);
    }
    for (const HeldMessage& message : held)
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.c_str()),
                          message.text);
    return qt;
}

} // namespace

struct TApplication::Impl {
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<QTranslator> translator;
};

void TApplication::startToolkit()
{
    m_impl.reset(new Impl);
    m_impl->qt = startQt();
    QGuiApplication::setDesktopFileName(QString::fromUtf8(DesktopFileName));

    // The interface is Japanese whatever the desktop's language: Qt's own texts in the
    // file dialogs and message boxes too.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto translator = std::make_unique<QTranslator>();
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_ja"), translations)) {
        QCoreApplication::installTranslator(translator.get());
        m_impl->translator = std::move(translator);
    } else {
        std::fprintf(stderr, "zandrel: Qt's Japanese texts (qtbase_ja) are not in %s; dialogs show Qt's defaults\n",
                     translations.toLocal8Bit().constData());
    }

    // fontconfig does not know these names, and would fall back to a Latin font.
    for (const FontStandIn& standIn : FontStandIns)
        QFont::insertSubstitution(QString::fromUtf8(standIn.name), QString::fromUtf8(standIn.installed));

    // The program's own icon, when the executable carries one.
    const QString iconResource = QStringLiteral(":/MAINICON");
    if (QFile::exists(iconResource))
        QApplication::setWindowIcon(QIcon(iconResource));
}

void TApplication::runMessageLoop()
{
    QApplication::exec();
}

void TApplication::stopToolkit()
{
    if (m_impl && m_impl->translator)
        QCoreApplication::removeTranslator(m_impl->translator.get());
    m_impl.reset();
}

void TApplication::ImplDeleter::operator()(Impl* impl) const
{
    delete impl;
}

} // namespace platform
