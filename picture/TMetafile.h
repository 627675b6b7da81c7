#pragma once

#include "TGraphic.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace picture {

enum class MetafileKind { Enhanced, Placeable };

struct MetafileBounds {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// A metafile, enhanced or placeable Windows, kept byte for byte as read and written back
// in the same kind, unchanged. Its drawing is played by the view.
class TMetafile : public TGraphic {
public:
    // A metafile's size in pixels is its physical size on a screen of this density.
    static constexpr std::int32_t PixelsPerInch = 96;
    static constexpr std::uint32_t HundredthsOfMmPerInch = 2540;

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    // Enhanced when more than 100 bytes come, the first word is 1 (the header record) and
    // the word at 40 is " EMF"; otherwise a placeable Windows metafile, whose 22-byte
    // header starts with its key and carries its checksum. Anything else is
    // "メタファイルが不正です", and the metafile is as before.
    void ReadData(std::span<const std::byte> bytes) override;
    std::vector<std::byte> WriteData() const override;

    MetafileKind Kind() const { return m_kind; }
    std::span<const std::byte> Bytes() const { return m_bytes; }
    // The picture's extent in the metafile's own units: the frame, in hundredths of a
    // millimetre, of an enhanced metafile; the bounding box, in logical units, of a
    // placeable one.
    MetafileBounds Bounds() const { return m_bounds; }

private:
    std::vector<std::byte> m_bytes;
    MetafileKind m_kind = MetafileKind::Enhanced;
    MetafileBounds m_bounds;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

} // namespace picture
