// zandrel-cli: the window's scramble, without a window, for one file or many.

#include "Batch.h"
#include "Options.h"
#include "StreamScramble.h"

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "scrambler/KeySetting.h"
#include "scrambler/ScramblePicture.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The one place a file is loaded and saved. Files the streaming job takes are done there
// (the same bytes, without holding the picture); the rest go the window's way.
void scrambleFile(const fs::path& input, const fs::path& output, std::uint32_t seed)
{
    // Only bitmaps are scrambled, and the name says so before anything is read: an
    // extension no kind knows gets the loader's own message; an icon or metafile name,
    // which the window would turn into an empty bitmap and save as an empty file, its own.
    const std::string name = input.string();
    const auto notABitmap = [](const std::string& name) {
        return picture::InvalidGraphic("ビットマップではない画像 (." + picture::PictureExtension(name) +
                                       ") は暗号化＆復号化できません");
    };
    if (picture::KindForPath(name) != picture::PictureKind::Bitmap)
        throw notABitmap(name);
    if (cli::streamScramble(input, output, seed) == cli::StreamOutcome::Written)
        return;
    picture::TPicture picture;
    picture.LoadFromPath(input);
    auto* bitmap = dynamic_cast<picture::TBitmap*>(picture.Graphic());
    if (!bitmap)
        throw notABitmap(name);
    bitmap->SetDepth32();
    scrambler::ScramblePicture(bitmap->Pixels(), seed);
    picture.SaveToPath(output);
}

int usageError(std::string_view why)
{
    std::cerr << "zandrel-cli: " << why << '\n' << cli::UsageText;
    return cli::ExitUsage;
}

int runScramble(const cli::ScrambleOptions& options)
{
    std::uint32_t seed = 0;
    try {
        seed = options.seed ? *options.seed : scrambler::KeySeedFromEnvironment();
    } catch (...) {
        std::cerr << cli::failureText(std::current_exception()) << '\n';
        return cli::ExitFailed;
    }
    auto job = [seed](const fs::path& input, const fs::path& output) { scrambleFile(input, output, seed); };

    if (options.form == cli::OutputForm::IntoFolder) {
        std::error_code ec;
        if (!fs::is_directory(options.output, ec)) {
            std::cerr << "zandrel-cli: " << options.output << " is not a folder\n";
            return cli::ExitFailed;
        }
    }
    const std::vector<cli::BatchTask> tasks = cli::planBatch(options);

    // One INPUT OUTPUT pair: the message alone, as the window shows it.
    if (options.form == cli::OutputForm::Pair) {
        const cli::BatchTask& task = tasks.front();
        if (task.refusal) {
            std::cerr << picture::DisplayText(*task.refusal) << '\n';
            return cli::ExitFailed;
        }
        try {
            job(task.input, task.output);
        } catch (...) {
            std::cerr << cli::failureText(std::current_exception()) << '\n';
            return cli::ExitFailed;
        }
        return cli::ExitOk;
    }

    const bool quiet = options.verbosity == cli::Verbosity::Quiet;
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    cli::BatchReporter reporter(std::cerr, tasks.size(),
                                !quiet && ::isatty(STDERR_FILENO) ? cli::ProgressDisplay::WhenSlow
                                                                  : cli::ProgressDisplay::Off);
    const std::size_t failed = cli::runBatch(tasks, jobs, job, reporter);
    if (failed != 0 && !quiet)
        std::cerr << "zandrel-cli: " << failed << " of " << tasks.size() << " files failed\n";
    return failed == 0 ? cli::ExitOk : cli::ExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const cli::ParseResult parsed = cli::parseCommandLine(args);
    if (const auto* error = std::get_if<cli::UsageError>(&parsed))
        return usageError(error->message);
    const auto& invocation = std::get<cli::Invocation>(parsed);
    switch (invocation.command) {
    case cli::Command::Help:
        std::cout << cli::HelpText;
        return cli::ExitOk;
    case cli::Command::Version:
        std::cout << cli::VersionText;
        return cli::ExitOk;
    case cli::Command::Scramble:
        break;
    }
    return runScramble(invocation.scramble);
}
