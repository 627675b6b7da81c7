#pragma once

#include <QImage>

namespace picture {
class TIcon;
}

namespace platform::gdi {

// The icon's shown image, decoded with its transparency (the AND mask of a DIB image, or
// the alpha of a 32-bit or PNG one) as a premultiplied image of the icon's size. A null
// image when there is none or its bytes do not decode.
QImage DecodeIconImage(const picture::TIcon& icon);

} // namespace platform::gdi
