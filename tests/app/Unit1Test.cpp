// The main window driven as a user drives it: menu items and the button clicked, the file
// dialogs answered and the message boxes read through the scripted user.

#include "WindowFixture.h"

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace windowtest;

// --- the window as designed ---

TEST_F(Window, EveryControlHasItsDesignedPlaceAndSize)
{
    // The form is shown and pending events are run before any geometry is read, so the places
    // compared below are the ones after the show has been handled.
    form->Show();
    probe::processEvents();
    // One row per control: the name for the failure trace, the control itself and its expected
    // left, top, width and height in the form's client coordinates.
    struct Place {
        const char* name;
        const platform::TControl* control;
        int left, top, width, height;
    };
    // Bevel1 covers the whole 715 by 571 client area checked in the next test, and Image1's box at
    // (8, 80), 697 by 473, is the view the PictureView cases clip against.
    const Place places[] = {
        {"Bevel3", form->Bevel3, 8, 8, 105, 25},   {"Bevel4", form->Bevel4, 112, 8, 585, 25},
        {"Bevel1", form->Bevel1, 0, 0, 715, 571},  {"Image1", form->Image1, 8, 80, 697, 473},
        {"Label1", form->Label1, 24, 16, 76, 12},  {"Label2", form->Label2, 120, 16, 4, 12},
        {"Button2", form->Button2, 272, 40, 137, 25},
    };
    // SCOPED_TRACE puts the control's name on every failure, so a wrong value points at one of the
    // seven rows.
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        EXPECT_EQ(place.control->Left(), place.left);
        EXPECT_EQ(place.control->Top(), place.top);
        EXPECT_EQ(place.control->Width(), place.width);
        EXPECT_EQ(place.control->Height(), place.height);
    }
    // Client alignment is why Bevel1's size equals the client area here and why it alone grows
    // when the window is resized.
    EXPECT_EQ(form->Bevel1->Align(), platform::TAlign::Client);
}

TEST_F(Window, TheWindowHasItsCaptionPositionClientAreaColourAndFont)
{
    form->Show();
    probe::processEvents();
    EXPECT_EQ(form->Caption(), "Zandrel1.0.0");
    EXPECT_EQ(form->Left(), 225);
    EXPECT_EQ(form->Top(), 137);
    EXPECT_EQ(form->ClientWidth(), 715);
    EXPECT_EQ(form->ClientHeight(), 571);
    EXPECT_EQ(form->Color(), platform::TColor::BtnFace);
    EXPECT_EQ(form->Font().Name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(form->Font().Height, -12);
    EXPECT_EQ(form->Font().Color, platform::TColor::WindowText);
    EXPECT_EQ(form->Menu(), form->MainMenu1);
}

TEST_F(Window, ComponentsAreCreatedInTheDesignedOrderAndStackSo)
{
    // Creation order covers controls and non-visual components alike: dialogs, the main menu and
    // each menu item sit in this one list.
    const std::vector<platform::TComponent*> expected{
        form->Bevel3, form->Bevel4,      form->Bevel1, form->Image1, form->Label1, form->Label2,
        form->Button2, form->OpenDialog1, form->MainMenu1, form->File1, form->OpenthepictureofBMP1, form->End1,
        form->End2,    form->Help1,       form->Tutorial1, form->SaveDialog1};
    EXPECT_EQ(form->Components(), expected);

    // Stacking covers controls only, bottom first: Bevel1 lies above Bevel3 and Bevel4 but below
    // the image, the labels and the button, the same relative order as creation.
    const std::vector<const platform::TControl*> bottomToTop{form->Bevel3, form->Bevel4, form->Bevel1, form->Image1,
                                                            form->Label1, form->Label2, form->Button2};
    EXPECT_EQ(probe::stackedBottomToTop(*form), bottomToTop);
}

TEST_F(Window, TheMenuHasItsItemsCaptionsAndNoShortcuts)
{
    using Items = std::vector<platform::TMenuItem*>;
    // Each child list is compared as a whole, so a missing, extra or reordered item fails.
    EXPECT_EQ(form->MainMenu1->Items(), (Items{form->File1, form->Help1}));
    EXPECT_EQ(form->File1->Items(), (Items{form->OpenthepictureofBMP1, form->End1, form->End2}));
    EXPECT_EQ(form->Help1->Items(), (Items{form->Tutorial1}));
    struct Caption {
        platform::TMenuItem* item;
        const char* text;
    };
    // Each caption must match exactly, and no item may carry a keyboard shortcut.
    for (const Caption& caption : {Caption{form->File1, "ファイル"}, Caption{form->OpenthepictureofBMP1, ".bmp画像を開く"},
                                   Caption{form->End1, "保存するか！"}, Caption{form->End2, "終わっちゃうか！"},
                                   Caption{form->Help1, "ヘルプ"}, Caption{form->Tutorial1, "使い方"}}) {
        SCOPED_TRACE(caption.text);
        EXPECT_EQ(caption.item->Caption(), caption.text);
        EXPECT_FALSE(probe::hasShortcut(*caption.item));
    }
}

TEST_F(Window, TheControlsAndDialogsStartWithTheirDesignedTexts)
{
    EXPECT_EQ(form->Label1->Caption(), "ファイルのパス");
    // Label2 starts empty; the open and drop tests below expect it to show the chosen path
    // afterwards.
    EXPECT_EQ(form->Label2->Caption(), "");
    EXPECT_EQ(form->Button2->Caption(), "暗号化＆復号化");
    EXPECT_EQ(form->Button2->TabOrder(), 0);
    // The open dialog's filter is a description and a pattern; the save dialog's uses the same
    // text on both sides of the bar.
    EXPECT_EQ(form->OpenDialog1->Filter(), "ビットマップ（.bmp）|*.bmp");
    EXPECT_EQ(form->SaveDialog1->Filter(), ".bmp|.bmp");
    EXPECT_EQ(form->OpenDialog1->FileName(), "");
    EXPECT_EQ(form->SaveDialog1->FileName(), "");
    EXPECT_EQ(form->FilePath, "");
    // No picture is loaded before the first open.
    EXPECT_TRUE(shown().Empty());
}

TEST_F(Window, ResizingTheWindowChangesOnlyBevel1)
{
    form->Show();
    probe::processEvents();
    const std::vector<const platform::TControl*> others{form->Bevel3, form->Bevel4, form->Image1,
                                                       form->Label1, form->Label2, form->Button2};
    // Snapshots left, top, width and height of the six controls other than Bevel1, in the order of
    // `others`.
    const auto places = [&] {
        std::vector<std::array<int, 4>> now;
        for (const platform::TControl* control : others)
            now.push_back({control->Left(), control->Top(), control->Width(), control->Height()});
        return now;
    };
    const auto before = places();
    // Growing the outer frame by 200 by 100 grows the client-aligned Bevel1 from 715 by 571 to 915
    // by 671, the same amount.
    probe::resizeOuterBy(*form, 200, 100);
    EXPECT_EQ(form->Bevel1->Width(), 915);
    EXPECT_EQ(form->Bevel1->Height(), 671);
    // None of the other six controls moves or changes size.
    EXPECT_EQ(places(), before);
}

// The name labels the instance and the printout; width and height are the size of the picture
// opened.
struct ViewCase {
    const char* name;
    std::uint32_t width, height;
};

// Lets gtest print a case as its name rather than as raw bytes.
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class PictureView : public Window, public testing::WithParamInterface<ViewCase> {};

TEST_P(PictureView, ThePictureSitsInTheViewsTopLeftCornerAtItsOwnSizeClippedToTheView)
{
    // Opens a picture of the case's size, so one instance each fits inside the view, overflows it
    // in width only, or overflows it both ways.
    open(picturePath("cat.bmp", GetParam().width, GetParam().height));
    form->Show();
    probe::processEvents();
    const probe::Grab client = probe::grabClient(*form);
    // The grab must reach the view's right and bottom edges (705 and 553) for the reads below to
    // land inside it.
    ASSERT_GE(client.width, 8 + 697);
    ASSERT_GE(client.height, 80 + 473);
    // Colours come row by row, which is why colourAt indexes y * width + x with the picture's own
    // width.
    const std::vector<std::uint32_t> colours = coloursOf(shown());
    const auto colourAt = [&](std::uint32_t x, std::uint32_t y) { return colours[y * GetParam().width + x]; };
    const auto shownAt = [&](int x, int y) { return client.at(x, y); };
    const std::uint32_t background = probe::backgroundColour(*form);
    // The part of the picture that fits in the view: Smaller stays 5 by 3, Wider 731 by 20 becomes
    // 697 by 20, Larger 800 by 600 becomes 697 by 473.
    const std::uint32_t inWidth = std::min<std::uint32_t>(GetParam().width, 697);
    const std::uint32_t inHeight = std::min<std::uint32_t>(GetParam().height, 473);

    EXPECT_EQ(shownAt(8, 80), colourAt(0, 0));
    // The last pixel in view: for Larger, client point (704, 552) must show the picture's pixel
    // (696, 472), proving the clip keeps the top-left corner.
    EXPECT_EQ(shownAt(8 + inWidth - 1, 80 + inHeight - 1), colourAt(inWidth - 1, inHeight - 1));
    EXPECT_EQ(shownAt(8 + inWidth / 2, 80 + inHeight / 2), colourAt(inWidth / 2, inHeight / 2));
    // Beside and below the picture, or past the view's edge: the window's background.
    EXPECT_EQ(shownAt(8 + inWidth, 80 + inHeight / 2), background);
    // For Larger these points fall just past the view's right and bottom edges, so the background
    // shows there, not the rest of the picture.
    EXPECT_EQ(shownAt(8 + inWidth / 2, 80 + inHeight), background);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureView,
                         testing::Values(ViewCase{"Smaller", 5, 3}, ViewCase{"Wider", 731, 20},
                                         ViewCase{"Larger", 800, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the commands ---

TEST_F(Window, EncryptDecryptBeforeAnyOpenAsksForAFileAndLeavesTheViewEmpty)
{
    // Pressing with nothing opened asks for a file instead of touching the view.
    press();
    const auto message = onlyMessage();
    EXPECT_EQ(message.text, "ビットマップファイルを選択してください。");
    EXPECT_EQ(message.title, Title);
    EXPECT_EQ(message.kind, MessageKind::Custom);
    EXPECT_TRUE(shown().Empty());
}

TEST_F(Window, UsagePointsAtTheReadme)
{
    form->Tutorial1->Click();
    const auto message = onlyMessage();
    EXPECT_EQ(message.text, "readme.txtを読んでね！");
    EXPECT_EQ(message.title, Title);
    EXPECT_EQ(message.kind, MessageKind::Custom);
}

TEST_F(Window, QuitApologisesThenEndsWithStatusOne)
{
    // With the fixture's exit function in place, the exit request is recorded in m_exits rather
    // than ending the test process.
    form->End2->Click();
    ASSERT_EQ(m_exits.size(), 1u);
    EXPECT_EQ(m_exits.front().status, 1);
    // The apology had already been shown when exit was requested, so the process cannot end while
    // it is still open.
    EXPECT_EQ(m_exits.front().messagesShownBefore, 1u) << "the process ended before the message was closed";
    const auto message = onlyMessage();
    EXPECT_EQ(message.text, "たいしたソフトじゃなくてスンマソン(*o*)");
    EXPECT_EQ(message.title, Title);
    EXPECT_EQ(message.kind, MessageKind::Custom);
}

TEST_F(Window, QuitEndsTheRealProcessWithStatusOne)
{
    // The threadsafe style runs the death test in a freshly started child rather than a plain fork
    // of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty exit function removes the recording one, so the click must really end the child
    // with status 1.
    platform::setExitFunction({});
    EXPECT_EXIT(form->End2->Click(), testing::ExitedWithCode(1), "");
}

TEST_F(Window, OpenEncryptSaveReopenEncryptGivesTheFirstPictureBack)
{
    const std::string first = picturePath("cat.bmp");
    open(first);
    EXPECT_EQ(form->FilePath, first);
    EXPECT_EQ(form->Label2->Caption(), first);
    const std::vector<std::uint32_t> original = coloursOf(shown());
    // The default cat.bmp holds 15 pixels; the error test at the end reads its width as 5, so it
    // is 5 by 3.
    ASSERT_EQ(original.size(), 15u);

    press();
    // The first press must give exactly the colours the scrambler produces from the default seed.
    EXPECT_EQ(coloursOf(shown()), scrambledColours(first, scrambler::KeySeed));
    // Guards against a keystream that left every pixel unchanged, which would make the restore
    // check below pass trivially.
    EXPECT_NE(coloursOf(shown()), original);

    save(path("hidden"));
    EXPECT_EQ(onlyMessage().text, path("hidden") + ".bmpで保存されました。");

    // The saved file is reopened and pressed again; since each press restarts the keystream from
    // the same seed, the XOR cancels out.
    open(path("hidden.bmp"));
    EXPECT_EQ(form->FilePath, path("hidden.bmp"));
    press();
    EXPECT_EQ(coloursOf(shown()), original);
    // After a press the view holds a 32-bit bitmap, and the save kept that depth on disk.
    EXPECT_EQ(dynamic_cast<const picture::TBitmap&>(*shown().Graphic()).BitCount(), 32);
    EXPECT_TRUE(user.messages().empty());
}

TEST_F(Window, PressingTwiceRestoresThePictureInPlace)
{
    // 33 by 2 gives 66 pixels: two 32-word blocks and a two-word tail if drawn as one run, so
    // block and tail code both take part.
    open(picturePath("cat.bmp", 33, 2));
    const std::vector<std::uint32_t> original = coloursOf(shown());
    press();
    // The second press restarts from the seed and undoes the first, with no save or reopen in
    // between.
    press();
    EXPECT_EQ(coloursOf(shown()), original);
    EXPECT_TRUE(user.messages().empty());
}

TEST_F(Window, TheSeedComesFromTheEnvironmentWhenSet)
{
    const std::string file = picturePath("cat.bmp");
    // Set before the press, which is when the seed is read.
    testsupport::setEnvironment("ZANDREL_KEY_SEED", "0x1234");
    open(file);
    press();
    EXPECT_EQ(coloursOf(shown()), scrambledColours(file, 0x1234));
    // Differing from the default seed's result shows the variable changed the keys, not only
    // matched them by chance.
    EXPECT_NE(coloursOf(shown()), scrambledColours(file, scrambler::KeySeed));
}

TEST_F(Window, AMalformedSeedIsAnErrorAndThePictureIsUntouched)
{
    open(picturePath("cat.bmp"));
    const std::vector<std::uint32_t> original = coloursOf(shown());
    // Set after a clean open, so only the press can fail.
    testsupport::setEnvironment("ZANDREL_KEY_SEED", "banana");
    press();
    const auto message = onlyMessage();
    EXPECT_EQ(message.kind, MessageKind::Error);
    EXPECT_EQ(message.title, Title);
    EXPECT_NE(message.text.find("ZANDREL_KEY_SEED"), std::string::npos) << message.text;
    EXPECT_EQ(message.text.back(), '.');
    EXPECT_EQ(coloursOf(shown()), original);
    // Still 24 bits: the seed is rejected before the bitmap is converted, so a bad seed changes
    // neither the pixels nor their format.
    EXPECT_EQ(dynamic_cast<const picture::TBitmap&>(*shown().Graphic()).BitCount(), 24) << "converted anyway";
}

struct CancelCase {
    const char* name;
    bool save; // else open
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class CancelledDialog : public Window, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledDialog, ChangesNothingAndShowsNothing)
{
    const std::string file = picturePath("cat.bmp");
    open(file);
    // Pressing first makes the view differ from the file, so a cancel that reloaded or reverted
    // the picture would be caught.
    press();
    const std::vector<std::uint32_t> before = coloursOf(shown());
    // Queues a cancel as the answer to the next file dialog.
    user.answerCancel();
    if (GetParam().save)
        form->End1->Click();
    else
        form->OpenthepictureofBMP1->Click();
    EXPECT_TRUE(user.messages().empty());
    EXPECT_EQ(form->FilePath, file);
    EXPECT_EQ(form->Label2->Caption(), file);
    EXPECT_EQ(coloursOf(shown()), before);
    // Only the source file exists: a cancelled save wrote nothing.
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"cat.bmp"});
    // The queued cancel was used, so the dialog really was shown.
    EXPECT_EQ(user.pendingAnswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, CancelledDialog, testing::Values(CancelCase{"Open", false}, CancelCase{"Save", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadOpenCase {
    const char* name;
    const char* fileName;
    std::vector<std::byte> bytes; // empty: no file at all
    // The expected message; its "%s" is replaced with the full path before comparing.
    std::string error;                // "%s" stands for the path
};

void PrintTo(const BadOpenCase& c, std::ostream* out) { *out << c.name; }

class FailedOpen : public Window, public testing::WithParamInterface<BadOpenCase> {};

TEST_P(FailedOpen, ShowsTheErrorKeepsTheOldPictureButRecordsTheNewPath)
{
    // A good picture first, so that keeping the old picture after the failure can be checked.
    open(picturePath("cat.bmp"));
    const std::vector<std::uint32_t> before = coloursOf(shown());
    const std::string bad = path(GetParam().fileName);
    // The Missing case writes nothing, so the open meets no file.
    if (!GetParam().bytes.empty())
        writeFile(bad, GetParam().bytes);

    open(bad);
    std::string expected = GetParam().error;
    if (auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, bad);
    const auto message = onlyMessage();
    EXPECT_EQ(message.text, expected);
    EXPECT_EQ(message.kind, MessageKind::Error);
    EXPECT_EQ(message.title, Title);
    // The path and label take the new path although loading it failed.
    EXPECT_EQ(form->FilePath, bad);
    EXPECT_EQ(form->Label2->Caption(), bad);
    EXPECT_EQ(coloursOf(shown()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedOpen,
    testing::Values(BadOpenCase{"Missing", "missing.bmp", {}, "ファイル %s は開けません."},
                    BadOpenCase{"UnknownExtension", "cat.png", bmp24(2, 2), "拡張子 .png の画像形式は処理できません."},
                    BadOpenCase{"NoExtension", "cat", bmp24(2, 2), "拡張子 . の画像形式は処理できません."},
                    BadOpenCase{"NotABitmap", "text.bmp", testsupport::bytesOf("hello world!!!!!!!"),
                                "ビットマップイメージが不正です."}),
    [](const auto& info) { return std::string(info.param.name); });

// The same errors through a file dropped onto the window as through the open dialog.
class FailedDrop : public FailedOpen {};

TEST_P(FailedDrop, ShowsWhatTheOpenDialogsFileShows)
{
    open(picturePath("cat.bmp"));
    const std::vector<std::uint32_t> before = coloursOf(shown());
    const std::string bad = path(GetParam().fileName);
    if (!GetParam().bytes.empty())
        writeFile(bad, GetParam().bytes);
    // Forgets the first open's dialog, so the check that no dialog was shown concerns the drop
    // alone.
    user.forgetShown();

    // True means the window accepted the drop.
    ASSERT_TRUE(drop({bad}));
    std::string expected = GetParam().error;
    if (auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, bad);
    const auto message = onlyMessage();
    EXPECT_EQ(message.text, expected);
    EXPECT_EQ(message.kind, MessageKind::Error);
    EXPECT_EQ(form->FilePath, bad);
    EXPECT_EQ(form->Label2->Caption(), bad);
    EXPECT_EQ(coloursOf(shown()), before);
    EXPECT_TRUE(user.dialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedDrop,
    testing::Values(BadOpenCase{"Missing", "missing.bmp", {}, "ファイル %s は開けません."},
                    BadOpenCase{"UnknownExtension", "cat.png", bmp24(2, 2), "拡張子 .png の画像形式は処理できません."},
                    BadOpenCase{"NotABitmap", "text.bmp", testsupport::bytesOf("hello world!!!!!!!"),
                                "ビットマップイメージが不正です."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, ADroppedFileOpensAsIfPickedInTheOpenDialogTheFirstOfSeveral)
{
    const std::string first = picturePath("first.bmp", 7, 2);
    const std::string second = picturePath("second.bmp", 3, 3);
    // Two files dropped: only the first, 7 by 2, is opened.
    ASSERT_TRUE(drop({first, second}));
    EXPECT_TRUE(user.dialogs().empty()); // no dialog shown
    EXPECT_TRUE(user.messages().empty());
    EXPECT_EQ(form->FilePath, first);
    EXPECT_EQ(form->Label2->Caption(), first);
    ASSERT_EQ(shown().Width(), 7);
    EXPECT_EQ(shown().Height(), 2);

    // The next Open shows its dialog again, as before.
    open(second);
    // The drop showed no dialog, so the following open's dialog is the only one recorded.
    ASSERT_EQ(user.dialogs().size(), 1u);
    EXPECT_EQ(form->FilePath, second);
    EXPECT_EQ(shown().Width(), 3);
}

TEST_F(Window, ADragWithoutFilesIsRefused)
{
    // A drag that carries text but no files is refused and changes nothing.
    EXPECT_FALSE(drop({}, "just text"));
    EXPECT_EQ(form->FilePath, "");
    EXPECT_TRUE(user.messages().empty());
}

struct SaveNameCase {
    const char* name;
    // The name typed in the dialog and the file that must appear: ".bmp" is appended whatever the
    // name ends with, case included.
    const char* dialogName;
    const char* written;
};

void PrintTo(const SaveNameCase& c, std::ostream* out) { *out << c.name; }

class SaveNaming : public Window, public testing::WithParamInterface<SaveNameCase> {};

TEST_P(SaveNaming, AlwaysAppendsBmpAndConfirmsTheSameTarget)
{
    open(picturePath("cat.bmp"));
    press();
    save(path(GetParam().dialogName));
    const auto message = onlyMessage();
    EXPECT_EQ(message.text, path(GetParam().written) + "で保存されました。");
    EXPECT_EQ(message.kind, MessageKind::Custom);
    // Exactly two files remain, so entering "pic.bmp" must not also create "pic.bmp" itself.
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"cat.bmp", GetParam().written}));
    picture::TPicture reread;
    // The file on disk reads back as the scrambled picture in the view.
    reread.LoadFromPath(picture::PathFromUtf8(path(GetParam().written)));
    EXPECT_EQ(coloursOf(reread), coloursOf(shown()));
}

INSTANTIATE_TEST_SUITE_P(Names, SaveNaming,
                         testing::Values(SaveNameCase{"Plain", "pic", "pic.bmp"},
                                         SaveNameCase{"EndingInBmp", "pic.bmp", "pic.bmp.bmp"},
                                         SaveNameCase{"EndingInUpperBmp", "pic.BMP", "pic.BMP.bmp"},
                                         SaveNameCase{"Japanese", "猫の絵", "猫の絵.bmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, SaveReplacesAnExistingFileWithoutAsking)
{
    open(picturePath("cat.bmp"));
    // Plain text under the target name; the save must replace it with a readable picture.
    writeFile(path("out.bmp"), "old");
    save(path("out"));
    EXPECT_EQ(onlyMessage().text, path("out.bmp") + "で保存されました。");
    picture::TPicture reread;
    reread.LoadFromPath(picture::PathFromUtf8(path("out.bmp")));
    EXPECT_EQ(coloursOf(reread), coloursOf(shown()));
    // The save dialog's queued answer was used and none was left over.
    EXPECT_EQ(user.pendingAnswers(), 0u);
}

TEST_F(Window, AFailedSaveShowsTheErrorAndNoConfirmation)
{
    open(picturePath("cat.bmp"));
    // A folder that does not exist under the test folder, so creating the file fails.
    save(path("no/such/folder/out"));
    const auto message = onlyMessage();
    EXPECT_EQ(message.text, "ファイル " + path("no/such/folder/out.bmp") + " を作成できません.");
    EXPECT_EQ(message.kind, MessageKind::Error);
    // The failed save left nothing behind in the test folder.
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"cat.bmp"});
}

struct NothingCase {
    const char* name;
    bool failedOpenThenPress; // else nothing was ever opened
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.name; }

class NothingToSave : public Window, public testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToSave, WritesNoFileKeepsAnExistingOneAndSaysSo)
{
    if (GetParam().failedOpenThenPress) {
        // A failed open records the path but keeps no picture; its error is then forgotten so only
        // the press's outcome is checked.
        open(path("missing.bmp"));
        user.forgetShown();
        // Unlike pressing with nothing ever opened, this press raises no message and leaves an
        // empty bitmap in the view.
        press();
        ASSERT_NE(dynamic_cast<const picture::TBitmap*>(shown().Graphic()), nullptr);
        EXPECT_TRUE(user.messages().empty());
    }
    writeFile(path("keep.bmp"), "keep");
    // Both an existing name and a new one get the same message and no write.
    for (const char* name : {"keep", "new"}) {
        SCOPED_TRACE(name);
        save(path(name));
        const auto message = onlyMessage();
        EXPECT_EQ(message.text, "保存する画像がありません。");
        EXPECT_EQ(message.kind, MessageKind::Custom);
        EXPECT_EQ(message.title, Title);
    }
    // The existing file keeps its old bytes and no new file appears.
    EXPECT_EQ(contentsOf(path("keep.bmp")), "keep");
    EXPECT_FALSE(fs::exists(path("new.bmp")));
}

INSTANTIATE_TEST_SUITE_P(Views, NothingToSave,
                         testing::Values(NothingCase{"NoPicture", false},
                                         NothingCase{"EmptyBitmapAfterAFailedOpen", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, EncryptDecryptReplacesAnIconWithAnEmptyBitmap)
{
    // A 1 by 1 icon is opened: it loads without error and is not a bitmap.
    writeFile(path("small.ico"), icon1x1());
    open(path("small.ico"));
    ASSERT_TRUE(user.messages().empty()) << user.messages().front().text;
    ASSERT_FALSE(shown().Empty());
    ASSERT_EQ(dynamic_cast<const picture::TBitmap*>(shown().Graphic()), nullptr);
    // The press replaces the icon with a 0 by 0 bitmap and shows no message.
    press();
    EXPECT_TRUE(user.messages().empty());
    const auto* bitmap = dynamic_cast<const picture::TBitmap*>(shown().Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 0);
    EXPECT_EQ(bitmap->Height(), 0);
}

TEST_F(Window, AnErrorLeavesTheWindowOpenAndWorking)
{
    form->Show();
    // The first open fails; the window must stay visible and the next open must succeed normally.
    open(path("missing.bmp"));
    EXPECT_EQ(onlyMessage().kind, MessageKind::Error);
    EXPECT_TRUE(form->Visible());
    open(picturePath("cat.bmp"));
    EXPECT_TRUE(user.messages().empty());
    EXPECT_EQ(shown().Width(), 5);
}

// --- the application around the window ---

TEST(Application, ClosingTheMainWindowEndsTheLoopAndReleasesTheForm)
{
    platform::ScriptedUser user;
    platform::Application->setTitle(Title);
    // CreateForm fills app::Form1, and the first form created becomes the main form.
    platform::Application->CreateForm(app::Form1);
    ASSERT_NE(app::Form1, nullptr);
    EXPECT_EQ(platform::Application->MainForm(), app::Form1);
    bool shownWhenClosed = false;
    // Runs once the message loop is going: records whether the form is visible, then closes it, so
    // Run below returns.
    probe::soonInLoop([&shownWhenClosed] {
        shownWhenClosed = app::Form1->Visible();
        app::Form1->Close();
    });
    platform::Application->Run();
    EXPECT_TRUE(shownWhenClosed);
    // Closing the main window released the form and cleared both app::Form1 and the main form.
    EXPECT_EQ(app::Form1, nullptr);
    EXPECT_EQ(platform::Application->MainForm(), nullptr);
    EXPECT_TRUE(user.messages().empty());
    platform::Application->Initialize(); // for the tests that follow in this process
}

} // namespace
