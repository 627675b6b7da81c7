// zandrel-cli: the window's scramble, without a window, for one file or many.

#include "Batch.h"
#include "Console.h"
#include "Options.h"
#include "StreamScramble.h"

#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/PathText.h"
#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "scrambler/KeySetting.h"
#include "scrambler/ScramblePicture.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The one place a file is loaded and saved. Files the streaming job takes are done there
// (the same bytes, without holding the picture); the rest go the window's way. INPUT "-"
// is a BMP on standard input, whatever its name would say.
void scrambleFile(const std::string& inputName, const fs::path& input, const picture::SaveTarget& output,
                  std::uint32_t seed)
{
    const bool fromStandardInput = inputName == cli::StandardStreamName;
    // Only bitmaps are scrambled, and the name says so before anything is read: an
    // extension no kind knows gets the loader's own message; an icon or metafile name,
    // which the window would turn into an empty bitmap and save as an empty file, its own.
    if (!fromStandardInput && picture::KindForPath(inputName) != picture::PictureKind::Bitmap)
        throw picture::InvalidGraphic("ビットマップではない画像 (." + picture::PictureExtension(inputName)
                                      + ") は暗号化＆復号化できません");
    std::vector<std::byte> held;
    cli::StreamInput source = input;
    if (fromStandardInput) {
        held = picture::ReadStandardInput();
        source = std::span<const std::byte>(held);
    }
    if (cli::streamScramble(source, output, seed) == cli::StreamOutcome::Written)
        return;
    picture::TBitmap bitmap;
    if (fromStandardInput)
        bitmap.ReadBmp(held);
    else
        bitmap.LoadFromFile(input);
    // As the window's Save: an empty picture replaces no file.
    if (bitmap.Empty())
        throw picture::PictureError(std::string(picture::texts::NothingToSave));
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels(), seed);
    picture::ReplaceFile(output, bitmap.WriteBmp());
}

// A save parts a file from its other names (hard links): they keep the old picture.
struct LinkWatch {
    explicit LinkWatch(const fs::path& output)
    {
        if (output.empty())
            return;
        const picture::FileProbe probe = picture::ProbeFile(output);
        if (probe.regular && probe.names > 1)
            before = probe;
    }
    // The note to give once the save is done, if it parted the names.
    std::optional<std::string> note(const fs::path& output) const
    {
        if (!before || picture::ProbeFile(output).identity == before->identity)
            return std::nullopt;
        const auto others = before->names - 1;
        return "zandrel-cli: " + picture::Utf8Path(output) + ": note: saved as a new file; its " + std::to_string(others)
            + (others == 1 ? " other name (hard link) keeps" : " other names (hard links) keep") + " the old picture";
    }
    std::optional<picture::FileProbe> before;
};

int usageError(std::string_view why)
{
    std::cerr << "zandrel-cli: " << why << '\n' << cli::UsageText;
    return cli::ExitUsage;
}

int runScramble(const cli::ScrambleOptions& options)
{
    const bool quiet = options.verbosity == cli::Verbosity::Quiet;
    std::uint32_t seed = 0;
    try {
        seed = options.seed ? *options.seed : scrambler::KeySeedFromEnvironment();
    } catch (...) {
        std::cerr << "zandrel-cli: " << cli::describeFailure(std::current_exception(), {}).message << '\n';
        return cli::ExitFailed;
    }

    if (options.form == cli::OutputForm::IntoFolder) {
        std::error_code ec;
        if (!fs::is_directory(picture::PathFromUtf8(options.output), ec)) {
            std::cerr << "zandrel-cli: " << options.output << " is not a folder\n";
            return cli::ExitFailed;
        }
    }
    const std::vector<cli::BatchTask> tasks = cli::planBatch(options);

    // One INPUT OUTPUT pair.
    if (options.form == cli::OutputForm::Pair) {
        const cli::BatchTask& task = tasks.front();
        if (task.refusal) {
            std::cerr << "zandrel-cli: " << task.name << ": " << *task.refusal << '\n';
            return cli::ExitFailed;
        }
        const bool toStandardOutput = options.output == cli::StandardStreamName;
        if (toStandardOutput && cli::StandardOutputIsTerminal()) {
            std::cerr << "zandrel-cli: -: standard output is a terminal; a picture is not shown there: "
                         "redirect it to a file or a pipe, or give an OUTPUT name\n";
            return cli::ExitFailed;
        }
        if (task.name == cli::StandardStreamName && cli::StandardInputIsTerminal()) {
            std::cerr << "zandrel-cli: -: standard input is a terminal; a picture is not typed in: "
                         "redirect it from a file or a pipe, or give an INPUT name\n";
            return cli::ExitFailed;
        }
        const picture::SaveTarget output = toStandardOutput ? picture::SaveTarget(picture::StandardOutputStream{})
                                                            : picture::SaveTarget(task.output);
        const LinkWatch links(toStandardOutput ? fs::path() : task.output);
        try {
            scrambleFile(task.name, task.input, output, seed);
        } catch (...) {
            const cli::Failure failure = cli::describeFailure(std::current_exception(), task.name);
            std::cerr << "zandrel-cli: " << failure.file << ": " << failure.message << '\n';
            return cli::ExitFailed;
        }
        if (const auto note = links.note(task.output); note && !quiet)
            std::cerr << *note << '\n';
        return cli::ExitOk;
    }

    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    cli::BatchReporter reporter(std::cerr, tasks.size(),
                                !quiet && cli::StandardErrorIsTerminal() ? cli::ProgressDisplay::WhenSlow
                                                                  : cli::ProgressDisplay::Off);
    auto job = [seed, quiet, &reporter](const fs::path& input, const fs::path& output) {
        const LinkWatch links(output);
        scrambleFile(picture::Utf8Path(input), input, output, seed);
        if (const auto note = links.note(output); note && !quiet)
            reporter.note(*note);
    };
    const std::size_t failed = cli::runBatch(tasks, jobs, job, reporter);
    if (failed != 0 && !quiet)
        std::cerr << "zandrel-cli: " << failed << " of " << tasks.size() << " files failed\n";
    return failed == 0 ? cli::ExitOk : cli::ExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    cli::SetUpStandardStreams();
    const std::vector<std::string> arguments = cli::Utf8Arguments(argc, argv);
    const std::vector<std::string_view> args(arguments.begin(), arguments.end());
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
