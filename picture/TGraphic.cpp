#include "TGraphic.h"

#include "FileIo.h"

namespace picture {

namespace {

// Where a file's first byte goes in its buffer. BMP pixels mostly start 2 bytes past a
// multiple of 4 (54 = 14 + 40, and masks and tables of whole words after it), so there
// they land on a word boundary, where a bitmap can keep them in place.
constexpr std::size_t FileStart = 2;

} // namespace

void TGraphic::LoadFromFile(const std::filesystem::path& path)
{
    ReadFile(ReadFileImage(path, FileStart));
}

void TGraphic::SaveToFile(const std::filesystem::path& path) const
{
    AtomicFileWriter writer(path);
    WriteTo([&writer](std::span<const std::byte> bytes) { writer.write(bytes); });
    writer.commit();
}

void TGraphic::ReadFile(FileImage&& file)
{
    ReadData(file.bytes());
}

} // namespace picture
