#pragma once

// Inside the canvas (GdiCanvas*.cpp): the bounds every drawing topic keeps, so that a
// broken file's numbers stay numbers the painter can take.

#include <QTransform>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace platform::gdi::limits {

// Device coordinates of clipping regions stay well inside int, whatever the records say.
inline constexpr int RegionLimit = 1 << 29;
// Beyond this a transform or a pen width is nonsense from a broken file, not a picture.
inline constexpr double TransformLimit = 1e9;
inline constexpr double MaxPenPixels = 1e5;
inline constexpr double MaxFontPixels = 16384;
inline constexpr qsizetype MaxTextLength = 8192;

inline double clampCoordinate(double v)
{
    return std::clamp(v, double(-RegionLimit), double(RegionLimit));
}

// How much a transform scales lengths, on average over directions.
inline double areaScale(const QTransform& t)
{
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

} // namespace platform::gdi::limits
