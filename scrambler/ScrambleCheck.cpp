#include "ScrambleCheck.h"

#include "ScramblePicture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace scrambler {

namespace {

// Below this chance (natural log of 1e-12) random bytes are taken not to show a pattern.
// Eighteen tests make a verdict (three kinds, three tests, two pictures), so a wrong one
// stays below 2e-11.
const double LogChanceOfChance = std::log(1e-12);
// The G statistic of uniform bytes follows a chi-square law of 255 degrees of freedom (mean
// 255, deviation 22.6) once every value is expected about ten times; 600 lies 15 deviations
// out, beyond 1e-25 even allowing for that law's rough tail at such counts.
constexpr std::uint64_t GMinCount = 2560;
constexpr double GStructured = 600;
// Plain pictures, dithered ones included, put most differences within 3 of zero.
constexpr int NearZero = 3;

// A restore with a seed whose reseeded state differs from the right one's by a multiple of
// 2^24 still leaves a faint pattern between neighbouring pixels (measured: at most 0.16 bits
// per byte below random). Scrambled is only said when the restore shows a pattern this much
// stronger than random bytes of the same count would: real pictures show 2.6 bits and more,
// noise pictures 0.2 and more.
constexpr double ScrambledShortfall = 0.5;

double logChoose(std::uint64_t n, std::uint64_t k)
{
    return std::lgamma(double(n) + 1) - std::lgamma(double(k) + 1) - std::lgamma(double(n - k) + 1);
}

// An upper bound on the log-chance that `count` or more of `n` independent draws hit an
// outcome of probability p: the union over every set of `count` draws.
double logTailBound(std::uint64_t n, std::uint64_t count, double p)
{
    return logChoose(n, count) + double(count) * std::log(p);
}

// The entropy, in bits, that the histogram of `n` uniformly random bytes has on average: 8
// less about 255 / (2 n ln 2) for large n, much less for small n (6 bytes hold at most
// log2 6 bits). Summed over the binomial law of one value's count.
double expectedRandomEntropy(std::uint64_t n)
{
    if (n < 2)
        return 0;
    const double p = 1.0 / 256;
    const double mean = double(n) * p;
    const double deviation = std::sqrt(mean * (1 - p));
    const std::uint64_t low = std::uint64_t(std::max(2.0, mean - 12 * deviation));
    const std::uint64_t high = std::min<std::uint64_t>(n, std::uint64_t(mean + 12 * deviation + 24));
    double expectedKLogK = 0; // E[k ln k] for one value's count k
    for (std::uint64_t k = low; k <= high; ++k) {
        const double logPmf = logChoose(n, k) + double(k) * std::log(p) + double(n - k) * std::log1p(-p);
        expectedKLogK += std::exp(logPmf) * double(k) * std::log(double(k));
    }
    const double nats = std::log(double(n)) - 256 * expectedKLogK / double(n);
    return std::max(0.0, nats / std::log(2.0));
}

struct Selection {
    std::vector<std::uint32_t> rows;
    ColumnSpan columns;
};

Selection selectSample(const AreaSet& areas, std::uint32_t rowReach)
{
    Selection selection;
    if (areas.empty())
        return selection;

    std::uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX;
    std::vector<ColumnSpan> heights; // rows [begin, end) each area covers
    for (const PixelArea& area : areas.areas()) {
        left = std::min(left, area.x);
        right = std::max(right, area.x + area.width);
        top = std::min(top, area.y);
        heights.push_back({area.y, area.y + area.height});
    }
    if (right - left > CheckMaxColumns) {
        left += (right - left - CheckMaxColumns) / 2;
        right = left + CheckMaxColumns;
    }
    selection.columns = {left, right};

    // The covered rows as merged intervals, no deeper than the reach allows.
    const std::uint64_t reachEnd = std::uint64_t(top) + rowReach;
    std::sort(heights.begin(), heights.end(), [](const ColumnSpan& a, const ColumnSpan& b) { return a.begin < b.begin; });
    std::vector<ColumnSpan> covered;
    for (ColumnSpan span : heights) {
        if (span.begin >= reachEnd)
            break;
        span.end = std::uint32_t(std::min<std::uint64_t>(span.end, reachEnd));
        if (!covered.empty() && span.begin <= covered.back().end)
            covered.back().end = std::max(covered.back().end, span.end);
        else
            covered.push_back(span);
    }
    std::uint64_t total = 0;
    for (const ColumnSpan& span : covered)
        total += span.end - span.begin;
    if (total == 0)
        return selection;

    const std::uint64_t width = right - left;
    std::uint64_t pairs = std::clamp<std::uint64_t>(CheckSamplePixels / (2 * width), 1, CheckMaxRowPairs);
    pairs = std::min<std::uint64_t>(pairs, std::max<std::uint64_t>(total / 2, 1));

    // Row number v among the covered rows -> the interval holding it and the picture row.
    const auto locate = [&](std::uint64_t v) {
        std::size_t i = 0;
        while (v >= covered[i].end - covered[i].begin) {
            v -= covered[i].end - covered[i].begin;
            ++i;
        }
        return std::pair{i, std::uint32_t(covered[i].begin + v)};
    };
    for (std::uint64_t i = 0; i < pairs; ++i) {
        // The pair sits in the middle of its share of the covered rows.
        const std::uint64_t middle = (2 * i + 1) * total / (2 * pairs);
        const auto [interval, y] = locate(middle);
        const ColumnSpan span = covered[interval];
        if (y + 1 < span.end) {
            selection.rows.push_back(y);
            selection.rows.push_back(y + 1);
        } else if (y > span.begin) {
            selection.rows.push_back(y - 1);
            selection.rows.push_back(y);
        } else {
            selection.rows.push_back(y);
        }
    }
    std::sort(selection.rows.begin(), selection.rows.end());
    selection.rows.erase(std::unique(selection.rows.begin(), selection.rows.end()), selection.rows.end());
    return selection;
}

void cutTo(std::vector<ColumnSpan>& spans, ColumnSpan window)
{
    std::size_t kept = 0;
    for (ColumnSpan span : spans) {
        span.begin = std::max(span.begin, window.begin);
        span.end = std::min(span.end, window.end);
        if (span.begin < span.end)
            spans[kept++] = span;
    }
    spans.resize(kept);
}

void intersect(const std::vector<ColumnSpan>& a, const std::vector<ColumnSpan>& b, std::vector<ColumnSpan>& out)
{
    out.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t begin = std::max(a[i].begin, b[j].begin);
        const std::uint32_t end = std::min(a[i].end, b[j].end);
        if (begin < end)
            out.push_back({begin, end});
        if (a[i].end < b[j].end)
            ++i;
        else
            ++j;
    }
}

inline std::uint8_t channel(std::uint32_t word, int c) { return std::uint8_t(word >> (8 * c)); }

// Adds one row's differences to the histograms. `row` and `above` are indexed by column
// minus `origin`; `above` is null when the row above was not sampled.
void countRow(const std::uint32_t* row, const std::uint32_t* above, std::uint32_t origin,
              const std::vector<ColumnSpan>& spans, const std::vector<ColumnSpan>& common,
              std::array<std::array<std::uint64_t, 256>, DifferenceKinds>& kinds)
{
    auto& horizontal = kinds[std::size_t(DifferenceKind::Horizontal)];
    auto& vertical = kinds[std::size_t(DifferenceKind::Vertical)];
    auto& across = kinds[std::size_t(DifferenceKind::AcrossChannels)];
    for (const ColumnSpan& span : spans) {
        for (std::uint32_t x = span.begin - origin; x < span.end - origin; ++x) {
            const std::uint32_t word = row[x];
            ++across[std::uint8_t(channel(word, 1) - channel(word, 0))];
            ++across[std::uint8_t(channel(word, 2) - channel(word, 1))];
            if (x > span.begin - origin) {
                const std::uint32_t left = row[x - 1];
                for (int c = 0; c < 3; ++c)
                    ++horizontal[std::uint8_t(channel(word, c) - channel(left, c))];
            }
        }
    }
    if (above == nullptr)
        return;
    for (const ColumnSpan& span : common) {
        for (std::uint32_t x = span.begin - origin; x < span.end - origin; ++x) {
            for (int c = 0; c < 3; ++c)
                ++vertical[std::uint8_t(channel(row[x], c) - channel(above[x], c))];
        }
    }
}

} // namespace

const char* ScrambleStateName(ScrambleState state)
{
    switch (state) {
    case ScrambleState::Plain:
        return "plain";
    case ScrambleState::Scrambled:
        return "scrambled";
    case ScrambleState::Unsure:
        break;
    }
    return "unsure";
}

DifferenceFigures JudgeDifferences(std::span<const std::uint64_t, 256> histogram)
{
    DifferenceFigures figures;
    std::uint64_t most = 0, nearZero = 0;
    for (int d = 0; d < 256; ++d) {
        figures.count += histogram[d];
        most = std::max(most, histogram[d]);
        if (d <= NearZero || d >= 256 - NearZero)
            nearZero += histogram[d];
    }
    if (figures.count == 0)
        return figures;
    const double n = double(figures.count);
    double sum = 0; // of count * ln(count)
    for (const std::uint64_t k : histogram) {
        if (k > 0)
            sum += double(k) * std::log(double(k));
    }
    const double entropyNats = std::log(n) - sum / n;
    figures.entropy = std::max(0.0, entropyNats / std::log(2.0));
    figures.gStatistic = std::max(0.0, 2 * (sum - n * std::log(n) + n * std::log(256.0)));

    const bool gSays = figures.count >= GMinCount && figures.gStatistic >= GStructured;
    const bool pileSays = std::log(256.0) + logTailBound(figures.count, most, 1.0 / 256) <= LogChanceOfChance;
    const bool nearZeroSays = logTailBound(figures.count, nearZero, (2 * NearZero + 1) / 256.0) <= LogChanceOfChance;
    figures.structured = gSays || pileSays || nearZeroSays;
    figures.shortfall = std::max(0.0, expectedRandomEntropy(figures.count) - figures.entropy);
    return figures;
}

ScrambleCheck::ScrambleCheck(const AreaSet& areas, std::uint32_t seed, std::uint32_t rowReach)
    : m_areas(areas), m_width(areas.pictureWidth())
{
    KeyStream keys;
    keys.Reseed(seed);
    m_seeded = keys.state();
    Selection selection = selectSample(m_areas, rowReach);
    m_rows = std::move(selection.rows);
    m_columns = selection.columns;
    const std::size_t columns = m_columns.end - m_columns.begin;
    m_restored.resize(columns);
    m_aboveAsIs.resize(columns);
    m_aboveRestored.resize(columns);
}

void ScrambleCheck::AddRow(std::uint32_t y, const std::uint32_t* row)
{
    if (m_nextRow >= m_rows.size() || m_rows[m_nextRow] != y)
        return;
    ++m_nextRow;

    m_areas.SpansOf(y, m_spans);
    cutTo(m_spans, m_columns);
    const std::uint32_t origin = m_columns.begin;
    const std::uint32_t* asIs = row + origin;
    for (const ColumnSpan& span : m_spans) {
        std::uint32_t* restored = m_restored.data() + (span.begin - origin);
        std::copy(asIs + (span.begin - origin), asIs + (span.end - origin), restored);
        const std::uint64_t first = std::uint64_t(y) * m_width + span.begin;
        XorKeys(restored, span.end - span.begin, JumpAhead(first).apply(m_seeded));
        m_pixels += span.end - span.begin;
    }

    const bool withAbove = m_haveAbove && m_aboveY + 1 == y;
    if (withAbove)
        intersect(m_spans, m_aboveSpans, m_common);
    countRow(asIs, withAbove ? m_aboveAsIs.data() : nullptr, origin, m_spans, m_common, m_asIs.kinds);
    countRow(m_restored.data(), withAbove ? m_aboveRestored.data() : nullptr, origin, m_spans, m_common,
             m_restoredCounts.kinds);

    for (const ColumnSpan& span : m_spans)
        std::copy(asIs + (span.begin - origin), asIs + (span.end - origin), m_aboveAsIs.data() + (span.begin - origin));
    std::swap(m_restored, m_aboveRestored);
    std::swap(m_spans, m_aboveSpans);
    m_haveAbove = true;
    m_aboveY = y;
}

ScrambleEvidence ScrambleCheck::Result() const
{
    ScrambleEvidence evidence;
    evidence.pixelsSampled = m_pixels;
    for (std::size_t k = 0; k < DifferenceKinds; ++k) {
        evidence.asIs[k] = JudgeDifferences(m_asIs.kinds[k]);
        evidence.restored[k] = JudgeDifferences(m_restoredCounts.kinds[k]);
        evidence.asIsStructured = evidence.asIsStructured || evidence.asIs[k].structured;
        evidence.restoredStructured = evidence.restoredStructured || evidence.restored[k].structured;
    }
    bool restoredStrongly = false;
    for (const DifferenceFigures& figures : evidence.restored)
        restoredStrongly = restoredStrongly || (figures.structured && figures.shortfall >= ScrambledShortfall);
    if (evidence.asIsStructured && !evidence.restoredStructured)
        evidence.state = ScrambleState::Plain;
    else if (!evidence.asIsStructured && restoredStrongly)
        evidence.state = ScrambleState::Scrambled;
    return evidence;
}

ScrambleEvidence CheckScramble(const PicturePixels& pixels, const AreaSet& areas, std::uint32_t seed)
{
    if (areas.pictureWidth() != pixels.Width() || areas.pictureHeight() != pixels.Height())
        throw std::invalid_argument("areas made for a picture of another size");
    ScrambleCheck check(areas, seed);
    for (const std::uint32_t y : check.rows())
        check.AddRow(y, pixels.Row(y));
    return check.Result();
}

ScrambleEvidence CheckScramble(const PicturePixels& pixels, std::uint32_t seed)
{
    return CheckScramble(pixels, AreaSet::Whole(pixels.Width(), pixels.Height()), seed);
}

} // namespace scrambler
