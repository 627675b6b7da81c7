#pragma once

// One picture through the scramble or a conversion, between BMP and PNG: what zandrel-cli
// does to each file and what the page does in memory, so that the two write the same bytes.
// A BMP is read as the window reads it and written as the window saves it (32 bits, the
// fourth byte untouched); a PNG is read in every kind and written as 8-bit RGB, or RGBA when
// it had alpha (kept exactly, never scrambled). A BMP's fourth byte is not alpha: from a
// BMP, a PNG is RGB. Keys are those of the pixel's place, counted from the top-left, so a
// picture scrambled in one format restores in the other.

#include "TGraphic.h"
#include "scrambler/KeyStream.h"
#include "scrambler/PixelAreas.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace picture {

enum class ImageFormat { Bmp, Png };

// PNG by its signature; anything else is taken for a BMP, whose reader has the words for
// what is wrong with it.
ImageFormat FormatOfBytes(std::span<const std::byte> head);
// By the name's extension, any case: "bmp" or "png"; nothing for any other.
std::optional<ImageFormat> FormatOfName(std::string_view name);
// "bmp" or "png".
std::string_view ExtensionOf(ImageFormat format);

enum class JobKind {
    Scramble, // XOR with the keystream: hides a plain picture, restores a scrambled one
    Convert,  // the pixels as they are, into the other format
};

struct JobSettings {
    JobKind kind = JobKind::Scramble;
    std::uint32_t seed = scrambler::KeySeed;
    std::optional<ImageFormat> output; // none: the input's own format
    // How far the job is, from 0 to 1; called from the job's thread, may be empty.
    std::function<void(double)> progress;
    // Something the user should know about the result (16-bit channels reduced); may be empty.
    std::function<void(std::string_view)> note;
    // Scramble only these pixels, each with the key the whole pass gives it there: called
    // once the picture's size is known, before any output; may throw, which ends the job.
    // Empty: every pixel.
    std::function<scrambler::AreaSet(std::uint32_t width, std::uint32_t height)> areas;
};

// A file by its name, or the bytes of one already read.
using JobInput = std::variant<std::filesystem::path, std::span<const std::byte>>;

// Reads the picture, scrambles or converts it and hands the output file's bytes to `sink`
// in order; returns the format written. A file given by name is closed again before it
// returns. A non-interlaced PNG is read, scrambled and written a block of rows at a time,
// the reading on a thread of its own; anything else is held whole while it is done. An
// empty picture throws PictureError(NothingToSave), as the window's Save refuses to write
// it; every other failure throws in the system's words, and `sink` may have had bytes by
// then: the caller's writer drops them.
ImageFormat RunImageJob(const JobInput& input, const ByteSink& sink, const JobSettings& settings);

struct JobResult {
    std::vector<std::byte> bytes;
    ImageFormat format = ImageFormat::Bmp;
    std::vector<std::string> notes;
};

// RunImageJob with the output held in memory.
JobResult RunJobInMemory(std::span<const std::byte> input, const JobSettings& settings);

// For showing a picture file: top-down R, G, B, A bytes, alpha 255 where it has none.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
RgbaPicture DecodeForDisplay(std::span<const std::byte> input);

} // namespace picture
