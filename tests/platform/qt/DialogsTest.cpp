// The file dialogs and message boxes: the scripted seam tests use, and the real Qt
// windows behind it with the defaults the program relies on.

#include "ApplicationEnvironment.h"

#include "support/Files.h"

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Halt.h"
#include "platform/ScriptedUser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::DialogKind;

// --- the scripted seam ---

TEST(ScriptedDialogs, AnswersAreTakenInOrderAndACancelLeavesTheFileNameAlone)
{
    // Creating a ScriptedUser makes it the active one, so the dialogs and messages below go to it
    // and take their answers from its queue instead of showing a window.
    platform::ScriptedUser user;
    platform::TForm form;
    platform::TOpenDialog open(&form);
    open.setFilter("ビットマップ（.bmp）|*.bmp");
    platform::TSaveDialog save(&form);
    save.setFilter(".bmp|.bmp");

    // Three answers queued up front are taken in order, one per Execute, whatever the dialog: the
    // cancel lands on the second open and the last name on the save.
    user.answerFileName("/pictures/cat.bmp");
    user.answerCancel();
    user.answerFileName("/pictures/out");
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "/pictures/cat.bmp");
    // The cancel makes Execute return false and leaves FileName at the first answer.
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), "/pictures/cat.bmp");
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), "/pictures/out");
    EXPECT_EQ(user.pendingAnswers(), 0u);

    // Each Execute is recorded, the cancelled one too, with its kind, filter and the file name it
    // held on opening: empty for the first, the first answer for the second.
    ASSERT_EQ(user.dialogs().size(), 3u);
    EXPECT_EQ(user.dialogs()[0].kind, DialogKind::Open);
    EXPECT_EQ(user.dialogs()[0].filter, "ビットマップ（.bmp）|*.bmp");
    EXPECT_EQ(user.dialogs()[0].fileName, "");
    EXPECT_EQ(user.dialogs()[1].fileName, "/pictures/cat.bmp");
    EXPECT_EQ(user.dialogs()[2].kind, DialogKind::Save);
    EXPECT_EQ(user.dialogs()[2].filter, ".bmp|.bmp");
}

TEST(ScriptedDialogs, ADialogWithoutAQueuedAnswerFailsInsteadOfBlocking)
{
    platform::ScriptedUser user;
    platform::TForm form;
    platform::TOpenDialog open(&form);
    // An empty queue throws std::logic_error rather than waiting, and the dialog is still
    // recorded.
    EXPECT_THROW(open.Execute(), std::logic_error);
    EXPECT_EQ(user.dialogs().size(), 1u);
}

TEST(ScriptedDialogs, AnInnerScriptTakesOverAndHandsBackWhenItEnds)
{
    platform::ScriptedUser outer;
    {
        platform::ScriptedUser inner;
        // Scripted users nest: the newest is active, only it records the message, and leaving its
        // scope makes the outer one active again.
        EXPECT_EQ(platform::ScriptedUser::active(), &inner);
        platform::ShowMessage("inner");
        EXPECT_EQ(inner.messages().size(), 1u);
    }
    EXPECT_EQ(platform::ScriptedUser::active(), &outer);
    EXPECT_TRUE(outer.messages().empty());
}

// --- the real windows ---

class RealDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        // With a scripted user still active, Execute would answer from its queue and no window
        // would show.
        ASSERT_EQ(platform::ScriptedUser::active(), nullptr);
        platform::Application->setTitle("Zandrel1.0.0");
        ASSERT_TRUE(m_scratch.made());
    }

    // What a dialog looked like when it showed.
    struct SeenDialog {
        bool seen = false;
        QStringList nameFilters;
        QString selectedNameFilter;
        QFileDialog::Options options;
        QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
        QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
        QString title;
        QString defaultSuffix;
        bool modal = false;
    };

    // Copies the settings while the dialog is showing, so the test can check them after Execute
    // returns.
    static SeenDialog look(QFileDialog* dialog)
    {
        return {true,
                dialog->nameFilters(),
                dialog->selectedNameFilter(),
                dialog->options(),
                dialog->acceptMode(),
                dialog->fileMode(),
                dialog->windowTitle(),
                dialog->defaultSuffix(),
                dialog->isModal()};
    }

    testsupport::ScratchFolder m_scratch{"zandrel-dialogs"};
    // Declared after m_scratch, so it is initialized from the folder the scratch object has
    // already made; swapping the two members would read an unconstructed object.
    const fs::path m_folder = m_scratch.path();
};

TEST_F(RealDialogs, TheOpenDialogIsQtsOwnInJapaneseWithTheDesktopDefaults)
{
    platform::TForm form;
    platform::TOpenDialog open(&form);
    open.setFilter("ビットマップ（.bmp）|*.bmp");
    // A name that does not exist is taken as typed.
    const std::string typed = (m_folder / "typed.ico").string();

    // Shared so the callback, copied into the polling timers, and the test body see the same
    // record; the callback runs while Execute is still blocked.
    auto seen = std::make_shared<SeenDialog>();
    testsupport::whenModalShows([seen, typed](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        *seen = look(dialog);
        dialog->selectFile(QString::fromStdString(typed));
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the name
    });
    // Execute blocks in the dialog's own loop; the polling finds the dialog there and accepts it,
    // so Execute returns true.
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), typed);

    ASSERT_TRUE(seen->seen);
    // The filter's name|pattern pair becomes Qt's name (pattern) form: ビットマップ（.bmp）|*.bmp gives
    // ビットマップ（.bmp） (*.bmp).
    EXPECT_EQ(seen->nameFilters, QStringList{QStringLiteral("ビットマップ（.bmp） (*.bmp)")});
    // Shown without its pattern.
    EXPECT_EQ(seen->selectedNameFilter.toStdString(), "ビットマップ（.bmp）");
    EXPECT_TRUE(seen->options.testFlag(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(seen->options.testFlag(QFileDialog::HideNameFilterDetails));
    EXPECT_FALSE(seen->options.testFlag(QFileDialog::ReadOnly));
    EXPECT_EQ(seen->acceptMode, QFileDialog::AcceptOpen);
    // AnyFile is what lets typed.ico, a name that does not exist, be accepted.
    EXPECT_EQ(seen->fileMode, QFileDialog::AnyFile);
    EXPECT_EQ(seen->title.toStdString(), "開く");
    EXPECT_TRUE(seen->defaultSuffix.isEmpty());
    EXPECT_TRUE(seen->modal);
}

TEST_F(RealDialogs, TheSaveDialogTakesAnExistingNameWithoutAskingAndAddsNoExtension)
{
    platform::TForm form;
    platform::TSaveDialog save(&form);
    save.setFilter(".bmp|.bmp");
    const fs::path existing = m_folder / "cat";
    std::ofstream(existing) << "old";

    auto seen = std::make_shared<SeenDialog>();
    testsupport::whenModalShows([seen, existing](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        *seen = look(dialog);
        dialog->selectFile(QString::fromStdString(existing.string()));
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the name
        // 300 ms after the accept, any modal window still up is reported and closed so Execute can
        // return; with DontConfirmOverwrite set, none should be there.
        QTimer::singleShot(300, [] {
            // An overwrite question would be the modal window now.
            while (QWidget* stray = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a second window showed: " << stray->windowTitle().toStdString();
                stray->close();
            }
        });
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), existing.string());

    ASSERT_TRUE(seen->seen);
    // Same conversion as for the open dialog: .bmp|.bmp gives .bmp (.bmp).
    EXPECT_EQ(seen->nameFilters, QStringList{QStringLiteral(".bmp (.bmp)")});
    EXPECT_TRUE(seen->options.testFlag(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(seen->acceptMode, QFileDialog::AcceptSave);
    EXPECT_TRUE(seen->defaultSuffix.isEmpty());
    EXPECT_EQ(seen->title.toStdString(), "名前を付けて保存");
}

TEST_F(RealDialogs, CancellingTheRealDialogKeepsTheFileName)
{
    platform::TForm form;
    platform::TOpenDialog open(&form);
    open.setFileName("/before/cat.bmp");
    // Rejecting makes Execute return false, and the name set before it stays as it was.
    testsupport::whenModalShows([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), "/before/cat.bmp");
}

// One message box case: a name for the test, the call that shows the box, and the icon and text
// expected.
struct BoxCase {
    const char* name;
    std::function<void()> show;
    QMessageBox::Icon icon;
    std::string text;
};

// Lets gtest print a case by its name instead of the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

class RealMessageBoxes : public testing::TestWithParam<BoxCase> {};

TEST_P(RealMessageBoxes, HaveOneOkButtonTheTitleAndSitInTheMiddleOfTheScreen)
{
    platform::Application->setTitle("Zandrel1.0.0");
    bool seen = false;
    // Capturing seen by reference holds because show() does not return until this callback has
    // clicked Ok and the box has closed.
    testsupport::whenModalShows([&seen](QWidget* modal) {
        seen = true;
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), GetParam().icon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->windowTitle().toStdString(), "Zandrel1.0.0");
        EXPECT_EQ(box->text().toStdString(), GetParam().text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // A Manhattan distance of at most 2 allows for rounding when the box or screen has an odd
        // width or height, as QRect::center() divides with integer division.
        const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
        const QPoint boxCentre = box->frameGeometry().center();
        EXPECT_LE((boxCentre - screenCentre).manhattanLength(), 2)
            << "box centre " << boxCentre.x() << "," << boxCentre.y() << ", screen centre " << screenCentre.x()
            << "," << screenCentre.y();
        box->button(QMessageBox::Ok)->click();
    });
    GetParam().show();
    EXPECT_TRUE(seen);
}

// ShowException is expected to add a full stop, so メタファイルが不正です shows as メタファイルが不正です.; the markup
// case passes only if the box shows plain text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RealMessageBoxes,
    testing::Values(BoxCase{"Custom", [] { platform::ShowMessage("readme.txtを読んでね！"); }, QMessageBox::NoIcon,
                            "readme.txtを読んでね！"},
                    BoxCase{"ErrorDisplay", [] { platform::Application->ShowException("メタファイルが不正です"); },
                            QMessageBox::Critical, "メタファイルが不正です."},
                    BoxCase{"TextThatLooksLikeMarkup", [] { platform::ShowMessage("<b>x</b>"); },
                            QMessageBox::NoIcon, "<b>x</b>"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the exit seam ---

TEST(ExitSeam, HaltGoesThroughTheReplacementAndSetExitFunctionHandsBackThePrevious)
{
    std::vector<int> statuses;
    // setExitFunction returns the replacement it displaces; an empty one means no earlier test
    // left one set.
    platform::ExitFunction previous = platform::setExitFunction([&statuses](int status) { statuses.push_back(status); });
    EXPECT_FALSE(previous) << "a replacement was left behind";
    // Halt calls the replacement with each status in turn.
    platform::Halt(1);
    platform::Halt(3);
    EXPECT_EQ(statuses, (std::vector<int>{1, 3}));
    // Setting an empty function removes the replacement for later tests and hands back this
    // lambda, which still appends when called directly.
    platform::ExitFunction mine = platform::setExitFunction({});
    ASSERT_TRUE(mine);
    mine(5);
    EXPECT_EQ(statuses.back(), 5);
}

} // namespace
