#pragma once

// PNG files for the command line and the page, through libspng: a reader that hands out
// rows top-down as the 32-bit words the scramble works on, and a writer that takes them.
// Every PNG kind is read (grey, truecolour, palette, with or without alpha, 1 to 16 bits,
// interlaced or not); what is written is always 8-bit RGB, or RGBA when the picture has
// real alpha. The colour chunks and pHYs travel from reader to writer; text, EXIF and time
// chunks never do, so that a hidden picture does not carry its description in the clear.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace picture {

inline constexpr std::size_t PngSignatureSize = 8;

// The first bytes of a file are PNG's signature.
bool IsPng(std::span<const std::byte> head);

// A PNG can describe a huge picture in a few bytes (zlib packs a row of zeros a
// thousandfold); pictures past these sizes are refused before anything is allocated.
inline constexpr std::uint64_t PngMaxPixels = std::uint64_t(1) << 28; // 1 GiB at 32 bits
inline constexpr std::uint32_t PngMaxSide = std::uint32_t(1) << 20;
// Ancillary chunks are read into memory; a larger one is refused.
inline constexpr std::size_t PngMaxChunkBytes = 16u << 20;

// What a written PNG carries over from the one read, as stored in the file.
struct PngColourChunks {
    struct Chromaticities {
        std::uint32_t whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY;
    };
    struct IccProfile {
        std::string name;
        std::vector<std::byte> profile;
    };
    struct PhysicalSize {
        std::uint32_t x, y;
        std::uint8_t unit; // 1: per metre, 0: aspect ratio only
    };
    std::optional<std::uint8_t> srgbIntent;
    std::optional<std::uint32_t> gamma; // times 100000
    std::optional<Chromaticities> chromaticities;
    std::optional<IccProfile> icc;
    std::optional<PhysicalSize> physicalSize;
};

struct PngInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;
    bool interlaced = false;
    // Colour types 4 and 6, or a tRNS chunk: the alpha of every pixel is kept.
    bool alpha = false;
};

// Reads a PNG from the start. The constructor reads up to the picture data and checks the
// headers; rows then come top-down as words with blue in bits 0-7, green 8-15, red 16-23
// and alpha (255 where the file has none) in 24-31. 16-bit channels keep their top 8 bits.
// An interlaced picture is decoded whole at the first rows asked for. Every failure throws
// PictureError in the system's words: ReadError when the file ends early, InvalidGraphic
// for anything malformed (bad checksums included), and what `read` throws.
class PngReader {
public:
    // Fills the span from the file's next bytes; returns fewer only at the end.
    using Read = std::function<std::size_t(std::span<std::byte>)>;

    explicit PngReader(Read read);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    const PngInfo& info() const;
    const PngColourChunks& colourChunks() const;

    // The next `rows` rows, rows * width words.
    void readRows(std::uint32_t* words, std::size_t rows);
    // readRows in two steps, so that the second can run on another thread than the reading:
    // the rows as the file stores them, then their words, in place.
    void readStoredRows(std::uint32_t* words, std::size_t rows);
    void convertStoredRows(std::uint32_t* words, std::size_t rows) const;
    // After the last row: reads and checks the rest of the file up to IEND.
    void finish();

    class State;

private:
    std::unique_ptr<State> m_state;
};

// How hard the writer tries to make the file small. A scrambled picture is noise, which no
// compressor shrinks: storing it is as small and many times faster.
enum class PngPacking { Compress, Store };

// Picks the packing from the first rows to be written: Store when they look like noise.
PngPacking PackingFor(std::span<const std::uint32_t> words, std::uint32_t width);

// Writes a PNG: the signature and headers at construction, then rows top-down in the
// reader's word layout, then the end. 8-bit RGB, or RGBA with `alpha`. Throws what `write`
// throws; InvalidGraphic for sizes PNG cannot hold.
class PngWriter {
public:
    using Write = std::function<void(std::span<const std::byte>)>;

    PngWriter(Write write, std::uint32_t width, std::uint32_t height, bool alpha, const PngColourChunks& chunks,
              PngPacking packing);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    void writeRows(const std::uint32_t* words, std::size_t rows);
    // After the last row: the end of the file.
    void finish();

    class State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace picture
