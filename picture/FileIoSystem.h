#pragma once

// Inside picture/: what the system-free file layer (FileIo.cpp) asks of each system's file
// (FileIoPosix.cpp, FileIoWin32.cpp). Both systems give these the same names, so that the
// same road reads the same on either side.

#include "FileIo.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace picture {

namespace system {

// The size of the regular file `file` is open on, or the system's reason to refuse it:
// anything else might never end (a device, a FIFO nobody writes) or is no picture (a
// folder).
std::error_code RegularSize(const FileHandle& file, std::uint64_t& size);

} // namespace system

// A writer's state: the road it takes and the output it writes, kept here; where the
// target is and what stands there, kept by the system in its Place.
class AtomicFileWriter::State {
public:
    enum class Road {
        Replace,  // a temporary beside the target, renamed over it
        InPlace,  // a temporary elsewhere, gone with its last handle, then written over the target
        Straight, // into a FIFO, device, socket, pipe or standard output, as the bytes come
    };

    State();
    ~State();

    std::string display; // the name as the caller spelt it, for messages
    Road road = Road::Replace;
    FileHandle out;
    bool spent = false;
    std::uint64_t written = 0;

    struct Place;
    std::unique_ptr<Place> place;

    [[noreturn]] void failCreate(std::error_code reason);
    [[noreturn]] void failWrite(std::error_code reason);
    // Spends the writer: the output closed, a temporary removed.
    void discard();

    // The system's steps.
    // Looks at what stands at `path` and opens the output on the road the rule takes.
    void openTarget(const std::filesystem::path& path);
    bool openBeside(std::error_code& reason);
    void openElsewhere();
    // Removes the temporary, if one is live, and forgets it.
    void dropTemporary();
    // After each write.
    void wrote();
    void commitReplace();
    // Writes the `written` bytes of `from` over the target in place, uncut by interrupts.
    void writeInPlace(const FileHandle& from);
};

} // namespace picture
