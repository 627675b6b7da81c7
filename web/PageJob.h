#pragma once

// The page's two jobs on the core: a file scrambled into the file zandrel-cli would write,
// and a file decoded for showing only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace web {

enum class Format : int { Bmp = 0, Png = 1 };

struct File {
    std::vector<std::byte> bytes;
    Format format = Format::Bmp;
    // What the user should know about it (16-bit channels reduced to 8).
    std::vector<std::string> notes;
};

// Top-down R,G,B,A bytes, `width` x `height`.
struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// The file zandrel-cli writes for `input` (BMP or PNG, by its bytes), `seed` and the output
// format: the core's in-memory job. Throws the core's picture::PictureError (the system's
// text) for a file it refuses.
File Scramble(std::span<const std::byte> input, std::uint32_t seed, Format output);

// The picture of `input`, as the core reads it, for the canvas; the same refusals.
Rgba DecodeForDisplay(std::span<const std::byte> input);

} // namespace web
