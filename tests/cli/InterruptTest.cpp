// zandrel-cli ended by a real signal in the middle of writing: every temporary is gone,
// every output is either complete or as it was, and the program ends by that signal.

#include "CliHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using namespace std::chrono_literals;

// Returns true once any entry in the folder has a name starting with ".zandrel-". The error_code
// constructor turns a folder that cannot be opened into an empty loop, so the result is false
// instead of an exception.
bool holdsATemporary(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(".zandrel-"))
            return true;
    return false;
}

// The three output forms under test: one input written to one named output, many inputs written
// into a folder with -o, and --in-place, which rewrites each input.
enum class Road { Single, IntoFolder, InPlace };

struct InterruptCase {
    const char* name;
    int signal;
    Road road;
    bool ignored = false; // started with the signal ignored, as under nohup: it must go on
};

// Google Test calls this to print a parameter, so a failing case is reported by its name rather
// than as raw bytes.
void PrintTo(const InterruptCase& c, std::ostream* out)
{
    *out << c.name;
}

class Interrupt : public CliFolder, public testing::WithParamInterface<InterruptCase> {};

TEST_P(Interrupt, LeavesNoTemporaryAndEveryOutputWholeOrAsItWas)
{
    const InterruptCase& c = GetParam();
    // Twelve inputs give the batch roads room to be cut short: the closing check expects fewer
    // than Files outputs to be finished when the signal lands.
    constexpr int Files = 12;
    // Big enough that writing one takes a while, so that the signal meets a temporary.
    constexpr int Side = 768;
    fs::create_directory(m_folder / "out");
    std::vector<std::string> args = {"scramble", "-j", "2"};
    std::map<fs::path, std::string> before, after; // each output: as it was, and if finished
    // The Single road makes only p0.bmp and fills its output with "old", so an untouched output
    // can be told apart from a finished one. For InPlace, the "as it was" bytes are the input
    // itself.
    for (int i = 0; i < (c.road == Road::Single ? 1 : Files); ++i) {
        const fs::path input = m_folder / ("p" + std::to_string(i) + ".bmp");
        writeFile(input, pictureBmp(Side, Side, unsigned(i)));
        const fs::path output = c.road == Road::InPlace ? input : m_folder / "out" / input.filename();
        if (c.road == Road::Single)
            writeFile(output, std::vector<unsigned char>{'o', 'l', 'd'});
        before[output] = contentsOf(output);
        // The expected finished bytes come from scrambling in this process through the library, so
        // each output is compared byte for byte.
        after[output] = asString(scrambledByTheLibrary(input));
        args.push_back(input.string());
    }
    if (c.road == Road::Single)
        args.push_back((m_folder / "out" / "p0.bmp").string());
    else if (c.road == Road::IntoFolder)
        args.insert(args.begin() + 1, {"-o", (m_folder / "out").string()});
    else
        args.insert(args.begin() + 1, "--in-place");

    const std::string program = std::string(ZANDREL_BIN_DIR) + "/zandrel-cli";
    args.insert(args.begin(), program);
    // argv points into the strings held by args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error goes to /dev/null, so its messages stay out of the test log.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with the signal's default action, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // In the non-ignored cases, the child gets the signal's default action whatever this test
    // process has set. In the ignored case, the signal is left out of the set, so the disposition
    // inherited from the parent survives.
    if (!c.ignored)
        sigaddset(&defaults, c.signal);
    // An ignored signal stays ignored across exec.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // For the nohup case, the parent ignores the signal only around the spawn, because an ignored
    // disposition is kept across exec. The previous action is restored right after the spawn,
    // before any assertion can return.
    if (c.ignored)
        sigaction(c.signal, &ignore, &previous);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask keeps a signal that is blocked in this process from also being blocked in the
    // child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (c.ignored)
        sigaction(c.signal, &previous, nullptr);
    ASSERT_EQ(spawned, 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // In place, the temporaries appear next to the inputs, so that folder is the one watched.
    const fs::path written = c.road == Road::InPlace ? m_folder : m_folder / "out";
    bool sent = false;
    int status = 0;
    bool ended = false;
    // The loop reaps the child without blocking and sends the signal once, at the first sight of a
    // temporary. It polls every 200 µs for up to 60 s.
    for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (!sent && holdsATemporary(written)) {
            kill(pid, c.signal);
            sent = true;
        }
        std::this_thread::sleep_for(200us);
    }
    // Past the deadline, the child is killed and reaped. The SIGKILL status then fails the checks
    // below.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // If the run finished before any temporary appeared, the signal never reached a write, and
    // nothing was tested.
    ASSERT_TRUE(sent) << "no temporary was ever seen; the run ended first";
    // An ignored signal must let the run exit normally with 0. Otherwise the process must end by
    // that same signal, not by exiting.
    if (c.ignored) {
        ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_FALSE(holdsATemporary(written));
    EXPECT_FALSE(holdsATemporary(m_folder));
    int finished = 0;
    for (const auto& [output, old] : before) {
        // An output that does not exist counts as empty text.
        const std::string now = fs::exists(output) ? contentsOf(output) : std::string();
        const bool whole = now == after[output];
        EXPECT_TRUE(whole || now == old) << output << " is neither as it was nor complete";
        finished += whole;
    }
    // Under nohup, every output must be finished. On the batch roads, at least one must still be
    // unfinished, which shows the signal cut the batch short. A single file may well finish, so
    // that road is not checked.
    if (c.ignored) {
        EXPECT_EQ(finished, int(before.size())) << "an ignored signal stopped the batch";
    } else if (c.road != Road::Single) {
        EXPECT_LT(finished, Files) << "the signal came after the last file";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         testing::Values(InterruptCase{"IntSingleFile", SIGINT, Road::Single},
                                         InterruptCase{"IntIntoAFolder", SIGINT, Road::IntoFolder},
                                         InterruptCase{"IntInPlace", SIGINT, Road::InPlace},
                                         InterruptCase{"TermIntoAFolder", SIGTERM, Road::IntoFolder},
                                         InterruptCase{"TermInPlace", SIGTERM, Road::InPlace},
                                         InterruptCase{"HupIntoAFolder", SIGHUP, Road::IntoFolder},
                                         InterruptCase{"HupSingleFile", SIGHUP, Road::Single},
                                         InterruptCase{"HupIgnoredAsUnderNohup", SIGHUP, Road::IntoFolder, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
