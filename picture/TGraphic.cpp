#include "TGraphic.h"

#include "FileIo.h"

namespace picture {

void TGraphic::LoadFromFile(const std::filesystem::path& path)
{
    ReadData(ReadWholeFile(path));
}

void TGraphic::SaveToFile(const std::filesystem::path& path) const
{
    ReplaceFile(path, WriteData());
}

} // namespace picture
