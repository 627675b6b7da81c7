// The batch runner without a process: which files are refused before any work, that the
// rest run side by side and go on past a failure, and what reaches stderr.

#include "cli/Batch.h"

#include "picture/Errors.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture for planBatch: a scratch folder holding two top-level pictures, two pictures both named
// p.bmp in folders a and b, and an empty out folder, so that name clashes and other names of one
// file can be built from real files.
class BatchPlan : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // folder that was never made.
        ASSERT_TRUE(m_scratch.made());
        // Folders a and b each get a p.bmp, so in folder form both inputs reach out/p.bmp.
        fs::create_directories(m_folder / "a");
        fs::create_directories(m_folder / "b");
        fs::create_directories(m_folder / "out");
        // Each file only holds its own name as text. These tests plan and never scramble, so no
        // real picture is needed, but the files must exist for the links made later.
        for (const char* name : {"x.bmp", "y.bmp", "a/p.bmp", "b/p.bmp"})
            std::ofstream(m_folder / name) << name;
    }
    // Builds a path string inside the scratch folder, in the form the options take.
    std::string at(const std::string& name) const { return (m_folder / name).string(); }

    // Fills only form, inputs and output and returns planBatch's tasks. The tests index them in
    // the same order as the inputs.
    std::vector<cli::BatchTask> plan(cli::OutputForm form, std::vector<std::string> inputs,
                                     const std::string& output = "") const
    {
        cli::ScrambleOptions options;
        options.form = form;
        options.inputs = std::move(inputs);
        // The output is left empty for InPlace, which has none.
        options.output = output;
        return cli::planBatch(options);
    }

    // Declared before m_folder: members are initialised in declaration order, so m_folder reads
    // the path of an already constructed scratch folder.
    testsupport::ScratchFolder m_scratch{"zandrel-batch"};
    const fs::path m_folder = m_scratch.path();
};

// Reduces the tasks to whether each one carries a refusal, in task order, so a whole plan is
// checked with one vector comparison.
std::vector<bool> refused(const std::vector<cli::BatchTask>& tasks)
{
    std::vector<bool> result;
    for (const auto& task : tasks)
        result.push_back(task.refusal.has_value());
    return result;
}

TEST_F(BatchPlan, AFolderGetsEachFileUnderItsOwnName)
{
    // Folder form drops the input's own folder: a/p.bmp becomes out/p.bmp, beside out/x.bmp.
    const auto tasks = plan(cli::OutputForm::IntoFolder, {at("x.bmp"), at("a/p.bmp")}, at("out"));
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].output, fs::path(at("out")) / "x.bmp");
    EXPECT_EQ(tasks[1].output, fs::path(at("out")) / "p.bmp");
    // The task's name keeps the input as it was given, which is what messages show.
    EXPECT_EQ(tasks[1].name, at("a/p.bmp"));
    EXPECT_EQ(refused(tasks), (std::vector<bool>{false, false}));
}

TEST_F(BatchPlan, InputsLandingOnOneOutputAreAllRefusedAndTheRestGoOn)
{
    // a/p.bmp and b/p.bmp both map to out/p.bmp, with x.bmp between them.
    const auto tasks = plan(cli::OutputForm::IntoFolder, {at("a/p.bmp"), at("x.bmp"), at("b/p.bmp")}, at("out"));
    // Both clashing inputs are refused, not just the later one, and x.bmp in the middle is still
    // planned.
    EXPECT_EQ(refused(tasks), (std::vector<bool>{true, false, true}));
    // Each refusal names the other input, so the clashing pair can be seen from either message.
    EXPECT_NE(tasks[0].refusal->find(at("b/p.bmp")), std::string::npos) << *tasks[0].refusal;
    EXPECT_NE(tasks[2].refusal->find(at("a/p.bmp")), std::string::npos) << *tasks[2].refusal;
}

TEST_F(BatchPlan, TheSameFileUnderOtherSpellingsIsOneFileInPlace)
{
    // The symlink and the hard link add two more names for the same file, x.bmp.
    fs::create_symlink(m_folder / "x.bmp", m_folder / "link.bmp");
    fs::create_hard_link(m_folder / "x.bmp", m_folder / "hard.bmp");
    // Five spellings of x.bmp: plain, through a/.., with ./, through the symlink, and through the
    // hard link.
    const std::vector<std::string> spellings = {at("x.bmp"), at("a/../x.bmp"), at("./x.bmp"), at("link.bmp"),
                                                at("hard.bmp")};
    // Starts at 1 so that each other spelling is paired with the plain one. y.bmp between them is
    // a different file and must never be refused.
    for (std::size_t other = 1; other < spellings.size(); ++other) {
        SCOPED_TRACE(spellings[other]);
        // In place, each output is its own input, so two spellings of one file would write that
        // file twice.
        const auto tasks = plan(cli::OutputForm::InPlace, {spellings[0], at("y.bmp"), spellings[other]});
        EXPECT_EQ(refused(tasks), (std::vector<bool>{true, false, true}));
    }
}

TEST_F(BatchPlan, AnOutputIsNeverAnInputWithoutInPlace)
{
    // This makes out/x.bmp, the folder-form output of x.bmp, lead to y.bmp.
    fs::create_symlink(m_folder / "y.bmp", m_folder / "out" / "x.bmp");
    // Cases: a pair whose output a/../x.bmp is x.bmp itself, so it is refused. A folder a that
    // holds a/p.bmp, so a/p.bmp would overwrite itself while x.bmp goes to a/x.bmp and passes. An
    // output that is a link to another input. In place, where output equal to input is the point.
    struct Case {
        const char* name;
        cli::OutputForm form;
        std::vector<std::string> inputs;
        std::string output;
        std::vector<bool> refused;
    } cases[] = {
        {"PairOverItself", cli::OutputForm::Pair, {at("x.bmp")}, at("a/../x.bmp"), {true}},
        {"FolderOfTheInputs", cli::OutputForm::IntoFolder, {at("x.bmp"), at("a/p.bmp")}, at("a"), {false, true}},
        // out/x.bmp links to y.bmp, another input of the batch.
        {"OutputLinksToAnotherInput", cli::OutputForm::IntoFolder, {at("x.bmp"), at("y.bmp")}, at("out"),
         {true, false}},
        {"InPlaceIsMeantToBe", cli::OutputForm::InPlace, {at("x.bmp"), at("y.bmp")}, "", {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tasks = plan(c.form, c.inputs, c.output);
        EXPECT_EQ(refused(tasks), c.refused);
    }
}

TEST_F(BatchPlan, MissingInputsAreLeftToFailWhenRead)
{
    // Two identical spellings of a missing file and a folder all pass planning unrefused. Any
    // failure is left to the per-file work.
    const auto tasks = plan(cli::OutputForm::InPlace, {at("gone.bmp"), at("gone.bmp"), at("a")});
    EXPECT_EQ(refused(tasks), (std::vector<bool>{false, false, false}));
}

// Gives each task its name as both name and input, and name plus ".out" as output. Both optionals
// are left empty, so no task starts out refused.
std::vector<cli::BatchTask> namedTasks(std::initializer_list<const char*> names)
{
    std::vector<cli::BatchTask> tasks;
    for (const char* name : names)
        tasks.push_back({name, name, std::string(name) + ".out", std::nullopt, std::nullopt});
    return tasks;
}

TEST(BatchRun, AFailingFileIsReportedAndTheOthersStillRun)
{
    auto tasks = namedTasks({"one", "bad", "three", "four"});
    // Refused before the run. It must not reach the work function, yet it still counts as a
    // failure.
    tasks[3].refusal = "its output four.out would also be the output of five";
    std::ostringstream err;
    // With progress Off, only failure lines reach err, so the text can be compared exactly.
    cli::BatchReporter reporter(err, tasks.size(), cli::ProgressDisplay::Off);
    // With two jobs the work function runs on two threads at once, so inserting into the set needs
    // this lock.
    std::mutex mutex;
    std::set<std::string> ran;
    const std::size_t failed = cli::runBatch(tasks, 2, [&](const cli::BatchTask& task) {
        const fs::path& input = task.input;
        const fs::path& output = task.output;
        {
            std::lock_guard lock(mutex);
            ran.insert(input.string());
        }
        EXPECT_EQ(output, fs::path(input.string() + ".out"));
        // The work throws the library's invalid-bitmap error. runBatch has to catch it and report
        // its text under the task's name.
        if (input == "bad")
            throw picture::InvalidGraphic(std::string(picture::texts::InvalidBitmap));
    }, reporter);
    // Two failures: the refused four and the throwing bad.
    EXPECT_EQ(failed, 2u);
    // three comes after bad in the list and still runs. four never runs.
    EXPECT_EQ(ran, (std::set<std::string>{"one", "bad", "three"}));
    // The refusal is known before the batch starts, so it comes first.
    EXPECT_EQ(err.str(), "zandrel-cli: four: its output four.out would also be the output of five\n"
                         "zandrel-cli: bad: ビットマップイメージが不正です\n");
}

TEST(BatchRun, OutOfMemoryAndStrangeExceptionsAreFailuresToo)
{
    auto tasks = namedTasks({"big", "odd"});
    std::ostringstream err;
    cli::BatchReporter reporter(err, tasks.size(), cli::ProgressDisplay::Off);
    // One job runs the tasks one after another, so the two failure lines come out in task order.
    const std::size_t failed = cli::runBatch(tasks, 1, [](const cli::BatchTask& task) {
        if (task.input == "big")
            throw std::bad_alloc();
        throw 42;
    }, reporter);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(err.str(), "zandrel-cli: big: メモリが不足しています\nzandrel-cli: odd: unknown error\n");
}

TEST(BatchRun, RunsAsManyFilesAtOnceAsItIsAllowed)
{
    // Six tasks each time, more than any jobs value, so a limit that is not kept would show.
    for (unsigned jobs : {1u, 2u, 3u}) {
        SCOPED_TRACE(jobs);
        auto tasks = namedTasks({"a", "b", "c", "d", "e", "f"});
        std::ostringstream err;
        cli::BatchReporter reporter(err, tasks.size(), cli::ProgressDisplay::Off);
        // now counts work calls running right now. most keeps the largest value of now ever seen.
        std::atomic<int> now{0};
        std::atomic<int> most{0};
        // The first `jobs` files wait for each other: they only all get through at once if
        // they really run at the same time. The wait has an end, so that a batch that runs
        // fewer at once fails here instead of hanging.
        std::atomic<unsigned> started{0};
        cli::runBatch(tasks, jobs, [&](const cli::BatchTask&) {
            int running = ++now;
            // Raises most to running without a lock. On failure compare_exchange_weak reloads
            // seen, and it may fail spuriously, so it loops until most is at least running or the
            // swap succeeds.
            for (int seen = most; running > seen && !most.compare_exchange_weak(seen, running);) {
            }
            // started++ yields the old count, so calls 0 to jobs-1 wait. For example, with jobs =
            // 3 the first three calls wait until started reaches 3.
            if (started++ < jobs) {
                const auto giveUp = std::chrono::steady_clock::now() + 30s;
                while (started < jobs && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(1ms);
            }
            // Keeps every call busy for a moment, so a batch running more than jobs at once would
            // push most above jobs.
            std::this_thread::sleep_for(2ms);
            --now;
        }, reporter);
        // Exactly jobs. Less means the waiting calls timed out instead of overlapping; more means
        // the limit was broken.
        EXPECT_EQ(most, int(jobs));
        EXPECT_EQ(err.str(), "");
    }
}

TEST(BatchReport, TheProgressLineWaitsForItsDelayAndMakesWayForFailures)
{
    std::ostringstream err;
    // The clock is read once here, and every tick is then given an explicit time, so the test
    // never depends on real time passing.
    const auto start = cli::BatchReporter::Clock::now();
    // Three files, a line drawn only when slow, and a one-second delay before the first line.
    cli::BatchReporter reporter(err, 3, cli::ProgressDisplay::WhenSlow, 1s);
    reporter.fileFinished();
    // At the start time the delay has not passed, so nothing is drawn even though one file is
    // finished.
    reporter.tick(start);
    EXPECT_EQ(err.str(), "") << "drawn before its delay";

    // Two seconds is past the delay. Each draw starts with a carriage return and an
    // erase-to-end-of-line sequence.
    reporter.tick(start + 2s);
    EXPECT_EQ(err.str(), "\r\x1b[Kzandrel-cli: 1 of 3 files");
    // A failure first erases the progress line, then writes its own line with a newline. Progress
    // reappears only at the next tick.
    reporter.fileFailed("b.bmp", "message.");
    reporter.fileFinished();
    // The count is 2 of 3 from the two fileFinished calls; fileFailed only adds to the failed
    // count.
    reporter.tick(start + 3s);
    // close erases the last progress line, so nothing of it is left behind on the terminal.
    reporter.close();
    EXPECT_EQ(err.str(), "\r\x1b[Kzandrel-cli: 1 of 3 files"
                         "\r\x1b[Kzandrel-cli: b.bmp: message.\n"
                         "\r\x1b[Kzandrel-cli: 2 of 3 files, 1 failed"
                         "\r\x1b[K");
}

TEST(BatchReport, WithoutATerminalThereIsNoProgressLine)
{
    std::ostringstream err;
    const auto start = cli::BatchReporter::Clock::now();
    // Off with a zero delay: even ten seconds in, tick draws nothing, and the failure line gets no
    // erase prefix.
    cli::BatchReporter reporter(err, 2, cli::ProgressDisplay::Off, 0s);
    reporter.fileFinished();
    reporter.tick(start + 10s);
    reporter.fileFailed("a.bmp", "message.");
    reporter.close();
    EXPECT_EQ(err.str(), "zandrel-cli: a.bmp: message.\n");
    // failed() returns the number of failures reported through fileFailed.
    EXPECT_EQ(reporter.failed(), 1u);
}

} // namespace
