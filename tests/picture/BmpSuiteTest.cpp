// The public BMP suite, used where it lies: every good file reads with its reference
// picture's colours; questionable and bad files either read or fail cleanly, and whatever
// reads survives writing and conversion.

#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/TBitmap.h"
#include "support/BitmapProbe.h"
#include "support/CaseName.h"
#include "support/Sha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using picture::Colour;
using picture::TBitmap;

fs::path suiteFolder()
{
    if (const char* env = std::getenv("ZANDREL_BMPSUITE"); env != nullptr && *env != '\0')
        return env;
    return ZANDREL_DEFAULT_BMPSUITE;
}

#define SKIP_WITHOUT_SUITE()                                                                                  \
    if (!fs::exists(suiteFolder() / "reference-rgba.tsv"))                                                    \
    GTEST_SKIP() << "public BMP suite not found at " << suiteFolder() << " (set ZANDREL_BMPSUITE to its folder)"

struct Reference {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string sha256;
};

// file (as "g/name.bmp") -> every acceptable reference
std::multimap<std::string, Reference> loadReferences()
{
    std::multimap<std::string, Reference> references;
    std::ifstream tsv(suiteFolder() / "reference-rgba.tsv");
    std::string line;
    std::getline(tsv, line); // column names
    while (std::getline(tsv, line)) {
        std::stringstream fields(line);
        std::string file, image, width, height, sha;
        std::getline(fields, file, '\t');
        std::getline(fields, image, '\t');
        std::getline(fields, width, '\t');
        std::getline(fields, height, '\t');
        std::getline(fields, sha, '\t');
        if (!file.empty())
            references.insert({file, {std::stoi(width), std::stoi(height), sha}});
    }
    return references;
}

// Our words are blue, green, red, spare; the references hash red, green, blue, alpha.
std::string rgbaSha256(const std::vector<Colour>& colours, const std::function<Colour(Colour)>& adjust = {})
{
    std::vector<std::uint8_t> rgba;
    rgba.reserve(colours.size() * 4);
    for (Colour c : colours) {
        if (adjust)
            c = adjust(c);
        rgba.push_back(std::uint8_t(c >> 16));
        rgba.push_back(std::uint8_t(c >> 8));
        rgba.push_back(std::uint8_t(c));
        rgba.push_back(255);
    }
    return testsupport::Sha256Hex(rgba);
}

TBitmap readSuiteFile(const std::string& name)
{
    TBitmap bitmap;
    bitmap.ReadBmp(picture::ReadWholeFile(suiteFolder() / name));
    return bitmap;
}

::testing::AssertionResult matchesAReference(const std::string& name, const TBitmap& bitmap,
                                             const std::function<Colour(Colour)>& adjust = {})
{
    static const auto references = loadReferences();
    auto [first, last] = references.equal_range(name);
    if (first == last)
        return ::testing::AssertionFailure() << "no reference listed for " << name;
    std::string sha = rgbaSha256(testsupport::ColoursTopFirst(bitmap), adjust);
    for (auto it = first; it != last; ++it)
        if (it->second.width == bitmap.Width() && it->second.height == bitmap.Height() && it->second.sha256 == sha)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " (" << bitmap.Width() << " x " << bitmap.Height()
                                         << ") matches none of its references; RGBA SHA-256 " << sha;
}

TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(testsupport::Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(testsupport::Sha256Hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks: the padding does not fit after 56 bytes.
    std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(testsupport::Sha256Hex(bytes), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

const char* const GoodFiles[] = {
    "pal1.bmp",      "pal1bg.bmp",       "pal1wb.bmp",       "pal4.bmp",        "pal4gs.bmp",
    "pal4rle.bmp",   "pal8-0.bmp",       "pal8.bmp",         "pal8gs.bmp",      "pal8nonsquare.bmp",
    "pal8os2.bmp",   "pal8rle.bmp",      "pal8topdown.bmp",  "pal8v4.bmp",      "pal8v5.bmp",
    "pal8w124.bmp",  "pal8w125.bmp",     "pal8w126.bmp",     "rgb24.bmp",       "rgb24pal.bmp",
    "rgb32.bmp",     "rgb32bf.bmp",      "rgb32bfdef.bmp",
};

std::string fileTestName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name;
    for (const char* p = info.param; *p != '\0' && *p != '.'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class BmpSuiteGood : public ::testing::TestWithParam<const char*> {};

TEST_P(BmpSuiteGood, ReadsWithTheReferenceColours)
{
    SKIP_WITHOUT_SUITE();
    std::string name = std::string("g/") + GetParam();
    TBitmap bitmap = readSuiteFile(name);
    EXPECT_TRUE(matchesAReference(name, bitmap));
}

// Whatever the file, writing it (as read, and converted) and reading that back gives the
// same picture; a run-length file comes back byte for byte.
TEST_P(BmpSuiteGood, SurvivesWritingAndConversion)
{
    SKIP_WITHOUT_SUITE();
    std::string name = std::string("g/") + GetParam();
    TBitmap bitmap = readSuiteFile(name);
    auto colours = testsupport::ColoursTopFirst(bitmap);
    if (bitmap.SourceBytes()) {
        EXPECT_TRUE(testsupport::SameBytes(picture::ReadWholeFile(suiteFolder() / name), bitmap.WriteBmp()));
    } else {
        EXPECT_EQ(testsupport::ColoursTopFirst(testsupport::ReadBitmap(bitmap.WriteBmp())), colours);
    }
    bitmap.SetDepth32();
    TBitmap converted = testsupport::ReadBitmap(bitmap.WriteBmp());
    EXPECT_TRUE(converted.Is32BitPlain());
    EXPECT_EQ(testsupport::ColoursTopFirst(converted), colours);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuiteGood, ::testing::ValuesIn(GoodFiles), fileTestName);

struct SixteenBit {
    const char* name;
    unsigned redBits, greenBits, blueBits;
};

void PrintTo(const SixteenBit& c, std::ostream* out) { *out << c.name; }

class BmpSuiteSixteenBit : public ::testing::TestWithParam<SixteenBit> {};

unsigned replicate(unsigned value, unsigned bits)
{
    unsigned out = 0;
    for (int shift = 8 - int(bits); shift > -int(bits); shift -= int(bits))
        out |= shift >= 0 ? value << shift : value >> -shift;
    return out & 0xFF;
}

// The references scale n-bit channels by rounding (31 -> 255, 16 -> 132); we replicate bits
// (16 -> 132 too, but 1 -> 8 where rounding gives 8, 3 -> 24 where it gives 25). Every
// channel we produce must be a bit replication; turned back into its n-bit value and
// rounded the reference's way, the picture must be the reference exactly.
TEST_P(BmpSuiteSixteenBit, ReadsTheReferenceChannelsWidenedByBitReplication)
{
    SKIP_WITHOUT_SUITE();
    const SixteenBit& c = GetParam();
    std::string name = std::string("g/") + c.name;
    TBitmap bitmap = readSuiteFile(name);
    const unsigned bits[3] = {c.redBits, c.greenBits, c.blueBits}; // from bit 16, 8, 0
    std::set<Colour> notReplicated;
    auto rounded = [&](Colour colour) {
        Colour out = 0;
        for (int channel = 0; channel < 3; ++channel) {
            unsigned shift = 16 - 8 * unsigned(channel);
            unsigned value8 = colour >> shift & 0xFF;
            unsigned n = bits[channel];
            unsigned value = value8 >> (8 - n);
            if (replicate(value, n) != value8)
                notReplicated.insert(colour);
            unsigned full = (1u << n) - 1;
            out |= Colour((value * 255 * 2 + full) / (2 * full)) << shift;
        }
        return out;
    };
    EXPECT_TRUE(matchesAReference(name, bitmap, rounded));
    EXPECT_TRUE(notReplicated.empty()) << notReplicated.size() << " colours are not bit replications";
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuiteSixteenBit,
                         ::testing::Values(SixteenBit{"rgb16.bmp", 5, 5, 5}, SixteenBit{"rgb16bfdef.bmp", 5, 5, 5},
                                           SixteenBit{"rgb16-565.bmp", 5, 6, 5},
                                           SixteenBit{"rgb16-565pal.bmp", 5, 6, 5}),
                         testsupport::nameOfCase<SixteenBit>);

// Questionable files whose reading follows from our own rules: skipped run-length pixels are
// black, the pixel offset finds pixels past a gap or a long table, short headers read their
// missing fields as 0, an index past the table is black, masks inside longer headers, the
// spare byte of a 32-bit pixel is not a colour.
const char* const QuestionableMatchingReference[] = {
    "pal1p1.bmp",        "pal4rlecut.bmp",   "pal4rletrns.bmp",    "pal8offs.bmp",        "pal8os2-hs.bmp",
    "pal8os2-sz.bmp",    "pal8os2v2-16.bmp", "pal8os2v2-40sz.bmp", "pal8os2v2-sz.bmp",    "pal8os2v2.bmp",
    "pal8oversizepal.bmp", "pal8rlecut.bmp", "pal8rletrns.bmp",    "rgb16-231.bmp",       "rgb24largepal.bmp",
    "rgb24lprof.bmp",    "rgb24prof.bmp",    "rgb32-7187.bmp",     "rgb32-xbgr.bmp",      "rgb32fakealpha.bmp",
    "rgb32h52.bmp",
};

class BmpSuiteQuestionable : public ::testing::TestWithParam<const char*> {};

TEST_P(BmpSuiteQuestionable, ReadsWithTheReferenceColours)
{
    SKIP_WITHOUT_SUITE();
    std::string name = std::string("q/") + GetParam();
    TBitmap bitmap = readSuiteFile(name);
    EXPECT_TRUE(matchesAReference(name, bitmap));
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuiteQuestionable, ::testing::ValuesIn(QuestionableMatchingReference),
                         fileTestName);

enum class Refusal { Read, Invalid };

// Files this reader refuses, and how.
const std::map<std::string, Refusal> Refused = {
    {"q/pal1huffmsb.bmp", Refusal::Invalid}, // OS/2 Huffman coding
    {"q/pal2.bmp", Refusal::Invalid},        // 2 bits per pixel
    {"q/pal2color.bmp", Refusal::Invalid},
    {"q/pal8os2sp.bmp", Refusal::Read},      // a core table is always 256 entries: pixels run short
    {"q/rgb24jpeg.bmp", Refusal::Invalid},
    {"q/rgb24png.bmp", Refusal::Invalid},
    {"q/rgb24rle24.bmp", Refusal::Invalid},
    {"q/rgba32abf.bmp", Refusal::Invalid},   // alpha bit-fields
    {"q/rgba64.bmp", Refusal::Invalid},
    {"b/badbitcount.bmp", Refusal::Invalid},
    {"b/badpalettesize.bmp", Refusal::Read}, // 256 kept entries do not fit the file
    {"b/badplanes.bmp", Refusal::Invalid},
    {"b/badwidth.bmp", Refusal::Invalid},
    {"b/reallybig.bmp", Refusal::Read},
    {"b/shortfile.bmp", Refusal::Read},
    {"x/ba-bm.bmp", Refusal::Invalid},       // bitmap array, not "BM"
};

// Every file of q/, b/ and x/: a clean error where listed, else a picture that writes,
// converts and reads back unchanged.
TEST(BmpSuite, EveryOtherFileReadsOrFailsCleanly)
{
    SKIP_WITHOUT_SUITE();
    int files = 0;
    for (const char* folder : {"q", "b", "x"}) {
        for (const auto& entry : fs::directory_iterator(suiteFolder() / folder)) {
            if (entry.path().extension() != ".bmp")
                continue;
            ++files;
            std::string name = std::string(folder) + "/" + entry.path().filename().string();
            SCOPED_TRACE(name);
            auto refusal = Refused.find(name);
            std::optional<TBitmap> bitmap;
            try {
                bitmap = readSuiteFile(name);
                EXPECT_EQ(refusal, Refused.end()) << "read, though this reader should refuse it";
            } catch (const picture::ReadError&) {
                EXPECT_TRUE(refusal != Refused.end() && refusal->second == Refusal::Read) << "unexpected read error";
            } catch (const picture::InvalidGraphic&) {
                EXPECT_TRUE(refusal != Refused.end() && refusal->second == Refusal::Invalid)
                    << "unexpected invalid-bitmap error";
            }
            if (!bitmap)
                continue;
            auto colours = testsupport::ColoursTopFirst(*bitmap);
            EXPECT_EQ(testsupport::ColoursTopFirst(testsupport::ReadBitmap(bitmap->WriteBmp())), colours);
            bitmap->SetDepth32();
            EXPECT_EQ(testsupport::ColoursTopFirst(testsupport::ReadBitmap(bitmap->WriteBmp())), colours);
        }
    }
    EXPECT_GE(files, 60) << "the suite's q/, b/ and x/ folders look incomplete";
}

} // namespace
