#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace picture {

// The whole file, closed again before returning. Throws FileOpenError when it cannot be
// opened (missing, a folder, no permission), ReadError when reading fails part-way.
std::vector<std::byte> ReadWholeFile(const std::filesystem::path& path);

// Replaces `path` with exactly `bytes`, never leaving a partial file: the bytes go to a new
// temporary file beside the target, are flushed to disk, and only then renamed over it.
// On any failure the old file is as it was and the temporary is gone. Throws
// FileCreateError when the file cannot be made (missing folder, no permission, a folder
// in the way), WriteError when the bytes cannot all be written (disk full, size limit).
void ReplaceFile(const std::filesystem::path& path, std::span<const std::byte> bytes);

} // namespace picture
