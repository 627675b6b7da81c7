#include "platform/Application.h"

#include "MessageBoxes.h"

#include "picture/Errors.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The program takes no command line; Qt gets only a name, which also becomes the
// window class the desktop file refers to.
int g_argc = 1;
char g_programName[] = "zandrel";
char* g_argv[] = {g_programName, nullptr};

constexpr const char* UnknownErrorText = "不明なエラーが発生しました";

// Font names the layouts use, and the installed fonts that stand in for them here.
struct FontStandIn {
    const char* name;
    const char* installed;
};
constexpr FontStandIn FontStandIns[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
};

TApplication g_application;

void shutDownAtExit()
{
    g_application.Shutdown();
}

} // namespace

TApplication* const Application = &g_application;

struct TApplication::Impl {
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<QTranslator> translator;
    struct Form {
        std::unique_ptr<TForm> form;
        std::function<void()> forget;
    };
    std::vector<Form> forms; // in creation order; the first is the main form
};

TApplication::TApplication() : m_impl(std::make_unique<Impl>()) {}

TApplication::~TApplication()
{
    Shutdown();
}

void TApplication::Initialize()
{
    if (m_impl->qt)
        return;
    m_impl->qt = std::make_unique<QApplication>(g_argc, g_argv);
    // A QApplication still alive when static objects are destroyed takes Qt's own
    // statics down with it, in the wrong order; exit handlers run the other way round
    // from their registration, so this one runs before the statics the start created.
    static const bool shutDownRegistered = std::atexit(shutDownAtExit) == 0;
    (void)shutDownRegistered;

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

bool TApplication::Initialized() const
{
    return m_impl->qt != nullptr;
}

TForm* TApplication::MainForm() const
{
    return m_impl->forms.empty() ? nullptr : m_impl->forms.front().form.get();
}

void TApplication::adoptForm(std::unique_ptr<TForm> form, std::function<void()> forget)
{
    m_impl->forms.push_back({std::move(form), std::move(forget)});
}

void TApplication::Run()
{
    Initialize();
    if (TForm* mainForm = MainForm()) {
        mainForm->Show();
        QApplication::exec();
    }
    Shutdown();
}

void TApplication::Shutdown()
{
    while (!m_impl->forms.empty()) {
        Impl::Form last = std::move(m_impl->forms.back());
        m_impl->forms.pop_back();
        last.form.reset();
        if (last.forget)
            last.forget();
    }
    if (m_impl->translator) {
        QCoreApplication::removeTranslator(m_impl->translator.get());
        m_impl->translator.reset();
    }
    m_impl->qt.reset();
}

void TApplication::ShowException(std::string_view message)
{
    detail::showMessageBox(picture::DisplayText(message), MessageKind::Error);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const EAbort&) {
    } catch (const std::bad_alloc&) {
        ShowException(picture::texts::OutOfMemory);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException(UnknownErrorText);
    }
}

void Abort()
{
    throw EAbort();
}

void CallHandler(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        try {
            Application->HandleException();
        } catch (...) {
            // Even the error box failed (no memory left for it): the console is all
            // that is left, and the loop goes on.
            std::fputs("zandrel: an error occurred and could not be shown\n", stderr);
        }
    }
}

} // namespace platform
