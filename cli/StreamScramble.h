#pragma once

#include "Regions.h"

#include "picture/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <variant>

namespace cli {

enum class StreamOutcome {
    Written,    // the output is in place
    NotHandled, // nothing was touched: take the library's road for this file
};

// Which pixels a job XORs with their keys.
struct JobKeys {
    enum class Cover {
        Whole, // every pixel
        Areas, // those of `areasOf`, each with the key the whole pass gives it
        None,  // none: the picture is written as the job converts it, its pixels as they were
    };
    Cover cover = Cover::Whole;
    AreasOf areasOf; // Areas: called once the picture's size is known, before any output
};

// A file by its name, or the bytes of one already read.
using StreamInput = std::variant<std::filesystem::path, std::span<const std::byte>>;

// The scramble of one BMP file without holding the picture: rows are read in blocks,
// converted to 32 bits and XORed with their keys in one pass over a small buffer, and
// written out as they are made, so the job costs little more than reading and writing
// the files. A run-length picture is decoded whole first (its stream read in blocks), then
// written the same way. The bytes written are exactly those of ReadBmp, SetDepth32,
// ScramblePicture and WriteBmp. Takes every layout the library reads whose headers and
// colour table lie in the file's first bytes, with a picture that is not empty; anything
// else (empty pictures, files that do not parse, sizes the library refuses) is NotHandled,
// with the output untouched, so that the library reports it in its own words. The output is
// written by the library's save rule. Throws ReadError when the file cannot be read to
// its end, and what AtomicFileWriter throws.
// `keys` says which pixels change.
StreamOutcome streamScramble(const StreamInput& input, const picture::SaveTarget& output, std::uint32_t seed,
                             const JobKeys& keys = {});

} // namespace cli
