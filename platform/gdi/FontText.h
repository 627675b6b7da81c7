#pragma once

// What a text record shows: 8-bit text decoded from the code page of its font's character
// set, the codes of the well-known symbol faces turned into the pictograms they draw there,
// and the faces to draw with, so that a face this machine lacks falls back to one that has
// the glyphs.

#include "GdiCanvas.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <span>
#include <vector>

namespace platform::gdi {

struct ShownText {
    QString text;
    // One per UTF-16 unit of `text`, in logical units; empty when the record gave none. A
    // character of two units, or one of two bytes, carries its whole advance on its first.
    std::vector<double> advances;
};

// 8-bit text in the code page of a font's character set. The default and OEM sets are the
// system's, Japanese (code page 932), as the program's own texts are.
QString DecodeAnsiText(std::span<const std::byte> bytes, std::uint8_t charSet);

// `byteAdvances` holds one advance per byte, or nothing.
ShownText DecodeFontText(std::span<const std::byte> bytes, const Font& font, const std::vector<double>& byteAdvances);

// Wide text: a symbol face's codes (0x20 to 0xFF, or from 0xF020 on as its font maps them)
// become its pictograms; other text is left as it is.
ShownText MapWideText(const QString& text, const Font& font, const std::vector<double>& advances);

// The families to ask for, best first.
QStringList FontFamilies(const Font& font);

} // namespace platform::gdi
