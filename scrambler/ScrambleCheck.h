#pragma once

#include "KeyStream.h"
#include "PicturePixels.h"
#include "PixelAreas.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace scrambler {

// Whether a picture (or some areas of it) is plain or scrambled with a given seed, told from
// the pixels alone: a scrambled file carries no marker.
//
// The statistic. Neighbouring bytes of a plain picture are alike: the differences between
// horizontal neighbours, vertical neighbours and the colour channels of one pixel (each
// modulo 256) crowd on a few values. Bytes XORed with the keystream are uniformly random
// whatever they were, so those differences spread evenly over all 256 values. Each of the
// three kinds of difference is tested for uniformity on its own: the G statistic
// (2 N ln 2 times the entropy's shortfall from 8 bits) for large samples, and for samples of
// any size exact bounds on how often uniform bytes would pile that many differences on one
// value or within 3 of zero. "Structured" means one of them would happen to random bytes
// with a chance below about 1e-12.
//
// The verdict tests two pictures made of the same sampled rows: the rows as they are, and
// what a restore with the seed would make of them (XORed with the keys the whole-picture pass
// gives those pixels). If the picture is plain, the restore is uniformly random whatever the
// picture shows; if it is scrambled with the seed, the rows as they are are uniformly random.
// So:
//   structured as is, random restored  -> Plain
//   random as is, structured restored  -> Scrambled (with this seed), if the restore's
//                                         pattern is also strong: at least half a bit per
//                                         byte below random (a seed near the right one
//                                         leaves a faint one)
//   otherwise random as is             -> Unsure: noise, a picture scrambled with another
//                                         seed, or too few pixels to tell (1 x 1)
//   both structured                    -> Unsure: part of it is scrambled, part is not
// A wrong Plain or Scrambled needs random bytes to look structured, a chance kept below
// 1e-10 per verdict.
enum class ScrambleState { Plain, Scrambled, Unsure };

// "plain", "scrambled", "unsure": the fixed words zandrel-cli prints.
const char* ScrambleStateName(ScrambleState state);

// The three kinds of neighbour difference.
enum class DifferenceKind { Horizontal, Vertical, AcrossChannels };
inline constexpr std::size_t DifferenceKinds = 3;

// One kind's differences in one of the two pictures.
struct DifferenceFigures {
    std::uint64_t count = 0; // differences counted
    double entropy = 0;      // of their histogram, bits per byte (8 for perfectly even)
    double gStatistic = 0;   // 2 * count * ln 2 * (8 - entropy)
    double shortfall = 0;    // bits per byte below the entropy random bytes of this count have
    bool structured = false;
};

struct ScrambleEvidence {
    std::array<DifferenceFigures, DifferenceKinds> asIs;
    std::array<DifferenceFigures, DifferenceKinds> restored;
    bool asIsStructured = false;
    bool restoredStructured = false;
    std::uint64_t pixelsSampled = 0;
    ScrambleState state = ScrambleState::Unsure;
};

// Limits of the sample, so that a picture of any size answers at once.
inline constexpr std::uint64_t CheckSamplePixels = std::uint64_t{1} << 18;
inline constexpr std::uint32_t CheckMaxRowPairs = 1024;
inline constexpr std::uint32_t CheckMaxColumns = 1 << 16;

// The check fed row by row, for readers that stream: it names the rows it wants (pairs of
// neighbouring rows spread evenly over the areas' height) and the columns it looks at, and
// the caller hands in just those rows, top to bottom.
class ScrambleCheck {
public:
    // `areas` belongs to the picture (its size is the picture's); the keys are those of the
    // whole-picture pass from `seed`. The rows asked for lie within `rowReach` rows from the
    // areas' top row (a reader that cannot seek, say a compressed stream, bounds its work).
    ScrambleCheck(const AreaSet& areas, std::uint32_t seed, std::uint32_t rowReach = UINT32_MAX);

    // The picture rows to hand in, ascending, each once.
    std::span<const std::uint32_t> rows() const { return m_rows; }
    // Only these columns of each row are read.
    ColumnSpan columns() const { return m_columns; }

    // `row` is picture row y's word for column 0, valid through columns().end. Rows not in
    // rows(), or out of order, are ignored.
    void AddRow(std::uint32_t y, const std::uint32_t* row);

    ScrambleEvidence Result() const;

private:
    using Histogram = std::array<std::uint64_t, 256>;
    struct Histograms {
        std::array<Histogram, DifferenceKinds> kinds{};
    };

    AreaSet m_areas;
    std::uint32_t m_width = 0;
    std::uint64_t m_seeded = 0;
    std::vector<std::uint32_t> m_rows;
    std::size_t m_nextRow = 0;
    ColumnSpan m_columns;

    std::vector<ColumnSpan> m_spans;       // the current row's, cut to m_columns
    std::vector<ColumnSpan> m_aboveSpans;  // the row above's, when it was sampled
    std::vector<ColumnSpan> m_common;      // columns in both
    std::vector<std::uint32_t> m_restored; // the current row restored, indexed by column - m_columns.begin
    std::vector<std::uint32_t> m_aboveAsIs;
    std::vector<std::uint32_t> m_aboveRestored;
    bool m_haveAbove = false;
    std::uint32_t m_aboveY = 0;
    std::uint64_t m_pixels = 0;

    Histograms m_asIs;
    Histograms m_restoredCounts;
};

// The figures and verdict of one kind's histogram; exposed for tests.
DifferenceFigures JudgeDifferences(std::span<const std::uint64_t, 256> histogram);

// The check over a picture held whole; throws std::invalid_argument when the areas were made
// for a picture of another size.
ScrambleEvidence CheckScramble(const PicturePixels& pixels, std::uint32_t seed = KeySeed);
ScrambleEvidence CheckScramble(const PicturePixels& pixels, const AreaSet& areas, std::uint32_t seed = KeySeed);

} // namespace scrambler
