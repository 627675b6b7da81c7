// Text records in every script the character sets name: 8-bit text in a font of each set
// must show exactly what the same text drawn from Unicode shows, and real glyphs, not
// missing-glyph boxes; the symbol faces show their pictograms.

#include "support/GuiApplication.h"
#include "support/PictureBytes.h"

#include "platform/gdi/FontText.h"
#include "platform/gdi/PicturePainter.h"

#include "picture/TPicture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace picturetest;

// Each script is drawn twice, once as code-page bytes in a font of the set and once as UTF-16 in
// the same font, and the two sets of pixels must match.
struct Script {
    const char* name;
    std::uint8_t charSet;
    const char* face;
    std::vector<std::byte> bytes; // in the set's code page
    std::u16string unicode;
    // When byteAdvances is empty, no advances are written and the player spaces the text itself.
    // ShiftJis gives four bytes of 14 each, which makes two characters of 28.
    std::vector<int> byteAdvances; // one per byte; a character's advance is the sum of its bytes'
};

template <std::size_t N>
std::vector<std::byte> b(const char (&literal)[N])
{
    return toBytes(literal);
}

const std::vector<Script>& scripts()
{
    // The character set numbers are the GDI values in a font record's charset byte. The static
    // table is built on first use and is shared by the instantiation and the tests.
    static const std::vector<Script> all = {
        {"ShiftJis", 128, "MS Gothic", b("\x82\xA0\x82\xA2"), u"あい", {14, 14, 14, 14}},
        {"Gb2312", 134, "SimSun", b("\xD6\xD0\xCE\xC4"), u"中文", {14, 14, 14, 14}},
        {"Big5", 136, "MingLiU", b("\xA4\xA4\xA4\xE5"), u"中文", {14, 14, 14, 14}},
        {"Hangul", 129, "Gulim", b("\xC7\xD1\xB1\xB9"), u"한국", {14, 14, 14, 14}},
        {"Hebrew", 177, "Arial", b("\xF9\xEC\xE5\xED"), u"שלום", {}},
        {"Arabic", 178, "Arial", b("\xD3\xE1\xC7\xE3"), u"سلام", {}},
        {"Greek", 161, "Arial", b("\xC5\xEB\xEB\xDC\xE4\xE1"), u"Ελλάδα", {}},
        {"Turkish", 162, "Arial", b("\xD0\xF0\xDD\xFD\xDE\xFE"), u"ĞğİıŞş", {}},
        {"Baltic", 186, "Arial", b("\xC0\xE0\xC8\xE8\xCB\xEB"), u"ĄąČčĖė", {}},
        {"Cyrillic", 204, "Arial", b("\xCC\xE8\xF0"), u"Мир", {20, 20, 20}},
        {"Thai", 222, "Tahoma", b("\xE4\xB7\xC2"), u"ไทย", {}},
        {"Vietnamese", 163, "Arial", b("Vi\xEA\xF2t"), u"Vi\u00EA\u0323t", {}},
        {"EasternEuropean", 238, "Arial", b("\xA3\xF3\x64\x9F"), u"Łódź", {}},
        {"Western", 0, "Arial", b("\xC9t\xE9"), u"Été", {}},
    };
    return all;
}

// page turns these pixel sizes into a frame in hundredths of a millimetre at 96 ppi, for example
// 200 * 2540 / 96 = 5291.
constexpr int Width = 200, Height = 60;
// lit counts every pixel that differs from this colour, so transparent text changes only its
// glyphs' pixels.
constexpr QRgb Background = 0xFF203040;

// EMR_EXTCREATEFONTINDIRECTW of a 32-unit em in the set and face, selected.
EmfBuilder& font(EmfBuilder& emf, std::uint8_t charSet, const std::u16string& face)
{
    Bytes p;
    // The fields are index 1, then height -32 (a negative height sizes the em), width, escapement
    // and orientation 0, weight 400, three zero style bytes, the set, and four zero bytes up to
    // the pitch and family.
    p.u32(1).i32(-32).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(charSet).u8(0).u8(0).u8(0).u8(0);
    // The face is written as 32 UTF-16 units: shorter faces are zero-padded and longer ones are
    // cut.
    for (std::size_t i = 0; i < 32; ++i)
        p.u16(i < face.size() ? face[i] : 0);
    return emf.raw(emr::ExtCreateFontIndirectW, p.bytes()).record(emr::SelectObject, {1});
}

// EMR_EXTTEXTOUTA or W at (10, 10): bounds, graphics mode, scales, reference point, count,
// string offset, options, box, advances offset; then the string and the advances.
std::vector<std::byte> textOut(std::span<const std::byte> string, std::uint32_t count, const std::vector<int>& advances)
{
    Bytes p;
    // The 8-byte record header plus 68 bytes of fixed fields put the string straight after the
    // fixed part.
    const std::uint32_t stringAt = 8 + 68;
    // The string is rounded up to whole 32-bit words: 6 bytes become 8, 4 stay 4.
    const std::uint32_t padded = std::uint32_t((string.size() + 3) / 4 * 4);
    p.zeros(16).u32(1).u32(0).u32(0).i32(10).i32(10).u32(count).u32(stringAt).u32(0).zeros(16);
    // An advances offset of 0 means no advances. Otherwise they follow the padded string, so four
    // bytes of string put them at 76 + 4 = 80.
    p.u32(advances.empty() ? 0 : stringAt + padded);
    p.append(string).zeros(padded - string.size());
    for (int a : advances)
        p.i32(a);
    return p.bytes();
}

EmfBuilder page(std::uint8_t charSet, const std::u16string& face)
{
    // The device is 960 pixels over 254 mm, which is 96 ppi, so one logical unit is one pixel of
    // the Width x Height image.
    EmfBuilder emf(0, 0, Width * 2540 / 96, Height * 2540 / 96, 960, 960, 254, 254);
    // White text with background mode 1 (transparent) leaves every pixel outside the glyphs at
    // Background.
    emf.record(emr::SetTextColor, {colourRef(0xFFFFFF)}).record(emr::SetBkMode, {1});
    font(emf, charSet, face);
    return emf;
}

// Each UTF-16 unit is written as one 16-bit field, and a character outside the BMP takes two.
std::vector<std::byte> wideBytes(const std::u16string& text)
{
    Bytes p;
    for (char16_t c : text)
        p.u16(c);
    return p.bytes();
}

// Each character's advance: the sum of its bytes' (characters of one byte have one).
std::vector<int> characterAdvances(const Script& script)
{
    if (script.byteAdvances.empty())
        return {};
    std::vector<int> out;
    // This is the number of bytes per character: ShiftJis is 4 / 2 = 2 and Cyrillic is 3 / 3 = 1.
    const std::size_t perCharacter = script.byteAdvances.size() / script.unicode.size();
    for (std::size_t i = 0; i < script.unicode.size(); ++i) {
        int sum = 0;
        for (std::size_t k = 0; k < perCharacter; ++k)
            sum += script.byteAdvances[i * perCharacter + k];
        out.push_back(sum);
    }
    return out;
}

class MetafileText : public testing::TestWithParam<Script> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
    }

    // Every call overwrites the same text.emf in the scratch folder and loads it into a fresh
    // TPicture, so no state carries between paints.
    QImage paint(const std::vector<std::byte>& bytes)
    {
        const fs::path path = m_dir / "text.emf";
        writeFile(path, bytes);
        picture::TPicture picture;
        picture.LoadFromPath(path);
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(Background);
        QPainter painter(&image);
        platform::gdi::PaintPicture(painter, picture, image.rect());
        return image;
    }

    static int lit(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != Background ? 1 : 0;
        return count;
    }

    // m_dir is initialised from m_scratch, which works only because m_scratch is declared first.
    testsupport::ScratchFolder m_scratch{"zandrel-text"};
    const fs::path m_dir = m_scratch.path();
};

// Each byte of the face becomes one UTF-16 unit, which matches the ASCII face names in both
// tables.
std::u16string faceOf(const Script& script)
{
    const std::string face = script.face;
    return std::u16string(face.begin(), face.end());
}

// Record 83 (EXTTEXTOUTA) counts bytes and takes one advance per byte. Record 84 (EXTTEXTOUTW)
// counts UTF-16 units and takes one advance per character.
TEST_P(MetafileText, ShowsWhatTheSameTextFromUnicodeShows)
{
    const Script& script = GetParam();
    const std::u16string face = faceOf(script);
    const QImage ansi = paint(page(script.charSet, face)
                                  .raw(83, textOut(script.bytes, std::uint32_t(script.bytes.size()), script.byteAdvances))
                                  .bytes());
    const QImage wide = paint(page(script.charSet, face)
                                  .raw(84, textOut(wideBytes(script.unicode), std::uint32_t(script.unicode.size()),
                                                   characterAdvances(script)))
                                  .bytes());
    // Requiring more than 50 lit pixels keeps two blank images from passing as equal.
    EXPECT_GT(lit(ansi), 50);
    EXPECT_TRUE(ansi == wide);

    // Glyphs of the script, not the box of a character no font has.
    const std::u16string missing(script.unicode.size(), u'\u0378');
    const QImage boxes = paint(page(script.charSet, face)
                                   .raw(84, textOut(wideBytes(missing), std::uint32_t(missing.size()), characterAdvances(script)))
                                   .bytes());
    EXPECT_FALSE(ansi == boxes);
}

// gtest builds each test's name from the script's name, so every name must be unique and an
// identifier.
INSTANTIATE_TEST_SUITE_P(Scripts, MetafileText, testing::ValuesIn(scripts()),
                         [](const testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

// --- symbol faces ---

struct Symbols {
    const char* name;
    const char* face;
    std::uint8_t charSet;
    std::vector<std::byte> bytes;
    // These are the Unicode characters the symbol codes should look like, drawn in a plain font.
    std::u16string pictograms;
};

class SymbolFaces : public MetafileText {};

const std::vector<Symbols>& symbolCases()
{
    // Set 2 is the symbol set. The last row gives the Symbol face set 1 and still expects the
    // pictogram, so the face alone must be enough.
    static const std::vector<Symbols> all = {
        {"SymbolGreek", "Symbol", 2, b("abgp"), u"αβγπ"},
        {"SymbolMaths", "Symbol", 2, b("\xA5\xB9\xE5\xF2"), u"∞≠∑∫"},
        {"WingdingsFaces", "Wingdings", 2, b("JKL"), u"☺\U0001F610☹"},
        {"WingdingsPlane", "Wingdings", 2, b("Q\xFC"), u"✈✔"},
        {"WebdingsWeather", "Webdings", 2, b("\xD9\x61"), u"☁✔"},
        {"Wingdings2Boxes", "Wingdings 2", 2, b("PT"), u"\U0001F5F8☒"},
        {"Wingdings3Arrows", "Wingdings 3", 2, b("pq!"), u"▲▼⭠"},
        {"SymbolFaceInADefaultSet", "Symbol", 1, b("W"), u"Ω"},
    };
    return all;
}

TEST_F(SymbolFaces, ShowTheirPictogramsForTheirCodes)
{
    for (const Symbols& symbols : symbolCases()) {
        SCOPED_TRACE(symbols.name);
        const std::string faceText = symbols.face;
        const std::u16string face(faceText.begin(), faceText.end());
        const QImage ansi =
            paint(page(symbols.charSet, face).raw(83, textOut(symbols.bytes, std::uint32_t(symbols.bytes.size()), {})).bytes());
        // The same codes in a wide record, as the symbol font's private range maps them.
        std::u16string privateRange;
        // Each code moves into the U+F000 range, for example 'a' (0x61) becomes U+F061.
        for (std::byte c : symbols.bytes)
            privateRange += char16_t(0xF000 + std::to_integer<unsigned>(c));
        const QImage wide = paint(
            page(symbols.charSet, face).raw(84, textOut(wideBytes(privateRange), std::uint32_t(privateRange.size()), {})).bytes());
        // The pictograms from Unicode, in a plain font.
        const QImage unicode = paint(
            page(0, u"").raw(84, textOut(wideBytes(symbols.pictograms), std::uint32_t(symbols.pictograms.size()), {})).bytes());
        // If the symbol face were ignored, the 8-bit record would draw these plain letters and
        // equal this image.
        const QImage letters = paint(
            page(0, u"").raw(83, textOut(symbols.bytes, std::uint32_t(symbols.bytes.size()), {})).bytes());
        EXPECT_GT(lit(ansi), 30);
        EXPECT_TRUE(ansi == unicode);
        EXPECT_TRUE(wide == unicode);
        EXPECT_FALSE(ansi == letters);
    }
}

TEST(FontFamilies, PutTheRecordsFaceFirstAndAFaceWithTheScriptsGlyphsAfterIt)
{
    platform::gdi::Font chinese;
    chinese.face = QStringLiteral("SimSun");
    chinese.charSet = 134;
    const QStringList families = platform::gdi::FontFamilies(chinese);
    // This check stops the test before families[1] is read from a list that is too short.
    ASSERT_GE(families.size(), 2);
    EXPECT_EQ(families[0], QStringLiteral("SimSun"));
    EXPECT_EQ(families[1], QStringLiteral("WenQuanYi Micro Hei"));
    platform::gdi::Font wingdings;
    wingdings.face = QStringLiteral("wingdings");
    // A Wingdings face is kept out of the families, whatever its case.
    EXPECT_FALSE(platform::gdi::FontFamilies(wingdings).contains(QStringLiteral("wingdings"), Qt::CaseInsensitive));
}

// A desktop face this machine lacks is drawn with the installed face of the same advances,
// and a face nothing stands in for keeps its kind (serif, fixed pitch) by the record's pitch
// and family.
TEST(FontFamilies, StandInsKeepTheFacesAdvancesOrItsKind)
{
    struct Case {
        const char* face;
        // The low bits give the pitch (1 fixed, 2 variable) and the high nibble the family (0x10
        // roman, 0x20 swiss, 0x30 modern).
        std::uint8_t pitchAndFamily;
        const char* before; // comes before `after` in the list
        const char* after;
    };
    const Case cases[] = {
        {"Arial", 0x22, "Liberation Sans", "DejaVu Sans"},
        {"times new roman", 0x12, "Liberation Serif", "DejaVu Sans"},
        {"Courier New", 0x31, "Liberation Mono", "DejaVu Sans"},
        {"Calibri", 0x22, "Carlito", "DejaVu Sans"},
        {"Cambria", 0x12, "Caladea", "DejaVu Sans"},
        {"Garamond", 0x12, "Liberation Serif", "DejaVu Sans"},
        {"Fixedsys", 0x01, "Liberation Mono", "DejaVu Sans"},
        {"Frutiger", 0x22, "Frutiger", "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        platform::gdi::Font font;
        font.face = QString::fromLatin1(c.face);
        font.charSet = 0;
        font.pitchAndFamily = c.pitchAndFamily;
        const QStringList families = platform::gdi::FontFamilies(font);
        // value(0) yields an empty string rather than failing when the list is empty.
        EXPECT_EQ(families.value(0), font.face);
        ASSERT_TRUE(families.contains(QLatin1String(c.before)));
        EXPECT_LT(families.indexOf(QLatin1String(c.before)), families.indexOf(QLatin1String(c.after)));
    }
    platform::gdi::Font frutiger;
    frutiger.face = QStringLiteral("Frutiger");
    frutiger.charSet = 0;
    EXPECT_FALSE(platform::gdi::FontFamilies(frutiger).contains(QStringLiteral("Liberation Serif")));
}

} // namespace
