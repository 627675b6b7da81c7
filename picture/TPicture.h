#pragma once

#include "TGraphic.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace picture {

class TBitmap;

// The picture kinds a file name can select, by extension (compared without regard to case).
enum class PictureKind { Metafile, Icon, Bitmap };

struct PictureKindEntry {
    std::string_view extension;
    PictureKind kind;
};

inline constexpr PictureKindEntry PictureKinds[] = {
    {"wmf", PictureKind::Metafile},
    {"emf", PictureKind::Metafile},
    {"ico", PictureKind::Icon},
    {"bmp", PictureKind::Bitmap},
};

// The text after the last "." that follows the last "\", ":" or "/", as the path spells
// it; empty when there is none.
std::string PictureExtension(std::string_view path);

// The kind for `path`; throws InvalidGraphic ("拡張子 .%s の画像形式は処理できません")
// for an extension no kind understands.
PictureKind KindForPath(std::string_view path);

// Holds at most one graphic and owns it. Every change (a load, a replacement by AsBitmap,
// a conversion of the held bitmap) is reported through the change callback.
class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Loads a new graphic of the kind the extension selects. On failure the old graphic
    // stays exactly as it was, no change is reported, and the error passes on.
    void LoadFromPath(const std::filesystem::path& path);
    // The held graphic writes itself in its own format, whatever the name says (an icon
    // saved as x.bmp is an icon file); an empty picture writes nothing and touches no file.
    void SaveToPath(const std::filesystem::path& path) const;
    // The held bitmap; anything else (or nothing) is replaced by a new empty bitmap.
    TBitmap& AsBitmap();

    TGraphic* Graphic() const { return m_graphic.get(); }
    bool Empty() const { return m_graphic == nullptr; }
    std::int32_t Width() const { return m_graphic ? m_graphic->Width() : 0; }
    std::int32_t Height() const { return m_graphic ? m_graphic->Height() : 0; }

    // A stamp of the current content, new at every change report and never given to two
    // contents of any picture, so a view can key what it decoded from the graphic on it.
    // (Writing a bitmap's rows reports nothing and keeps the stamp.)
    std::uint64_t Revision() const { return m_revision; }

    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    void install(std::unique_ptr<TGraphic> graphic);
    void changed();

    std::unique_ptr<TGraphic> m_graphic;
    std::function<void()> m_onChange;
    std::uint64_t m_revision;
};

} // namespace picture
