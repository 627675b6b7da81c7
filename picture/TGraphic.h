#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace picture {

struct FileImage;

// Receives a file's bytes piece by piece, in order.
using ByteSink = std::function<void(std::span<const std::byte>)>;

// What every picture kind shares: a size, reading itself from a file's bytes and writing
// its own bytes back. Painting belongs to the view (platform/), which knows the kinds.
class TGraphic {
public:
    virtual ~TGraphic() = default;

    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    bool Empty() const { return Width() == 0 || Height() == 0; }

    // Reads the whole file, then the kind's bytes. On failure the graphic is as before.
    void LoadFromFile(const std::filesystem::path& path);
    // Replaces the file atomically with the kind's bytes (FileIo.h).
    void SaveToFile(const std::filesystem::path& path) const;

    // Builds the new state aside and swaps it in only on success: a graphic is never
    // left half read.
    virtual void ReadData(std::span<const std::byte> bytes) = 0;
    virtual std::vector<std::byte> WriteData() const = 0;
    // ReadData from a file read whole, which a kind may keep instead of copying from it.
    virtual void ReadFile(FileImage&& file);
    // WriteData's bytes handed out in pieces, which a kind may give from its own storage.
    virtual void WriteTo(const ByteSink& sink) const { sink(WriteData()); }

    // Called after every change of the graphic's content or size; the holding picture
    // forwards it to its view.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

protected:
    void Changed() const
    {
        if (m_onChange)
            m_onChange();
    }

private:
    std::function<void()> m_onChange;
};

} // namespace picture
