// threads-and-files: the batch's way of working and nothing else, to tell a fault of the
// program from one of the system it runs on. Workers (std::jthread, as the batch starts
// them) take file numbers from one atomic counter; each writes a file the way the save
// rule does (a temporary beside the target through CreateFileW, WriteFile in blocks,
// FlushFileBuffers, MoveFileExW over the target with write-through), reads it back and
// checks every byte and removes it; the main thread waits on a condition variable with a 200 ms tick, as
// the batch's progress line does. With "threads", the workers only count under the mutex:
// threads alone, no files.
// Usage: threads-and-files FOLDER WORKERS FILES [files|threads]; exit 0 when every file (or
// count) came out right, 1 with a line per fault otherwise.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD BlockSize = 64 * 1024;
constexpr int BlocksPerFile = 8;

std::mutex g_reportMutex;

void report(const std::wstring& what, DWORD error)
{
    const std::lock_guard lock(g_reportMutex);
    std::fwprintf(stderr, L"threads-and-files: %ls: error %lu\n", what.c_str(), static_cast<unsigned long>(error));
}

unsigned char byteOf(std::size_t file, std::size_t at)
{
    return static_cast<unsigned char>((file * 131 + at * 7 + (at >> 9)) & 0xFF);
}

bool writeAndCheck(const std::wstring& folder, std::size_t file)
{
    const std::wstring target = folder + L"\\out-" + std::to_wstring(file) + L".bin";
    const std::wstring temporary = folder + L"\\.tmp-" + std::to_wstring(file);
    std::vector<unsigned char> block(BlockSize);

    HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        report(L"CreateFileW " + temporary, GetLastError());
        return false;
    }
    bool ok = true;
    for (int b = 0; b < BlocksPerFile && ok; ++b) {
        for (DWORD i = 0; i < BlockSize; ++i)
            block[i] = byteOf(file, std::size_t(b) * BlockSize + i);
        DWORD written = 0;
        if (!WriteFile(out, block.data(), BlockSize, &written, nullptr) || written != BlockSize) {
            report(L"WriteFile " + temporary, GetLastError());
            ok = false;
        }
    }
    if (ok && !FlushFileBuffers(out)) {
        report(L"FlushFileBuffers " + temporary, GetLastError());
        ok = false;
    }
    CloseHandle(out);
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        report(L"MoveFileExW " + target, GetLastError());
        ok = false;
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return false;
    }

    HANDLE in = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        report(L"CreateFileW " + target, GetLastError());
        return false;
    }
    for (int b = 0; b < BlocksPerFile && ok; ++b) {
        DWORD read = 0;
        if (!ReadFile(in, block.data(), BlockSize, &read, nullptr) || read != BlockSize) {
            report(L"ReadFile " + target, GetLastError());
            ok = false;
            break;
        }
        for (DWORD i = 0; i < BlockSize && ok; ++i) {
            if (block[i] != byteOf(file, std::size_t(b) * BlockSize + i)) {
                report(L"wrong byte in " + target + L" at " + std::to_wstring(std::size_t(b) * BlockSize + i), 0);
                ok = false;
            }
        }
    }
    CloseHandle(in);
    if (!DeleteFileW(target.c_str())) {
        report(L"DeleteFileW " + target, GetLastError());
        ok = false;
    }
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4 && argc != 5) {
        std::fputs("usage: threads-and-files FOLDER WORKERS FILES [files|threads]\n", stderr);
        return 2;
    }
    const std::wstring folder = argv[1];
    const std::size_t workers = std::wcstoul(argv[2], nullptr, 10);
    const std::size_t files = std::wcstoul(argv[3], nullptr, 10);
    const bool withFiles = argc == 4 || std::wstring(argv[4]) == L"files";
    if (workers == 0 || files == 0)
        return 2;

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> faults{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t running = workers;
    std::size_t counted = 0;
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < files;) {
            if (withFiles) {
                if (!writeAndCheck(folder, k))
                    faults.fetch_add(1);
            } else {
                const std::lock_guard lock(mutex);
                ++counted;
            }
        }
        const std::lock_guard lock(mutex);
        if (--running == 0)
            allDone.notify_all();
    };
    {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < workers; ++t)
            pool.emplace_back(work);
        std::unique_lock lock(mutex);
        std::size_t ticks = 0;
        while (!allDone.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; }))
            ++ticks;
    }
    if (!withFiles && counted != files) {
        std::fprintf(stderr, "threads-and-files: counted %zu of %zu\n", counted, files);
        return 1;
    }
    if (faults != 0) {
        std::fprintf(stderr, "threads-and-files: %zu of %zu files went wrong\n", faults.load(), files);
        return 1;
    }
    std::printf("threads-and-files: %zu %s by %zu workers, all right\n", files, withFiles ? "files" : "counts", workers);
    return 0;
}
