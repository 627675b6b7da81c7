// Whatever a handler throws ends on the error display, as the user would read it, and
// never leaves the click.

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/ScriptedUser.h"

#include "picture/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>

namespace {

using platform::MessageKind;

// One parameter of the suite: a name, a call that throws, and the text the error display must
// show, or nullopt when the user must see no message.
struct ThrowCase {
    const char* name;
    std::function<void()> raise;
    std::optional<std::string> shown; // nullopt: nothing is shown
};

// gtest finds this by argument-dependent lookup, so a failing instance prints as its name rather
// than as raw bytes.
void PrintTo(const ThrowCase& c, std::ostream* out) { *out << c.name; }

class ErrorDisplay : public testing::TestWithParam<ThrowCase> {
protected:
    // The title set here is the one that expectShownAsError requires on the error message.
    void SetUp() override { platform::Application->setTitle("Title of the test"); }

    platform::ScriptedUser user;
    platform::TForm form;
};

void expectShownAsError(const platform::ScriptedUser& user, const std::optional<std::string>& shown)
{
    if (!shown) {
        // The streamed text is evaluated only when the expectation fails, so front() is read only
        // when there is a message.
        EXPECT_TRUE(user.messages().empty()) << user.messages().front().text;
        return;
    }
    // ASSERT stops the check here, so front() is never read from an empty list.
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages().front().text, *shown);
    EXPECT_EQ(user.messages().front().title, "Title of the test");
    EXPECT_EQ(user.messages().front().kind, MessageKind::Error);
}

TEST_P(ErrorDisplay, AButtonHandlersExceptionIsShownAndGoesNoFurther)
{
    auto* button = new platform::TButton(&form);
    bool finished = false;
    // finished stays false only if the exception left the handler before its last line.
    button->setOnClick([&](platform::TObject*) {
        GetParam().raise();
        finished = true;
    });
    // Click must return normally: the test reaching the next line shows the exception was caught
    // inside the click.
    button->Click();
    EXPECT_FALSE(finished);
    expectShownAsError(user, GetParam().shown);
}

TEST_P(ErrorDisplay, AMenuItemHandlersExceptionIsShownTheSameWay)
{
    auto* menu = new platform::TMainMenu(&form);
    auto* item = new platform::TMenuItem(&form);
    // The item sits in a main menu before its click, as it would in a form's menu bar.
    menu->Add(item);
    item->setOnClick([&](platform::TObject*) { GetParam().raise(); });
    item->Click();
    expectShownAsError(user, GetParam().shown);
}

// The last argument names each instance after its ThrowCase, so "SilentAbort" and the others
// appear by name.
INSTANTIATE_TEST_SUITE_P(
    Throwables, ErrorDisplay,
    testing::Values(
        // A last character after "." in byte order gets a ".": letters, "/", Japanese.
        ThrowCase{"JapaneseEnding", [] { throw std::runtime_error("メタファイルが不正です"); }, "メタファイルが不正です."},
        ThrowCase{"LetterEnding", [] { throw std::runtime_error("disk full"); }, "disk full."},
        ThrowCase{"SlashEnding", [] { throw std::runtime_error("a/b/"); }, "a/b/."},
        // "." itself and the characters before it stay as they are.
        ThrowCase{"DotEnding", [] { throw std::runtime_error("done."); }, "done."},
        ThrowCase{"ParenthesisEnding", [] { throw std::runtime_error("(*o*)"); }, "(*o*)"},
        ThrowCase{"HyphenEnding", [] { throw std::runtime_error("x-"); }, "x-"},
        ThrowCase{"PictureError", [] { throw picture::ReadError(); }, "ストリームからの読み込みエラー."},
        ThrowCase{"OutOfMemory", [] { throw std::bad_alloc(); }, "メモリが不足しています."},
        ThrowCase{"NotAnException", [] { throw 42; }, "不明なエラーが発生しました."},
        ThrowCase{"SilentAbort", [] { platform::Abort(); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorDisplayOutsideHandlers, HandleExceptionShowsTheExceptionBeingHandled)
{
    platform::ScriptedUser user;
    platform::Application->setTitle("Zandrel1.0.0");
    try {
        // HandleException is called inside the catch block, so it reports the exception currently
        // being handled and appends ".".
        throw picture::InvalidGraphic("アイコンイメージが不正です");
    } catch (...) {
        platform::Application->HandleException();
    }
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages().front().text, "アイコンイメージが不正です.");
    EXPECT_EQ(user.messages().front().title, "Zandrel1.0.0");
}

TEST(Messages, ShowMessageIsOfTheCustomKindUnderTheCurrentTitle)
{
    platform::ScriptedUser user;
    platform::Application->setTitle("first");
    platform::ShowMessage("readme.txtを読んでね！");
    // Changing the title between messages shows that ShowMessage reads the title when it is
    // called: the second message carries "second".
    platform::Application->setTitle("second");
    platform::ShowMessage("ビットマップファイルを選択してください。");
    ASSERT_EQ(user.messages().size(), 2u);
    EXPECT_EQ(user.messages()[0].text, "readme.txtを読んでね！");
    EXPECT_EQ(user.messages()[0].title, "first");
    EXPECT_EQ(user.messages()[0].kind, MessageKind::Custom);
    EXPECT_EQ(user.messages()[1].title, "second");
    // Only the error display appends a ".".
    EXPECT_EQ(user.messages()[1].text, "ビットマップファイルを選択してください。");
}

} // namespace
