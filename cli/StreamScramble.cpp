#include "StreamScramble.h"

#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "scrambler/KeyStream.h"
#include "scrambler/ScramblePicture.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace fs = std::filesystem;

namespace {

// Headers, masks and colour table must lie in this much of the file's start; they take
// about 1.2 KiB unless a file pads them out.
constexpr std::size_t HeadBytes = 64 * 1024;
// Rows are read, made and written this many bytes at a time: enough to keep system calls
// rare, small enough to stay in the cache between being made and being written.
constexpr std::size_t BlockBytes = 1 << 20;

class InputFile {
public:
    explicit InputFile(const fs::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~InputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int fd() const { return m_fd; }

    // Fills `bytes` from `offset`; false when the file ends first or cannot be read.
    bool readAt(std::span<std::byte> bytes, std::uint64_t offset) const
    {
        while (!bytes.empty()) {
            ssize_t got = ::pread(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes = bytes.subspan(static_cast<std::size_t>(got));
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    int m_fd;
};

// The file's whole extent with only its first bytes filled in. ParseBmpLayout checks the
// regions it finds against the file's length but reads no pixel byte, and the pixels are
// read later in blocks: reserving the extent costs address space only, since pages never
// touched are never made.
class FileHead {
public:
    explicit FileHead(std::size_t fileSize) : m_size(fileSize)
    {
        void* at = ::mmap(nullptr, std::max<std::size_t>(fileSize, 1), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        m_bytes = at == MAP_FAILED ? nullptr : static_cast<std::byte*>(at);
    }
    ~FileHead()
    {
        if (m_bytes != nullptr)
            ::munmap(m_bytes, std::max<std::size_t>(m_size, 1));
    }
    FileHead(const FileHead&) = delete;
    FileHead& operator=(const FileHead&) = delete;

    bool reserved() const { return m_bytes != nullptr; }
    bool fill(const InputFile& file)
    {
        m_filled = std::min(m_size, HeadBytes);
        return file.readAt({m_bytes, m_filled}, 0);
    }
    std::span<const std::byte> file() const { return {m_bytes, m_size}; }
    std::size_t filled() const { return m_filled; }

private:
    std::byte* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_filled = 0;
};

// What SetDepth32 and WriteBmp make of the file's picture, as header fields. A picture that
// is 32 bits plain already keeps its row order, resolutions and fourth bytes; any other is
// converted to a bottom-up one. The colour table travels as the palette, written as the
// table in the info family only; the recorded colour counts are those of the table written.
picture::BmpHeaderFields outputFields(const picture::BmpLayout& layout, std::span<const picture::Colour> table,
                                      bool keptAsIs)
{
    picture::BmpHeaderFields fields;
    fields.headerKind = layout.headerKind;
    fields.width = layout.width;
    fields.height = layout.height;
    fields.order = keptAsIs ? layout.order : picture::RowOrder::BottomUp;
    fields.bitCount = 32;
    fields.encoding = picture::BitmapEncoding::Plain;
    fields.xPelsPerMeter = keptAsIs ? layout.xPelsPerMeter : 0;
    fields.yPelsPerMeter = keptAsIs ? layout.yPelsPerMeter : 0;
    if (layout.headerKind == picture::BmpHeaderKind::Info)
        fields.table = table.first(layout.tableEntries);
    fields.coloursUsed = std::uint32_t(fields.table.size());
    fields.coloursImportant = 0;
    return fields;
}

} // namespace

StreamOutcome streamScramble(const fs::path& input, const fs::path& output, std::uint32_t seed)
{
    // Pixels are written as the machine holds its words.
    if constexpr (std::endian::native != std::endian::little)
        return StreamOutcome::NotHandled;

    InputFile file(input);
    struct stat info {};
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return StreamOutcome::NotHandled;
    FileHead head(static_cast<std::size_t>(info.st_size));
    if (!head.reserved() || !head.fill(file))
        return StreamOutcome::NotHandled;

    picture::BmpLayout layout;
    try {
        layout = picture::ParseBmpLayout(head.file());
    } catch (const picture::PictureError&) {
        return StreamOutcome::NotHandled;
    }
    const std::uint64_t tableEnd = layout.tableOffset + std::uint64_t(layout.tableEntries) * layout.tableEntrySize;
    const std::uint64_t pixelCount = std::uint64_t(layout.width) * std::uint64_t(layout.height);
    if (layout.Empty() || layout.RunLength() || tableEnd > head.filled()
        || pixelCount > picture::BmpMaxImageBytes / 4)
        return StreamOutcome::NotHandled;

    const auto table = picture::ReadColourTable(head.file(), layout);
    const bool keptAsIs = layout.bitCount == 32 && layout.compression == picture::BmpCompression::Plain;
    const picture::BmpHeaderFields fields = outputFields(layout, table, keptAsIs);
    picture::BmpRowDecoder decoder;
    if (!keptAsIs)
        decoder = picture::BmpRowDecoder(layout.bitCount, layout.Encoding(), layout.masks, table);

    std::vector<std::byte> headers;
    picture::AppendBmpHeaders(headers, fields);

    const std::size_t width = std::size_t(layout.width);
    const std::size_t height = std::size_t(layout.height);
    const std::size_t sourceStride = layout.stride;
    const std::size_t rowBytes = width * 4;
    const std::size_t blockRows = std::clamp<std::size_t>(BlockBytes / std::max(rowBytes, sourceStride), 1, height);
    std::vector<std::byte> source(blockRows * sourceStride);
    std::vector<std::uint32_t> made(blockRows * width);
    const bool sourceTopDown = layout.order == picture::RowOrder::TopDown;
    const bool outputTopDown = fields.order == picture::RowOrder::TopDown;

    scrambler::KeyStream keys;
    keys.Reseed(seed);
    const std::uint64_t seeded = keys.state();

    picture::AtomicFileWriter writer(output);
    writer.write(headers);
    // Blocks go out in the output's stored order. Each holds picture rows [top, top + count),
    // whose keys follow one another, so one jump finds the first key and the rest run on.
    // Picture row y is stored row y (top-down) or height - 1 - y (bottom-up), in the source
    // and in the output alike; within a block that is index y - top or count - 1 - (y - top).
    for (std::size_t first = 0; first < height; first += blockRows) {
        const std::size_t count = std::min(blockRows, height - first);
        const std::size_t top = outputTopDown ? first : height - first - count;
        const std::size_t sourceFirst = sourceTopDown ? top : height - top - count;
        if (!file.readAt({source.data(), count * sourceStride}, layout.pixelOffset + std::uint64_t(sourceFirst) * sourceStride))
            throw picture::ReadError();

        std::uint64_t state = scrambler::JumpAhead(std::uint64_t(top) * width).apply(seeded);
        for (std::size_t k = 0; k < count; ++k) {
            const std::byte* from = source.data() + (sourceTopDown ? k : count - 1 - k) * sourceStride;
            std::uint32_t* to = made.data() + (outputTopDown ? k : count - 1 - k) * width;
            if (keptAsIs)
                std::memcpy(to, from, rowBytes);
            else
                decoder.Decode({from, sourceStride}, 0, std::uint32_t(width), to);
            state = scrambler::XorKeys(to, width, state);
        }
        writer.write(std::as_bytes(std::span<const std::uint32_t>(made.data(), count * width)));
    }
    writer.commit();
    return StreamOutcome::Written;
}

} // namespace cli
