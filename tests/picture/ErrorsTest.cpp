/*
 * Tests for the error messages the picture library shows. A table of cases pins where DisplayText
 * adds a closing full stop. A second test checks the exact message each error class builds, with
 * the path or extension placed into the text unchanged.
 */
#include "picture/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DisplayCase {
    const char* message;
    const char* shown;
};

// Each DisplayCase runs as its own instance of the one test below. A failure names the case by its
// index in the list.
class DisplayText : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    EXPECT_EQ(picture::DisplayText(GetParam().message), GetParam().shown);
}

// '/' sorts just after '.', so it gets one; ')' and '-' sort before it, so they get none. A text
// already ending in '.' is left as it is, and the empty text stays empty.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayText,
                         testing::Values(DisplayCase{"ストリームからの読み込みエラー", "ストリームからの読み込みエラー."},
                                         DisplayCase{"ends in a letter", "ends in a letter."},
                                         DisplayCase{"ends in a digit 7", "ends in a digit 7."},
                                         DisplayCase{"already.", "already."},
                                         DisplayCase{"bracket)", "bracket)"},
                                         DisplayCase{"dash-", "dash-"},
                                         DisplayCase{"slash/", "slash/."},
                                         DisplayCase{"", ""}));

TEST(ErrorTexts, CarryThePathOrExtensionWhereTheTextNamesOne)
{
    // The space in the path and the non-ASCII name must come through unquoted and unescaped.
    EXPECT_STREQ(picture::FileOpenError("/tmp/a b.bmp").what(), "ファイル /tmp/a b.bmp は開けません");
    EXPECT_STREQ(picture::FileCreateError("猫.bmp").what(), "ファイル 猫.bmp を作成できません");
    EXPECT_EQ(picture::texts::UnknownExtension("JPG"), "拡張子 .JPG の画像形式は処理できません");
    EXPECT_STREQ(picture::ReadError().what(), "ストリームからの読み込みエラー");
    EXPECT_STREQ(picture::WriteError().what(), "ストリームへの書き込みエラー");
}

} // namespace
