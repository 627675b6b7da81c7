// The picture holder: which kind a path selects, loading each kind, failed loads that keep
// the old picture, turning anything into a bitmap, and saving in the graphic's own format.

#include "support/PictureBytes.h"

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "picture/TIcon.h"
#include "picture/TMetafile.h"
#include "picture/TPicture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

namespace fs = std::filesystem;
using namespace picturetest;
using picture::PictureKind;

// --- which kind a path selects ---

struct KindCase {
    const char* name;
    // Any path form; the table mixes Windows and POSIX separators and non-ASCII names.
    std::string path;
    std::optional<PictureKind> kind; // none: the path is refused
    std::string extension;           // as the path spells it
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class PathKind : public testing::TestWithParam<KindCase> {};

// PictureExtension is checked for every case, refused ones included, because the refusal message
// embeds the extension exactly as spelled; KindForPath matches case-insensitively, as the BMP, Bmp
// and ICO cases show.
TEST_P(PathKind, ExtensionSelectsTheKindOrIsRefusedWithItsOwnSpelling)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(picture::PictureExtension(c.path), c.extension);
    if (c.kind) {
        EXPECT_EQ(picture::KindForPath(c.path), *c.kind);
        return;
    }
    try {
        picture::KindForPath(c.path);
        FAIL() << "accepted " << c.path;
    } catch (const picture::InvalidGraphic& error) {
        // The message is built from the case's extension, so an empty extension yields a message
        // with "." directly followed by a space.
        EXPECT_EQ(std::string(error.what()), "拡張子 ." + c.extension + " の画像形式は処理できません");
    }
}

// By these cases, the extension is the text after the last dot of the final path component; a
// slash, backslash or colon after that dot means there is none, a trailing dot yields an empty
// one, and a leading dot (".bmp") still counts.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathKind,
    testing::Values(
        KindCase{"LowerBmp", "C:\\pics\\cat.bmp", PictureKind::Bitmap, "bmp"},
        KindCase{"UpperBmp", "/tmp/CAT.BMP", PictureKind::Bitmap, "BMP"},
        KindCase{"MixedBmp", "cat.Bmp", PictureKind::Bitmap, "Bmp"},
        KindCase{"Icon", "a/b/x.ico", PictureKind::Icon, "ico"},
        KindCase{"UpperIcon", "X.ICO", PictureKind::Icon, "ICO"},
        KindCase{"Wmf", "drawing.wmf", PictureKind::Metafile, "wmf"},
        KindCase{"Emf", "drawing.Emf", PictureKind::Metafile, "Emf"},
        KindCase{"Jpeg", "photo.jpg", std::nullopt, "jpg"},
        KindCase{"UpperJpeg", "PHOTO.JPG", std::nullopt, "JPG"},
        KindCase{"NoExtension", "/home/user/readme", std::nullopt, ""},
        KindCase{"DotInFolder", "/home/u/pics.v2/cat", std::nullopt, ""},
        KindCase{"DotInFolderBackslash", "D:\\pics.bmp\\cat", std::nullopt, ""},
        KindCase{"DotBeforeColon", "cat.bmp:stream", std::nullopt, ""},
        KindCase{"TrailingDot", "cat.", std::nullopt, ""},
        KindCase{"LastExtensionCounts", "cat.bmp.jpg", std::nullopt, "jpg"},
        KindCase{"EarlierDotsIgnored", "cat.jpg.bmp", PictureKind::Bitmap, "bmp"},
        KindCase{"DotFile", "/tmp/.bmp", PictureKind::Bitmap, "bmp"},
        KindCase{"JapaneseName", "/tmp/写真.2024/猫の画像.bmp", PictureKind::Bitmap, "bmp"},
        KindCase{"JapaneseExtension", "猫.ビットマップ", std::nullopt, "ビットマップ"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- loading and saving real files ---

class PictureFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp aborts the test when the scratch folder could not be made, so no test
        // body writes into a missing folder.
        ASSERT_TRUE(m_scratch.made());
    }

    // Writes `bytes` under `name` in the scratch folder and returns the path; u8path keeps
    // Japanese names intact on every platform.
    fs::path file(const std::string& name, std::span<const std::byte> bytes) const
    {
        const fs::path path = m_dir / fs::u8path(name);
        writeFile(path, bytes);
        return path;
    }
    // Only builds the path; nothing is created, which suits missing-file cases and save targets.
    fs::path path(const std::string& name) const { return m_dir / fs::u8path(name); }

    // Counts the picture's change reports.
    void watch(picture::TPicture& picture)
    {
        // Captures `this`, so the counter belongs to the fixture and persists across pictures in a
        // loop; watch must come after any load that should go uncounted.
        picture.setOnChange([this] { ++m_reports; });
    }

    // Declaration order matters: m_dir is initialised from m_scratch, so m_scratch has to be
    // declared above it.
    testsupport::ScratchFolder m_scratch{"zandrel-picture"};
    const fs::path m_dir = m_scratch.path();
    int m_reports = 0;
};

std::vector<std::byte> smallBmp()
{
    // Three by two pixels, a size the load and failure tests check as width 3 and height 2.
    return Bmp24(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x112233, 0x445566, 0x778899});
}

std::vector<std::byte> smallIcon(int size = 32)
{
    // Every pixel is the same opaque value; `size` defaults to 32, giving a 32 by 32 icon.
    std::vector<std::uint32_t> pixels(std::size_t(size * size), 0xFF336699u);
    return IconFile({{DibIconImage(size, size, 32, pixels), size, size, 32}});
}

std::vector<std::byte> smallEmf()
{
    // A frame of 5080 by 2540 loads as 192 by 96 pixels.
    return EmfBuilder(0, 0, 5080, 2540).record(emr::Rectangle, {10, 10, 90, 40}).bytes();
}

std::vector<std::byte> smallWmf()
{
    // A box of 1440 by 720 at 1440 units per inch loads as 96 by 48 pixels.
    return WmfBuilder(0, 0, 1440, 720, 1440).record(meta::Rectangle, {50, 100, 10, 10}).bytes();
}

struct LoadCase {
    const char* name;
    std::string fileName;
    std::vector<std::byte> bytes;
    // Compared against typeid of the installed graphic, so it must be the exact dynamic type and
    // not a base class.
    const std::type_info* type;
    std::int32_t width;
    std::int32_t height;
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class PictureLoads : public PictureFiles, public testing::WithParamInterface<LoadCase> {};

// The counter starts at zero because watch is called on a fresh picture, so m_reports == 1 means
// this single load reported exactly once.
TEST_P(PictureLoads, InstallsANewGraphicOfTheSelectedKindAndReportsOnce)
{
    const LoadCase& c = GetParam();
    picture::TPicture picture;
    watch(picture);
    const std::uint64_t before = picture.Revision();
    picture.LoadFromPath(file(c.fileName, c.bytes));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(typeid(*picture.Graphic()), *c.type);
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
    EXPECT_EQ(m_reports, 1);
    // The revision only has to differ from the earlier one; the test requires no particular order
    // or step size.
    EXPECT_NE(picture.Revision(), before);
}

// The extension picks the graphic type, case-insensitively, and the Japanese file name exercises
// the u8path round trip.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PictureLoads,
    testing::Values(LoadCase{"Bitmap", "cat.bmp", smallBmp(), &typeid(picture::TBitmap), 3, 2},
                    LoadCase{"BitmapUpperJapanese", "猫の画像.BMP", smallBmp(), &typeid(picture::TBitmap), 3, 2},
                    LoadCase{"Icon", "app.Ico", smallIcon(), &typeid(picture::TIcon), 32, 32},
                    LoadCase{"Enhanced", "drawing.emf", smallEmf(), &typeid(picture::TMetafile), 192, 96},
                    LoadCase{"Placeable", "drawing.WMF", smallWmf(), &typeid(picture::TMetafile), 96, 48}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureFiles, ALoadReplacesTheGraphicItHeld)
{
    picture::TPicture picture;
    // The second load must replace the bitmap with an icon whose width of 16 comes from the new
    // file.
    picture.LoadFromPath(file("a.bmp", smallBmp()));
    picture.LoadFromPath(file("b.ico", smallIcon(16)));
    EXPECT_NE(dynamic_cast<picture::TIcon*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 16);
}

// --- failed loads ---

enum class ErrorKind { InvalidGraphic, ReadError, FileOpen };

struct FailureCase {
    const char* name;
    std::string fileName;
    // When empty, the path is only named and never written, so the load has to fail with
    // FileOpenError.
    std::optional<std::vector<std::byte>> bytes; // none: no such file
    ErrorKind kind;
    std::string message; // %s: the path
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class PictureLoadFailure : public PictureFiles, public testing::WithParamInterface<FailureCase> {
protected:
    // Loads the case's file into `picture`, checking the error's kind and text.
    void loadFailing(picture::TPicture& picture)
    {
        // The file is written by the fixture, so a case with bytes always exists on disk before
        // the load.
        const FailureCase& c = GetParam();
        const fs::path target = c.bytes ? file(c.fileName, *c.bytes) : path(c.fileName);
        std::string expected = c.message;
        // Only the first "%s" is replaced, and by the native path string, so the message must
        // print the path exactly as it was passed.
        if (auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, target.string());
        try {
            picture.LoadFromPath(target);
            FAIL() << "loaded " << target;
        } catch (const picture::PictureError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
            switch (c.kind) {
            case ErrorKind::InvalidGraphic:
                EXPECT_NE(dynamic_cast<const picture::InvalidGraphic*>(&error), nullptr) << typeid(error).name();
                break;
            case ErrorKind::ReadError:
                EXPECT_NE(dynamic_cast<const picture::ReadError*>(&error), nullptr) << typeid(error).name();
                break;
            case ErrorKind::FileOpen:
                EXPECT_NE(dynamic_cast<const picture::FileOpenError*>(&error), nullptr) << typeid(error).name();
                break;
            }
        }
    }
};

TEST_P(PictureLoadFailure, KeepsTheOldPictureExactlyAsItWas)
{
    picture::TPicture picture;
    // Loads and saves the sentinel before calling watch, so neither is counted and m_reports must
    // stay 0 across the failed load.
    picture.LoadFromPath(file("sentinel.bmp", smallBmp()));
    const picture::TGraphic* sentinel = picture.Graphic();
    const std::uint64_t revision = picture.Revision();
    picture.SaveToPath(path("before.bmp"));
    watch(picture);

    loadFailing(picture);

    // Identity, not just equality: the same graphic object must still be installed, with the same
    // revision and the sentinel's 3 by 2 size.
    EXPECT_EQ(picture.Graphic(), sentinel);
    EXPECT_EQ(picture.Revision(), revision);
    EXPECT_EQ(m_reports, 0);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
    picture.SaveToPath(path("after.bmp"));
    // Saving before and after and comparing the two files shows that the content held, and not
    // only the pointer, survived the failure.
    EXPECT_EQ(bytesIn(path("after.bmp")), bytesIn(path("before.bmp")));
}

TEST_P(PictureLoadFailure, LeavesAnEmptyPictureEmpty)
{
    picture::TPicture picture;
    watch(picture);
    // Runs every failure case against a picture that holds nothing; a failure must neither install
    // a graphic nor report.
    loadFailing(picture);
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(m_reports, 0);
}

std::vector<std::byte> withU16(std::vector<std::byte> bytes, std::size_t at, std::uint16_t value)
{
    patchU16(bytes, at, value);
    return bytes;
}

const std::string InvalidBitmap = "ビットマップイメージが不正です";
const std::string InvalidIcon = "アイコンイメージが不正です";
const std::string InvalidMetafile = "メタファイルが不正です";
const std::string ShortRead = "ストリームからの読み込みエラー";

// The error type follows the stage that failed: an unknown extension or bad content gives
// InvalidGraphic, a file shorter than its header gives ReadError, and a file that cannot be opened
// gives FileOpenError; BitmapNamedMetafile shows that the extension, not the content, picks the
// reader.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureLoadFailure,
    testing::Values(
        FailureCase{"UnknownExtension", "p.jpg", smallBmp(), ErrorKind::InvalidGraphic,
                    "拡張子 .jpg の画像形式は処理できません"},
        FailureCase{"NoExtension", "picture", smallBmp(), ErrorKind::InvalidGraphic,
                    "拡張子 . の画像形式は処理できません"},
        FailureCase{"MissingFile", "missing.bmp", std::nullopt, ErrorKind::FileOpen, "ファイル %s は開けません"},
        FailureCase{"NotABitmap", "bad.bmp", withU16(smallBmp(), 0, 0x4D58), ErrorKind::InvalidGraphic, InvalidBitmap},
        FailureCase{"ShortBitmap", "short.bmp", toBytes("BM\x01"), ErrorKind::ReadError, ShortRead},
        FailureCase{"CursorNamedIcon", "c.ico", withU16(smallIcon(), 2, 2), ErrorKind::InvalidGraphic, InvalidIcon},
        FailureCase{"ShortIcon", "s.ico", toBytes("\0\0\1\0"), ErrorKind::ReadError, ShortRead},
        FailureCase{"IconWithoutImages", "e.ico", IconFile({}), ErrorKind::InvalidGraphic, InvalidIcon},
        FailureCase{"BitmapNamedMetafile", "n.emf", smallBmp(), ErrorKind::InvalidGraphic, InvalidMetafile},
        FailureCase{"BadChecksum", "b.wmf", withU16(smallWmf(), 20, 0x1234), ErrorKind::InvalidGraphic,
                    InvalidMetafile},
        FailureCase{"EmptyMetafile", "z.wmf", std::vector<std::byte>{}, ErrorKind::InvalidGraphic, InvalidMetafile}),
    [](const auto& info) { return std::string(info.param.name); });

// --- making the picture a bitmap ---

TEST_F(PictureFiles, AsBitmapReplacesAnIconOrMetafileByAnEmptyBitmap)
{
    for (const auto& [name, bytes] : {std::pair{"i.ico", smallIcon()}, std::pair{"m.emf", smallEmf()},
                                      std::pair{"m.wmf", smallWmf()}}) {
        SCOPED_TRACE(name);
        picture::TPicture picture;
        picture.LoadFromPath(file(name, bytes));
        // The counter is shared by the fixture across iterations, so it is reset before each
        // picture is watched.
        m_reports = 0;
        watch(picture);
        picture::TBitmap& bitmap = picture.AsBitmap();
        // The returned reference must be the graphic now installed; whatever was held is dropped
        // and not converted, so the size becomes 0 by 0.
        EXPECT_EQ(picture.Graphic(), &bitmap);
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(picture.Width(), 0);
        EXPECT_EQ(picture.Height(), 0);
        EXPECT_EQ(m_reports, 1);
    }
}

TEST_F(PictureFiles, AsBitmapInstallsAnEmptyBitmapInAnEmptyPicture)
{
    picture::TPicture picture;
    watch(picture);
    picture::TBitmap& bitmap = picture.AsBitmap();
    EXPECT_EQ(picture.Graphic(), &bitmap);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(m_reports, 1);
}

TEST_F(PictureFiles, AsBitmapKeepsAHeldBitmapWithoutAReport)
{
    picture::TPicture picture;
    picture.LoadFromPath(file("a.bmp", smallBmp()));
    const picture::TGraphic* held = picture.Graphic();
    const std::uint64_t revision = picture.Revision();
    watch(picture);
    // When a bitmap is already held, the same object is returned, with no report and no change of
    // revision.
    EXPECT_EQ(&picture.AsBitmap(), held);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(m_reports, 0);
    EXPECT_EQ(picture.Revision(), revision);
}

TEST_F(PictureFiles, ConvertingTheHeldBitmapIsReported)
{
    picture::TPicture picture;
    picture.LoadFromPath(file("a.bmp", smallBmp()));
    const std::uint64_t revision = picture.Revision();
    watch(picture);
    // Changing the held bitmap through the returned reference has to reach the picture's change
    // report and bump its revision.
    picture.AsBitmap().SetDepth32();
    EXPECT_EQ(m_reports, 1);
    EXPECT_NE(picture.Revision(), revision);
}

TEST(PictureRevision, NoTwoPicturesShareOne)
{
    picture::TPicture first;
    picture::TPicture second;
    // Even two fresh, untouched pictures differ, and a change to one moves it away from the
    // other's value.
    EXPECT_NE(first.Revision(), second.Revision());
    const std::uint64_t before = second.Revision();
    first.AsBitmap();
    EXPECT_NE(first.Revision(), before);
    EXPECT_NE(first.Revision(), second.Revision());
}

// --- saving ---

TEST_F(PictureFiles, SavingAnEmptyPictureCreatesNoFile)
{
    picture::TPicture picture;
    picture.SaveToPath(path("nothing.bmp"));
    // Checks the folder too, so a save that left a temporary file behind would fail here.
    EXPECT_FALSE(fs::exists(path("nothing.bmp")));
    EXPECT_TRUE(fs::is_empty(m_dir)); // no temporary left either
}

TEST_F(PictureFiles, SavingAnEmptyPictureLeavesAnExistingFileUntouched)
{
    const fs::path existing = file("existing.bmp", smallBmp());
    const auto written = fs::last_write_time(existing);
    // Waiting 20 ms before saving lets a rewrite show up as a different last-write time, even on
    // filesystems with coarse timestamps.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    picture::TPicture picture;
    picture.SaveToPath(existing);
    EXPECT_EQ(bytesIn(existing), smallBmp());
    EXPECT_EQ(fs::last_write_time(existing), written);
}

TEST_F(PictureFiles, SavingAnEmptyBitmapCreatesAZeroByteFile)
{
    picture::TPicture picture;
    picture.AsBitmap();
    picture.SaveToPath(path("empty.bmp"));
    ASSERT_TRUE(fs::exists(path("empty.bmp")));
    // An empty bitmap still creates the file, unlike an empty picture, but writes no bytes at all.
    EXPECT_EQ(fs::file_size(path("empty.bmp")), 0u);
}

TEST_F(PictureFiles, IconsAndMetafilesAreSavedByteForByteInTheirOwnFormatWhateverTheName)
{
    // Trailing bytes no reader looks at must survive too.
    auto withTail = [](std::vector<std::byte> bytes) {
        // Three bytes appended after the valid data must come back unchanged in the saved file.
        bytes.insert(bytes.end(), {std::byte{0xDE}, std::byte{0xAD}, std::byte{0xBE}});
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
    };
    for (const Case& c : {Case{"icon.ico", withTail(smallIcon())}, Case{"drawing.emf", withTail(smallEmf())},
                          Case{"drawing.wmf", withTail(smallWmf())}}) {
        // Neither a ".bmp" name, a doubled ".bmp.bmp" nor a name with no extension changes the
        // format; each iteration overwrites the same target in the scratch folder.
        for (const char* target : {"saved.bmp", "saved.bmp.bmp", "same-kind"}) {
            SCOPED_TRACE(std::string(c.name) + " as " + target);
            picture::TPicture picture;
            picture.LoadFromPath(file(c.name, c.bytes));
            picture.SaveToPath(path(target));
            EXPECT_EQ(bytesIn(path(target)), c.bytes);
        }
    }
}

TEST_F(PictureFiles, ASavedMetafileKeepsTheKindItWasReadAs)
{
    for (const auto& [name, kind] : {std::pair{"a.emf", picture::MetafileKind::Enhanced},
                                     std::pair{"a.wmf", picture::MetafileKind::Placeable}}) {
        SCOPED_TRACE(name);
        picture::TPicture picture;
        picture.LoadFromPath(file(name, kind == picture::MetafileKind::Enhanced ? smallEmf() : smallWmf()));
        // Saved under a ".bmp" name, yet the content stays a metafile.
        picture.SaveToPath(path("copy.bmp"));
        // Read back under its own kind's name, the copy is the same kind of metafile.
        fs::rename(path("copy.bmp"), path("copy.emf"));
        picture::TPicture again;
        // The ".emf" name only selects the metafile reader; the kind then comes from the content,
        // so a placeable file still reads as Placeable.
        again.LoadFromPath(path("copy.emf"));
        const auto* metafile = dynamic_cast<const picture::TMetafile*>(again.Graphic());
        ASSERT_NE(metafile, nullptr);
        EXPECT_EQ(metafile->Kind(), kind);
    }
}

} // namespace
