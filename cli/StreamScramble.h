#pragma once

#include <cstdint>
#include <filesystem>

namespace cli {

enum class StreamOutcome {
    Written,    // the output is in place
    NotHandled, // nothing was touched: take the library's road for this file
};

// The scramble of one BMP file without holding the picture: rows are read in blocks,
// converted to 32 bits and XORed with their keys in one pass over a small buffer, and
// written out as they are made, so the job costs little more than reading and writing
// the files. The bytes written are exactly those of ReadBmp, SetDepth32, ScramblePicture
// and WriteBmp. Takes uncompressed files whose headers and colour table lie in their
// first bytes, with a picture that is not empty; anything else (run-length files, empty
// pictures, files that do not parse, sizes the library refuses) is NotHandled, with the
// output untouched, so that the library reports it in its own words. Throws ReadError when
// the file cannot be read to its end, and what AtomicFileWriter throws.
StreamOutcome streamScramble(const std::filesystem::path& input, const std::filesystem::path& output,
                             std::uint32_t seed);

} // namespace cli
