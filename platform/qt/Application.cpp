#include "platform/Application.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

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
// if it starts, what it said is passed on. If it gives up although a display answers (a
// Wayland desktop without Qt's Wayland plugin, or a platform asked for that cannot be
// had), the missing desktop is not the reason: Qt's own words are passed on.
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

// Whether a stream socket accepts a connection; a refused or missing one is no display.
bool answers(const sockaddr* address, socklen_t length, int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A remote X server that does not answer must not hold the error back for long.
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const bool connected = ::connect(fd, address, length) == 0;
    ::close(fd);
    return connected;
}

bool unixSocketAnswers(std::string_view path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
    if (path.empty() || path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return answers(reinterpret_cast<const sockaddr*>(&address), length, AF_UNIX);
}

// WAYLAND_DISPLAY names a socket in XDG_RUNTIME_DIR, or by an absolute path.
bool waylandDisplayAnswers()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    if (name[0] == '/')
        return unixSocketAnswers(name, false);
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    return runtimeDir && *runtimeDir && unixSocketAnswers(std::string(runtimeDir) + "/" + name, false);
}

// DISPLAY is [host]:number[.screen]: no host (or "unix") is the local socket of that
// number, which X servers offer as a file and as an abstract name; a host is TCP port
// 6000 + number.
bool xDisplayAnswers()
{
    const char* value = std::getenv("DISPLAY");
    if (!value || !*value)
        return false;
    const std::string_view display = value;
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string host(display.substr(0, colon));
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos || number.size() > 5)
        return false;
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::string(number);
        return unixSocketAnswers(path, false) || unixSocketAnswers(path, true);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::stoi(std::string(number)));
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return false;
    bool connected = false;
    for (const addrinfo* at = found; at && !connected; at = at->ai_next)
        connected = answers(at->ai_addr, at->ai_addrlen, at->ai_family);
    ::freeaddrinfo(found);
    return connected;
}

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const bool wayland = waylandDisplayAnswers();
        if (!wayland && !xDisplayAnswers()) {
            std::fputs(NoDesktopText, stderr);
            std::_Exit(1);
        }
        std::vector<HeldMessage> held;
        {
            const std::lock_guard lock(g_heldMutex);
            held.swap(g_heldMessages);
        }
        held.push_back({type, context.category ? context.category : "", text});
        for (const HeldMessage& message : held) {
            const QMessageLogContext heldContext(nullptr, 0, nullptr, message.category.c_str());
            std::fprintf(stderr, "%s\n", qFormatLogMessage(message.type, heldContext, message.text).toLocal8Bit().constData());
        }
        std::fputs(wayland ? "zandrel: a Wayland desktop answers, but Qt cannot show the window on it, for the reason "
                             "above; Qt's Wayland plugin is in the Debian package qt6-wayland\n"
                           : "zandrel: an X display answers, but Qt cannot show the window on it, for the reason above\n",
                   stderr);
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
