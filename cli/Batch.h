#pragma once

// Many files through one job: where each result goes, which files are refused before any
// work starts, running the rest side by side and reporting each failure as it comes.

#include "Options.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct BatchTask {
    std::string name; // the input as the command line spelt it, for messages
    std::filesystem::path input;
    std::filesystem::path output;
    // The output's format when the command line decides it; none: the input's own
    // (scramble) or the other one (convert), as its bytes say.
    std::optional<picture::ImageFormat> format;
    std::optional<std::string> refusal; // set: the file is not run, and this is why
};

// One task per input, in command-line order. With -o, a result keeps its file's name, its
// extension changed where the format changes (--format, or convert). Refused, so that no file is touched for them:
// an output that is an input of the batch (its own input only under --in-place, where it is
// meant to be), and every input of a group whose outputs are one file. "One file" sees
// through other spellings of a path (links, "." and "..", hard links of an existing file).
// Inputs that are not existing regular files are not checked: they fail when read, before
// any output is made.
std::vector<BatchTask> planBatch(const ScrambleOptions& options);

// Reads the task's input, writes its output; throws with the text to show on failure.
using FileJob = std::function<void(const BatchTask& task)>;

enum class ProgressDisplay { Off, WhenSlow };

// Everything a batch writes to stderr: a line per failed file, and a progress line that is
// only drawn once the batch has run for `delay`, kept on one line with carriage returns and
// cleared before any other line is written. Safe to call from several threads.
class BatchReporter {
public:
    using Clock = std::chrono::steady_clock;

    BatchReporter(std::ostream& stream, std::size_t total, ProgressDisplay progress,
                  Clock::duration delay = std::chrono::seconds(1));

    // "zandrel-cli: NAME: message".
    void fileFailed(std::string_view name, std::string_view message);
    // A line that is no failure.
    void note(std::string_view line);
    void fileFinished();
    // A file that was already in the state asked for: `line` is said unless empty; counted
    // apart from failures.
    void fileLeftAsIs(std::string_view line);
    // Draws the progress line when it is due; the batch calls it while it waits.
    void tick(Clock::time_point now = Clock::now());
    // Clears the progress line, if one was drawn.
    void close();

    std::size_t failed() const;
    std::size_t leftAsIs() const;

private:
    void clearLine();

    std::ostream& m_stream;
    const std::size_t m_total;
    const ProgressDisplay m_progress;
    const Clock::time_point m_showFrom;
    mutable std::mutex m_mutex;
    std::size_t m_finished = 0;
    std::size_t m_failed = 0;
    std::size_t m_leftAsIs = 0;
    bool m_lineShown = false;
};

// Runs `job` for every task that is not refused, up to `jobs` at once, and reports each
// refusal and failure as describeFailure tells it. Returns the number of tasks that did not
// succeed.
std::size_t runBatch(const std::vector<BatchTask>& tasks, unsigned jobs, const FileJob& job, BatchReporter& reporter);

struct Failure {
    std::string file;    // the file it concerns
    std::string message; // the system's text, then the operating system's reason if any
};

// What to say of an exception that escaped a job for the file `name`: the file its error
// names (an output that could not be made or written), else `name`; the system's text as
// it is, followed by ": " and the operating system's reason (in the user's language) where
// one caused it.
Failure describeFailure(std::exception_ptr error, std::string_view name);

} // namespace cli
