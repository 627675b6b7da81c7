// The window's three steps on a 4096 x 4096 24-bit file, on Qt's offscreen platform, through
// TForm1's own handlers with the scripted user answering the dialogs:
//
//   Open     the open dialog confirmed, the file read, the picture held, the view painted
//   Encrypt  the first press (conversion to 32 bits, the pass, the repaint), and a later
//            press (the pass and the repaint) against the bare pass over the same picture
//   Save     the save dialog confirmed, the file written and put in place, the message ready
//
// Each iteration is paired with zandrel-cli's whole job on the same file (the program run
// as a process, `scramble IN OUT`, a new output each time, as Save here writes a new file),
// timed in the same run; `x_cli` is the step's time over the job's, pair by pair, beside
// its `goal`. BM_Window/PeakMemory runs zandrel-window-memory, which opens and scrambles an
// 8192 x 8192 picture in a window of its own, and reports its peak resident memory against
// the file's size plus one 32-bit picture plus 10%.
#include "app/Unit1.h"

#include "picture/TBitmap.h"
#include "platform/Application.h"
#include "platform/ScriptedUser.h"
#include "scrambler/ScramblePicture.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t Side = 4096;

void put(std::vector<char>& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + std::size_t(i)] = char(value >> (8 * i) & 0xFF);
}

// A side x side 24-bit bottom-up BMP of noise.
void writeNoiseBmp(const fs::path& path, std::uint32_t side)
{
    const std::size_t stride = (std::size_t(side) * 3 + 3) / 4 * 4;
    std::vector<char> file(54 + stride * side);
    file[0] = 'B';
    file[1] = 'M';
    put(file, 2, std::uint32_t(file.size()), 4);
    put(file, 10, 54, 4);
    put(file, 14, 40, 4);
    put(file, 18, side, 4);
    put(file, 22, side, 4);
    put(file, 26, 1, 2);
    put(file, 28, 24, 2);
    put(file, 34, std::uint32_t(stride * side), 4);
    std::mt19937_64 noise(12345);
    for (std::size_t i = 54; i + 8 <= file.size(); i += 8) {
        const std::uint64_t value = noise();
        std::memcpy(file.data() + i, &value, 8);
    }
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
}

fs::path binFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The folder with the input, made once, removed at exit.
struct Workspace {
    Workspace()
    {
        char pattern[] = "/tmp/zandrel-window-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        input = folder / "in.bmp";
        writeNoiseBmp(input, Side);
    }
    ~Workspace()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    fs::path input;
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

// Runs a program to its end; its output goes to `output` when given, else nowhere.
int run(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr && ::pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (output != nullptr && pipeFds[0] >= 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, std::size_t(got));
        ::close(pipeFds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename F>
double timed(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// zandrel-cli's whole job on the input, into a new file.
double cliJob()
{
    const fs::path output = workspace().folder / "cli-out.bmp";
    fs::remove(output);
    const double seconds = timed([&] {
        if (run({(binFolder() / "zandrel-cli").string(), "scramble", workspace().input.string(), output.string()}) != 0)
            std::abort();
    });
    fs::remove(output);
    return seconds;
}

// One window, shown, with the scripted user at hand.
struct Window {
    Window()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::unsetenv("ZANDREL_KEY_SEED");
        platform::Application->setTitle("Zandrel1.0.0");
        platform::Application->Initialize();
        form = std::make_unique<app::TForm1>();
        form->Show();
        QApplication::processEvents();
    }
    void open()
    {
        user.answerFileName(workspace().input.string());
        form->OpenthepictureofBMP1->Click();
        QApplication::processEvents(); // the repaint the new picture scheduled
    }
    void press()
    {
        form->Button2->Click();
        QApplication::processEvents();
    }
    void save(const std::string& name)
    {
        user.answerFileName((workspace().folder / name).string());
        form->End1->Click();
        if (user.messages().empty())
            std::abort();
        user.forgetShown();
    }

    platform::ScriptedUser user;
    std::unique_ptr<app::TForm1> form;
};

void report(benchmark::State& state, double step, double yardstick, double goal, const char* against)
{
    const double ratio = yardstick > 0 ? step / yardstick : 0;
    state.counters[std::string("x_") + against] = ratio;
    state.counters["goal"] = goal;
    state.SetLabel(std::string(ratio <= goal ? "ok" : "MISSED") + ": at most " + std::to_string(goal).substr(0, 3)
                   + " x " + (std::string(against) == "cli" ? "zandrel-cli's whole job" : "the bare pass"));
}

void BM_WindowOpen(benchmark::State& state)
{
    Window window;
    // One round of each first, untimed: the first big allocation of a process, and the
    // first run of the program, cost what the system makes them cost, not what they do.
    window.open();
    cliJob();
    double step = 0;
    double job = 0;
    for (auto _ : state) {
        const double seconds = timed([&] { window.open(); });
        state.SetIterationTime(seconds);
        step += seconds;
        job += cliJob();
    }
    report(state, step, job, 1.5, "cli");
}

void BM_WindowEncryptFirstPress(benchmark::State& state)
{
    Window window;
    window.open();
    window.press();
    cliJob();
    double step = 0;
    double job = 0;
    for (auto _ : state) {
        window.open(); // untimed: a picture as Open leaves it
        const double seconds = timed([&] { window.press(); });
        state.SetIterationTime(seconds);
        step += seconds;
        job += cliJob();
    }
    report(state, step, job, 0.7, "cli");
}

void BM_WindowEncryptLaterPress(benchmark::State& state)
{
    Window window;
    window.open();
    window.press();
    // The bare pass over a picture of the same size and layout.
    picture::TBitmap bare = window.form->Image1->Picture().AsBitmap();
    const scrambler::PicturePixels pixels = bare.Pixels();
    double step = 0;
    double pass = 0;
    for (auto _ : state) {
        const double seconds = timed([&] { window.press(); });
        state.SetIterationTime(seconds);
        step += seconds;
        pass += timed([&] { scrambler::ScramblePicture(pixels); });
    }
    report(state, step, pass, 2.0, "pass");
}

void BM_WindowSave(benchmark::State& state)
{
    Window window;
    window.open();
    window.press();
    window.save("saved");
    cliJob();
    const fs::path saved = workspace().folder / "saved.bmp";
    double step = 0;
    double job = 0;
    for (auto _ : state) {
        fs::remove(saved); // a new file, as the job writes
        const double seconds = timed([&] { window.save("saved"); });
        state.SetIterationTime(seconds);
        step += seconds;
        job += cliJob();
    }
    fs::remove(saved);
    report(state, step, job, 1.5, "cli");
}

void BM_WindowPeakMemory(benchmark::State& state)
{
    constexpr std::uint32_t Big = 8192;
    const fs::path input = workspace().folder / "big.bmp";
    writeNoiseBmp(input, Big);
    const double fileBytes = double(fs::file_size(input));
    const double pictureBytes = 4.0 * Big * Big;
    const double limit = (fileBytes + pictureBytes) * 1.1;
    double peak = 0;
    for (auto _ : state) {
        std::string output;
        const int status = run({(binFolder() / "zandrel-window-memory").string(), input.string()}, &output);
        peak = status == 0 ? std::strtod(output.c_str(), nullptr) : 0;
        state.SetIterationTime(1);
    }
    fs::remove(input);
    constexpr double MiB = 1 << 20;
    state.counters["peak_MiB"] = peak / MiB;
    state.counters["limit_MiB"] = limit / MiB;
    state.counters["file_MiB"] = fileBytes / MiB;
    state.counters["picture_MiB"] = pictureBytes / MiB;
    state.SetLabel(peak == 0 ? "FAILED: no figure from zandrel-window-memory"
                   : std::string(peak <= limit ? "ok" : "MISSED")
                       + ": peak resident memory at most file + 32-bit picture + 10%");
}

BENCHMARK(BM_WindowOpen)->Name("BM_Window/Open")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WindowEncryptFirstPress)
    ->Name("BM_Window/EncryptFirstPress")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_WindowEncryptLaterPress)
    ->Name("BM_Window/EncryptLaterPress")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_WindowSave)->Name("BM_Window/Save")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WindowPeakMemory)->Name("BM_Window/PeakMemory8192")->UseManualTime()->Iterations(1);

} // namespace
