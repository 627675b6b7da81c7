#pragma once

#include "TGraphic.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace picture {

enum class IconImageFormat { Dib, Png };

// One image of an icon file that can be shown: its bytes lie inside the file and its own
// header (not the directory, which may disagree) gives its size and depth.
struct IconEntry {
    std::size_t index = 0;  // position in the file's directory
    std::size_t offset = 0; // of the image's bytes in the file
    std::size_t size = 0;   // bytes of the image, offset + size <= file size
    std::int32_t width = 0;
    std::int32_t height = 0; // of the colour image (half the DIB header's doubled height)
    std::uint16_t bitCount = 0; // 32 for a PNG image
    IconImageFormat format = IconImageFormat::Dib;
    // A DIB image's layout: its header, then tableEntries colours of 4 bytes, then the
    // colour rows (bottom-up), then, when the bytes go on that far, the 1-bit mask rows.
    std::uint32_t headerSize = 0;
    std::uint32_t tableEntries = 0;
};

// An icon file, kept byte for byte as read and written back unchanged. It shows one of its
// images, the one a desktop shows at its standard icon size, and has that image's size.
class TIcon : public TGraphic {
public:
    // The standard icon size of a desktop, 32 x 32 pixels: the image closest to it is shown.
    static constexpr std::int32_t DesktopIconSize = 32;
    // Images past this many pixels are not shown (no icon has them; a hostile file would
    // make the view decode gigabytes).
    static constexpr std::int64_t MaxImagePixels = 4096 * 4096;

    std::int32_t Width() const override;
    std::int32_t Height() const override;

    // A file shorter than its 6-byte header is the read error; a header whose kind word is
    // neither 0 nor 1, or a directory naming no image that can be shown, is
    // "アイコンイメージが不正です". On failure the icon is as before.
    void ReadData(std::span<const std::byte> bytes) override;
    std::vector<std::byte> WriteData() const override;

    std::span<const std::byte> Bytes() const { return m_bytes; }
    // The images that can be shown, in directory order.
    const std::vector<IconEntry>& Entries() const { return m_entries; }
    // The image that is shown; nullptr for an empty icon.
    const IconEntry* ShownEntry() const;

private:
    std::vector<std::byte> m_bytes;
    std::vector<IconEntry> m_entries;
    std::size_t m_shown = 0; // into m_entries, valid when it is not empty
};

} // namespace picture
