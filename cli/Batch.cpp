/*
 * Plans and runs a batch of files through one job. planBatch makes one task per input, probes each
 * regular input's identity, refuses an output that is another input (or its own input outside
 * --in-place), then groups outputs by outputKey and refuses every member of a group of two or
 * more. BatchReporter keeps its counters and the progress line under one mutex, so workers and the
 * waiting thread may call it at once. runBatch reports refusals first, lets worker threads claim
 * tasks from a shared counter, and has the calling thread draw progress until the last worker
 * signals.
 */
#include "Batch.h"

#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/PathText.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>

namespace cli {

namespace fs = std::filesystem;

namespace {

using picture::FileIdentity;
using picture::FileProbe;

// A key equal for two paths exactly when they name the same file: the file itself when it
// exists, else the path with every link and "." or ".." of its existing part resolved.
std::string outputKey(const fs::path& output, const FileProbe& existing)
{
    // An existing file's key is its volume and index, so a hard link or a symlink to it gets the
    // same key as the file.
    if (existing.identity)
        return "file " + std::to_string(existing.identity->volume) + ":" + std::to_string(existing.identity->index);
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists; if that fails, the absolute path
    // with "." and ".." folded is used instead.
    fs::path resolved = fs::weakly_canonical(output, ec);
    if (ec)
        resolved = fs::absolute(output, ec).lexically_normal();
    return "path " + picture::Utf8Path(resolved);
}

picture::ImageFormat otherFormat(picture::ImageFormat format)
{
    // Only two formats are told apart: Png maps to Bmp, and any other format maps to Png.
    return format == picture::ImageFormat::Png ? picture::ImageFormat::Bmp : picture::ImageFormat::Png;
}

std::optional<picture::ImageFormat> formatFor(const ScrambleOptions& options, const std::string& input)
{
    switch (options.form) {
    case OutputForm::Pair:
        // For a pair, the extension of the output's name outranks --format.
        if (const auto named = picture::FormatOfName(options.output))
            return named;
        return options.format;
    case OutputForm::IntoFolder:
        if (options.format)
            return options.format;
        // Without --format, convert takes the format opposite to the input's extension; otherwise
        // nullopt leaves the choice to the input's bytes.
        if (const auto named = picture::FormatOfName(input); named && options.kind == picture::JobKind::Convert)
            return otherFormat(*named);
        return std::nullopt;
    case OutputForm::InPlace:
        break;
    }
    return std::nullopt;
}

fs::path outputFor(const ScrambleOptions& options, const std::string& input, std::optional<picture::ImageFormat> format)
{
    switch (options.form) {
    case OutputForm::Pair:
        return picture::PathFromUtf8(options.output);
    case OutputForm::IntoFolder: {
        fs::path name = picture::PathFromUtf8(input).filename();
        // The extension changes only when the input's name has a known format, so under convert
        // "a.bmp" gets the other format's extension, while a name with no known extension is kept
        // as it is.
        if (format && picture::FormatOfName(input))
            name.replace_extension(picture::PathFromUtf8("." + std::string(picture::ExtensionOf(*format))));
        return picture::PathFromUtf8(options.output) / name;
    }
    case OutputForm::InPlace:
        break;
    }
    // In place, the result goes back to the input's own path.
    return picture::PathFromUtf8(input);
}

} // namespace

std::vector<BatchTask> planBatch(const ScrambleOptions& options)
{
    std::vector<BatchTask> tasks;
    std::vector<FileProbe> inputs;
    // Maps each regular input's identity to its first task, because emplace keeps the earlier
    // entry when a file is given twice.
    std::map<FileIdentity, std::size_t> inputByIdentity;
    for (const std::string& name : options.inputs) {
        const auto format = formatFor(options, name);
        tasks.push_back({name, picture::PathFromUtf8(name), outputFor(options, name, format), format, std::nullopt});
        // Standard input names no file to compare.
        inputs.push_back(name == StandardStreamName ? FileProbe{} : picture::ProbeFile(tasks.back().input));
        if (inputs.back().regular)
            inputByIdentity.emplace(*inputs.back().identity, tasks.size() - 1);
    }

    std::map<std::string, std::vector<std::size_t>> byOutput;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Inputs that are not regular files are left unchecked; they fail when read.
        if (!inputs[i].regular)
            continue;
        BatchTask& task = tasks[i];
        // Standard output is no file that could collide with an input.
        if (options.form == OutputForm::Pair && options.output == StandardStreamName)
            continue;
        const FileProbe output = picture::ProbeFile(task.output);
        const std::string outputName = picture::Utf8Path(task.output);
        // Under --in-place the output is meant to be the input; inputs given twice are caught
        // later by the grouping.
        if (options.form != OutputForm::InPlace && output.identity) {
            if (auto hit = inputByIdentity.find(*output.identity); hit != inputByIdentity.end()) {
                // The second test covers a file given twice: if tasks 0 and 3 are the same file,
                // task 3's hit is task 0, yet its output is still its own input.
                if (hit->second == i || *output.identity == *inputs[i].identity)
                    task.refusal = options.form == OutputForm::Pair
                        ? "the output " + outputName + " is the input itself; --in-place replaces a file by its result"
                        : "its output " + outputName + " is the file itself; --in-place replaces a file by its result";
                else
                    task.refusal = "its output " + outputName + " is another input, " + tasks[hit->second].name;
            }
        }
        // Refused tasks are grouped too, so the tasks they collide with still see the clash.
        byOutput[outputKey(task.output, output)].push_back(i);
    }

    for (const auto& [key, group] : byOutput) {
        if (group.size() < 2)
            continue;
        for (std::size_t i : group) {
            BatchTask& task = tasks[i];
            // A task refused earlier keeps its first reason.
            if (task.refusal)
                continue;
            // The group's first member cites the second, and every other member cites the first;
            // in group {2,5,7}, task 2 names task 5, and tasks 5 and 7 name task 2.
            const BatchTask& other = tasks[group[i == group.front() ? 1 : 0]];
            task.refusal = options.form == OutputForm::InPlace
                ? "it is given more than once, also as " + other.name
                : "its output " + picture::Utf8Path(task.output) + " would also be the output of " + other.name;
        }
    }
    return tasks;
}

BatchReporter::BatchReporter(std::ostream& stream, std::size_t total, ProgressDisplay progress,
                             Clock::duration delay)
    : m_stream(stream), m_total(total), m_progress(progress), m_showFrom(Clock::now() + delay)
{
}

void BatchReporter::clearLine()
{
    // Callers already hold m_mutex.
    if (!m_lineShown)
        return;
    // A carriage return, then an escape that erases to the end of the line.
    m_stream << "\r\x1b[K";
    m_lineShown = false;
}

void BatchReporter::fileFailed(std::string_view name, std::string_view message)
{
    std::lock_guard lock(m_mutex);
    ++m_failed;
    clearLine();
    std::string line = "zandrel-cli: ";
    line.append(name).append(": ").append(message).push_back('\n');
    m_stream << line << std::flush;
}

void BatchReporter::note(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    clearLine();
    std::string line(text);
    line.push_back('\n');
    m_stream << line << std::flush;
}

void BatchReporter::fileLeftAsIs(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    ++m_leftAsIs;
    if (text.empty())
        return;
    clearLine();
    std::string line(text);
    line.push_back('\n');
    m_stream << line << std::flush;
}

void BatchReporter::fileFinished()
{
    std::lock_guard lock(m_mutex);
    ++m_finished;
}

void BatchReporter::tick(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    // Until `delay` has passed nothing is drawn, so a batch that ends sooner never shows the line.
    if (m_progress == ProgressDisplay::Off || now < m_showFrom)
        return;
    std::string line = "\r\x1b[Kzandrel-cli: " + std::to_string(m_finished) + " of " + std::to_string(m_total)
        + " files";
    if (m_failed != 0)
        line += ", " + std::to_string(m_failed) + " failed";
    m_stream << line << std::flush;
    m_lineShown = true;
}

void BatchReporter::close()
{
    std::lock_guard lock(m_mutex);
    clearLine();
    m_stream << std::flush;
}

std::size_t BatchReporter::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::size_t BatchReporter::leftAsIs() const
{
    std::lock_guard lock(m_mutex);
    return m_leftAsIs;
}

Failure describeFailure(std::exception_ptr error, std::string_view name)
{
    Failure failure{std::string(name), {}};
    try {
        std::rethrow_exception(error);
    } catch (const picture::PictureError& e) {
        // A PictureError that names a file, such as an output, takes the place of the input's
        // name.
        if (!e.file().empty())
            failure.file = e.file();
        failure.message = e.what();
        if (e.reason())
            failure.message += ": " + e.reason().message();
    } catch (const std::bad_alloc&) {
        failure.message = picture::texts::OutOfMemory;
    } catch (const std::exception& e) {
        failure.message = e.what();
    } catch (...) {
        failure.message = "unknown error";
    }
    return failure;
}

std::size_t runBatch(const std::vector<BatchTask>& tasks, unsigned jobs, const FileJob& job, BatchReporter& reporter)
{
    // Refusals are reported and counted as finished before any worker starts.
    std::vector<const BatchTask*> runnable;
    for (const BatchTask& task : tasks) {
        if (task.refusal) {
            reporter.fileFailed(task.name, *task.refusal);
            reporter.fileFinished();
        } else {
            runnable.push_back(&task);
        }
    }

    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t running = 0;
    auto work = [&] {
        // fetch_add gives each index to exactly one worker, and every worker stops once the
        // counter passes the end.
        for (std::size_t k; (k = next.fetch_add(1)) < runnable.size();) {
            const BatchTask& task = *runnable[k];
            try {
                job(task);
            } catch (...) {
                const Failure failure = describeFailure(std::current_exception(), task.name);
                reporter.fileFailed(failure.file, failure.message);
            }
            reporter.fileFinished();
        }
        // The last worker to leave wakes the waiting thread.
        std::lock_guard lock(mutex);
        if (--running == 0)
            allDone.notify_all();
    };

    // For example, jobs 8 with 3 runnable tasks gives 3 threads; jobs 0, or no runnable tasks,
    // gives 1.
    const std::size_t threads = std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(runnable.size(), 1));
    {
        std::vector<std::jthread> pool;
        // running is set before any thread starts, so a worker that finishes early cannot bring it
        // to zero while others are still being started.
        running = threads;
        for (std::size_t t = 0; t < threads; ++t) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                // Fewer threads than asked: those that started do all the work.
                std::lock_guard lock(mutex);
                // Drops the threads that never started; this is done under the lock because
                // started workers may already be decrementing.
                running -= threads - t;
                break;
            }
        }
        if (pool.empty()) {
            // With no thread started, this thread does all the work; running is 1 so that its own
            // decrement reaches zero.
            running = 1;
            work();
        }
        std::unique_lock lock(mutex);
        // Waits 200 ms at a time and draws the progress line with the lock released, so workers
        // can still decrement meanwhile.
        while (!allDone.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; })) {
            lock.unlock();
            reporter.tick();
            lock.lock();
        }
    }
    // Runs after the pool's jthreads have joined, so no worker can write after the line is
    // cleared.
    reporter.close();
    // The count includes refusals, because fileFailed counted them as well.
    return reporter.failed();
}

} // namespace cli
