#pragma once

// The GDI+ records an enhanced metafile carries in its comment records, played on the
// canvas's painter for files that hold GDI+ drawing only.

#include "GdiCanvas.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace platform::gdi {

struct EmfPlusHeader {
    bool dual = false; // the enhanced records draw the same picture
    double dpiX = 96;
    double dpiY = 96;
};

// The GDI+ header when `comment` (a whole comment record) starts the GDI+ records.
std::optional<EmfPlusHeader> FindEmfPlusHeader(std::span<const std::byte> comment);

class EmfPlusDrawing {
public:
    EmfPlusDrawing(Canvas& canvas, const EmfPlusHeader& header);
    ~EmfPlusDrawing();
    EmfPlusDrawing(const EmfPlusDrawing&) = delete;
    EmfPlusDrawing& operator=(const EmfPlusDrawing&) = delete;

    // Plays the GDI+ records of one comment record; false once the drawing has ended (the
    // end record, a record that does not fit, or the work budget spent).
    bool playComment(std::span<const std::byte> comment, Canvas& canvas);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::gdi
