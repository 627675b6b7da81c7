/*
 * Maps a path's extension to a picture kind, makes an empty graphic of that kind and loads it
 * aside before installing it, so a failed load leaves the held graphic untouched. Installing links
 * the graphic's change callback to the picture's own. That callback takes a fresh revision from a
 * process-wide counter, then notifies the view. AsBitmap reuses a held bitmap or installs a new
 * empty one.
 */
#include "TPicture.h"

#include "Errors.h"
#include "PathText.h"
#include "TBitmap.h"
#include "TIcon.h"
#include "TMetafile.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace picture {

namespace {

// The four-iterator form also compares lengths, so "bm" never matches "bmp".
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The four-iterator std::equal: the WebAssembly build's C++ library has no ranges::equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::unique_ptr<TGraphic> makeGraphic(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap:
        return std::make_unique<TBitmap>();
    case PictureKind::Icon:
        return std::make_unique<TIcon>();
    case PictureKind::Metafile:
        return std::make_unique<TMetafile>();
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    throw InvalidGraphic(std::string(texts::InvalidBitmap));
}

// Shared by every picture, so that no two contents of any two pictures get one stamp.
std::uint64_t nextRevision()
{
    static std::atomic<std::uint64_t> last{0};
    // Pre-incremented from 0, so the first stamp handed out is 1.
    return ++last;
}

} // namespace

std::string PictureExtension(std::string_view path)
{
    // In UTF-8 no byte of a multi-byte character is ASCII, so the separators found here
    // are real ones.
    std::size_t nameStart = path.find_last_of("\\:/");
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    std::size_t dot = path.find_last_of('.');
    // A dot before the name's start lies in a directory: for "a.b/c", nameStart is 4 and dot is 1,
    // so there is no extension.
    if (dot == std::string_view::npos || dot < nameStart)
        return {};
    return std::string(path.substr(dot + 1));
}

PictureKind KindForPath(std::string_view path)
{
    std::string extension = PictureExtension(path);
    for (const auto& entry : PictureKinds)
        if (equalsIgnoringCase(entry.extension, extension))
            return entry.kind;
    // An empty extension also ends here, since no table entry has an empty extension.
    throw InvalidGraphic(texts::UnknownExtension(extension));
}

TPicture::TPicture() : m_revision(nextRevision()) {}
TPicture::~TPicture() = default;

void TPicture::LoadFromPath(const std::filesystem::path& path)
{
    auto graphic = makeGraphic(KindForPath(Utf8Path(path)));
    // Loaded before install, so if this throws, m_graphic and the revision stay as they were and
    // nothing is reported.
    graphic->LoadFromFile(path);
    install(std::move(graphic));
}

void TPicture::SaveToPath(const std::filesystem::path& path) const
{
    if (m_graphic)
        m_graphic->SaveToFile(path);
}

TBitmap& TPicture::AsBitmap()
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(m_graphic.get()))
        return *bitmap;
    install(std::make_unique<TBitmap>());
    return static_cast<TBitmap&>(*m_graphic);
}

void TPicture::install(std::unique_ptr<TGraphic> graphic)
{
    m_graphic = std::move(graphic);
    // Capturing this is sound because m_graphic owns the graphic, which therefore cannot outlive
    // the picture.
    m_graphic->setOnChange([this] { changed(); });
    changed();
}

void TPicture::changed()
{
    m_revision = nextRevision();
    if (m_onChange)
        m_onChange();
}

} // namespace picture
