#pragma once

#include <cstddef>
#include <cstdint>

namespace scrambler {

// A writable 32-bit view of a picture's own storage. Row 0 is the top row as painted;
// each row holds Width little-endian words: blue bits 0-7, green 8-15, red 16-23 and a
// fourth byte in 24-31. Rows are `rowStep` words apart (negative for bottom-up storage),
// so the view works over either row order without copying.
class PicturePixels {
public:
    PicturePixels() = default;
    PicturePixels(std::uint32_t* topRow, std::uint32_t width, std::uint32_t height, std::ptrdiff_t rowStep)
        : m_topRow(topRow), m_width(width), m_height(height), m_rowStep(rowStep)
    {
    }

    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    std::ptrdiff_t rowStep() const { return m_rowStep; }

    // y < Height(); the caller checks.
    std::uint32_t* Row(std::uint32_t y) const { return m_topRow + static_cast<std::ptrdiff_t>(y) * m_rowStep; }

private:
    std::uint32_t* m_topRow = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::ptrdiff_t m_rowStep = 0;
};

} // namespace scrambler
