// zandrel-cli: the window's scramble, without a window, for one file or many.

#include "Batch.h"
#include "Console.h"
#include "Identify.h"
#include "Options.h"
#include "Regions.h"
#include "StreamScramble.h"

#include "picture/Errors.h"
#include "picture/ImageJob.h"
#include "picture/PngFormat.h"
#include "picture/FileIo.h"
#include "picture/PathText.h"
#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "scrambler/KeySetting.h"
#include "scrambler/PixelAreas.h"
#include "scrambler/ScrambleCheck.h"
#include "scrambler/ScramblePicture.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What every file of a run shares: the job, its keys, the part it changes and the state to
// leave each file in.
struct RunSettings {
    picture::JobKind kind = picture::JobKind::Scramble;
    std::uint32_t seed = 0;
    std::optional<cli::Direction> to;
    bool force = false;
    std::vector<scrambler::PixelArea> regions;
    std::function<void(std::string_view name, std::string_view note)> note;
};

enum class FileOutcome { Changed, LeftAsIs };

// A file --to cannot judge, refused without --force.
class UnsureRefusal : public std::runtime_error {
public:
    UnsureRefusal()
        : std::runtime_error("cannot tell whether it is plain or scrambled; left as it is (--force changes it anyway)")
    {
    }
};

const char* stateWord(cli::Direction direction) { return direction == cli::Direction::Hidden ? "hidden" : "plain"; }

std::string leftAsIsLine(std::string_view name, cli::Direction direction)
{
    return "zandrel-cli: " + std::string(name) + ": already " + stateWord(direction) + "; left as it is";
}

// The format the first bytes of a file say; BMP when they cannot be read, so that the BMP
// road reports the file in its own words.
picture::ImageFormat formatOfFile(const fs::path& path)
{
    std::error_code ignored;
    const picture::FileHandle file = picture::FileHandle::OpenForReading(path, ignored);
    std::array<std::byte, picture::PngSignatureSize> head{};
    if (!file.isOpen() || !file.readAt(head, 0))
        return picture::ImageFormat::Bmp;
    return picture::FormatOfBytes(head);
}

// The BMP scramble the window does: streamed where the streaming job takes the file (the
// same bytes, without holding the picture), else through the library. `keys` says which
// pixels change.
void scrambleBmp(const cli::StreamInput& source, const picture::SaveTarget& output, std::uint32_t seed,
                 const cli::JobKeys& keys)
{
    if (cli::streamScramble(source, output, seed, keys) == cli::StreamOutcome::Written)
        return;
    picture::TBitmap bitmap;
    if (const auto* bytes = std::get_if<std::span<const std::byte>>(&source))
        bitmap.ReadBmp(*bytes);
    else
        bitmap.LoadFromFile(std::get<fs::path>(source));
    // As the window's Save: an empty picture replaces no file.
    if (bitmap.Empty())
        throw picture::PictureError(std::string(picture::texts::NothingToSave));
    bitmap.SetDepth32();
    switch (keys.cover) {
    case cli::JobKeys::Cover::Whole:
        scrambler::ScramblePicture(bitmap.Pixels(), seed);
        break;
    case cli::JobKeys::Cover::Areas: {
        const scrambler::PicturePixels pixels = bitmap.Pixels();
        scrambler::ScrambleAreas(pixels, keys.areasOf(pixels.Width(), pixels.Height()), seed);
        break;
    }
    case cli::JobKeys::Cover::None:
        break;
    }
    picture::ReplaceFile(output, bitmap.WriteBmp());
}

// The one place a file is loaded and saved. A BMP scrambled into a BMP goes the window's
// way; anything with a PNG in it, and every conversion, goes through the image job. The
// output is written by the save rule, made only once the job has bytes for it. INPUT "-"
// is recognised by its bytes, whatever its name would say. With --to, a file already in
// that state is not changed: in place it is not written at all, elsewhere it is written as
// a conversion would (its pixels as they were).
FileOutcome runFile(const std::string& inputName, const fs::path& input, const picture::SaveTarget& output,
                    std::optional<picture::ImageFormat> outputFormat, const RunSettings& run, bool inPlace)
{
    const bool fromStandardInput = inputName == cli::StandardStreamName;
    // The name says before anything is read whether the file is a picture this tool takes:
    // an extension no kind knows gets the loader's own message; an icon or metafile name,
    // which the window would turn into an empty bitmap and save as an empty file, its own.
    if (!fromStandardInput && !picture::FormatOfName(inputName)
        && picture::KindForPath(inputName) != picture::PictureKind::Bitmap)
        throw picture::InvalidGraphic("ビットマップではない画像 (." + picture::PictureExtension(inputName)
                                      + ") は暗号化＆復号化できません");
    std::vector<std::byte> held;
    cli::StreamInput source = input;
    if (fromStandardInput) {
        held = picture::ReadStandardInput();
        source = std::span<const std::byte>(held);
    }
    const picture::ImageFormat from = fromStandardInput ? picture::FormatOfBytes(held) : formatOfFile(input);
    picture::ImageFormat target = from;
    if (outputFormat)
        target = *outputFormat;
    else if (run.kind == picture::JobKind::Convert)
        target = from == picture::ImageFormat::Png ? picture::ImageFormat::Bmp : picture::ImageFormat::Png;

    // Regions: clipped ones are noted once, by the job that writes.
    const auto areasOf = [&](std::uint32_t width, std::uint32_t height) {
        std::vector<std::string> notes;
        scrambler::AreaSet areas = cli::areasOfPicture(run.regions, width, height, &notes);
        if (run.note)
            for (const std::string& note : notes)
                run.note(inputName, note);
        return areas;
    };
    picture::JobKind kind = run.kind;
    FileOutcome outcome = FileOutcome::Changed;
    if (run.to) {
        const auto judged = cli::identifyPicture(source, run.seed, [&](std::uint32_t width, std::uint32_t height) {
            return cli::areasOfPicture(run.regions, width, height, nullptr);
        });
        const auto wanted = *run.to == cli::Direction::Hidden ? scrambler::ScrambleState::Scrambled
                                                              : scrambler::ScrambleState::Plain;
        if (judged.state == scrambler::ScrambleState::Unsure && !run.force)
            throw UnsureRefusal();
        if (judged.state == wanted) {
            if (inPlace)
                return FileOutcome::LeftAsIs;
            outcome = FileOutcome::LeftAsIs;
            kind = picture::JobKind::Convert;
        }
    }
    const bool inAreas = kind == picture::JobKind::Scramble && !run.regions.empty();

    if (from == picture::ImageFormat::Bmp && target == picture::ImageFormat::Bmp
        && (kind == picture::JobKind::Scramble || outcome == FileOutcome::LeftAsIs)) {
        cli::JobKeys keys;
        if (kind == picture::JobKind::Convert)
            keys.cover = cli::JobKeys::Cover::None;
        else if (inAreas)
            keys = {cli::JobKeys::Cover::Areas, areasOf};
        scrambleBmp(source, output, run.seed, keys);
        return outcome;
    }

    picture::JobSettings settings;
    settings.kind = kind;
    settings.seed = run.seed;
    settings.output = target;
    if (inAreas)
        settings.areas = areasOf;
    if (run.note)
        settings.note = [&](std::string_view note) { run.note(inputName, note); };
    std::optional<picture::AtomicFileWriter> writer;
    const picture::ByteSink sink = [&](std::span<const std::byte> bytes) {
        if (!writer)
            writer.emplace(output);
        writer->write(bytes);
    };
    const picture::JobInput jobInput = fromStandardInput ? picture::JobInput(std::span<const std::byte>(held))
                                                         : picture::JobInput(input);
    picture::RunImageJob(jobInput, sink, settings);
    if (!writer)
        writer.emplace(output);
    writer->commit();
    return outcome;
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

// --help and --version: a text that cannot be written (a full disk, a closed pipe) is a
// failure, not a success with nothing shown.
int printText(std::string_view text)
{
    errno = 0;
    std::cout << text << std::flush;
    if (std::cout)
        return cli::ExitOk;
    const int reason = errno;
    std::cerr << "zandrel-cli: -: " << picture::texts::WriteError;
    if (reason != 0)
        std::cerr << ": " << std::error_code(reason, std::generic_category()).message();
    std::cerr << '\n';
    return cli::ExitFailed;
}

int usageError(std::string_view why)
{
    std::cerr << "zandrel-cli: " << why << '\n' << cli::UsageText;
    return cli::ExitUsage;
}

int runScramble(const cli::ScrambleOptions& options)
{
    const bool quiet = options.verbosity == cli::Verbosity::Quiet;
    RunSettings run;
    run.kind = options.kind;
    run.to = options.to;
    run.force = options.force;
    run.regions = options.regions;
    const bool inPlace = options.form == cli::OutputForm::InPlace;
    if (!options.malformedSeed.empty()) {
        std::cerr << "zandrel-cli: " << cli::MalformedSeedMessage(options.malformedSeed) << '\n';
        return cli::ExitFailed;
    }
    try {
        run.seed = options.seed ? *options.seed : scrambler::KeySeedFromEnvironment();
    } catch (...) {
        std::cerr << "zandrel-cli: " << cli::describeFailure(std::current_exception(), {}).message << '\n';
        return cli::ExitFailed;
    }
    // A lossy target is refused before anything is read or made.
    if (!options.lossyFormat.empty()) {
        std::cerr << "zandrel-cli: --format " << options.lossyFormat << ": "
                  << *cli::LossyOutputRefusal("." + options.lossyFormat) << '\n';
        return cli::ExitFailed;
    }
    if (options.form == cli::OutputForm::Pair) {
        if (const auto refusal = cli::LossyOutputRefusal(options.output)) {
            std::cerr << "zandrel-cli: " << options.output << ": " << *refusal << '\n';
            return cli::ExitFailed;
        }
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
        if (!quiet)
            run.note = [](std::string_view name, std::string_view note) {
                std::cerr << "zandrel-cli: " << name << ": note: " << note << '\n';
            };
        FileOutcome outcome = FileOutcome::Changed;
        try {
            outcome = runFile(task.name, task.input, output, task.format, run, false);
        } catch (...) {
            const cli::Failure failure = cli::describeFailure(std::current_exception(), task.name);
            std::cerr << "zandrel-cli: " << failure.file << ": " << failure.message << '\n';
            return cli::ExitFailed;
        }
        if (outcome == FileOutcome::LeftAsIs && !quiet)
            std::cerr << leftAsIsLine(task.name, *options.to) << '\n';
        if (const auto note = links.note(task.output); note && !quiet)
            std::cerr << *note << '\n';
        return cli::ExitOk;
    }

    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    cli::BatchReporter reporter(std::cerr, tasks.size(),
                                !quiet && cli::StandardErrorIsTerminal() ? cli::ProgressDisplay::WhenSlow
                                                                  : cli::ProgressDisplay::Off);
    if (!quiet)
        run.note = [&reporter](std::string_view name, std::string_view note) {
            reporter.note("zandrel-cli: " + std::string(name) + ": note: " + std::string(note));
        };
    auto job = [&run, quiet, inPlace, &reporter, &options](const cli::BatchTask& task) {
        const fs::path& output = task.output;
        const LinkWatch links(output);
        const std::string name = picture::Utf8Path(task.input);
        if (runFile(name, task.input, output, task.format, run, inPlace) == FileOutcome::LeftAsIs)
            reporter.fileLeftAsIs(quiet ? std::string() : leftAsIsLine(name, *options.to));
        if (const auto note = links.note(output); note && !quiet)
            reporter.note(*note);
    };
    const std::size_t failed = cli::runBatch(tasks, jobs, job, reporter);
    const std::size_t left = reporter.leftAsIs();
    if (!quiet && (failed != 0 || left != 0)) {
        const std::string total = std::to_string(tasks.size());
        std::string line = "zandrel-cli: ";
        if (failed != 0)
            line += std::to_string(failed) + " of " + total + " files failed";
        if (failed != 0 && left != 0)
            line += "; " + std::to_string(left) + " already " + stateWord(*options.to) + ", left as they were";
        else if (left != 0)
            line += std::to_string(left) + " of " + total + " files already " + stateWord(*options.to) + ", left as they were";
        std::cerr << line << '\n';
    }
    return failed == 0 ? cli::ExitOk : cli::ExitFailed;
}

// One line per file on standard output, in a fixed form that scripts read; a file that
// cannot be read gets its failure line on stderr and the others go on.
int runIdentify(const cli::IdentifyOptions& options)
{
    if (!options.malformedSeed.empty()) {
        std::cerr << "zandrel-cli: " << cli::MalformedSeedMessage(options.malformedSeed) << '\n';
        return cli::ExitFailed;
    }
    std::uint32_t seed = 0;
    try {
        seed = options.seed ? *options.seed : scrambler::KeySeedFromEnvironment();
    } catch (...) {
        std::cerr << "zandrel-cli: " << cli::describeFailure(std::current_exception(), {}).message << '\n';
        return cli::ExitFailed;
    }
    const cli::AreasOf whole = [](std::uint32_t width, std::uint32_t height) {
        return scrambler::AreaSet::Whole(width, height);
    };
    bool failed = false;
    for (const std::string& name : options.files) {
        try {
            std::vector<std::byte> held;
            cli::StreamInput source = picture::PathFromUtf8(name);
            if (name == cli::StandardStreamName) {
                if (cli::StandardInputIsTerminal())
                    throw std::runtime_error("standard input is a terminal; a picture is not typed in: "
                                             "redirect it from a file or a pipe, or give a FILE name");
                held = picture::ReadStandardInput();
                source = std::span<const std::byte>(held);
            }
            const auto evidence = cli::identifyPicture(source, seed, whole);
            std::cout << name << ": " << scrambler::ScrambleStateName(evidence.state) << '\n' << std::flush;
        } catch (...) {
            const cli::Failure failure = cli::describeFailure(std::current_exception(), name);
            std::cerr << "zandrel-cli: " << failure.file << ": " << failure.message << '\n';
            failed = true;
        }
    }
    return failed ? cli::ExitFailed : cli::ExitOk;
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
        return printText(cli::HelpText);
    case cli::Command::Version:
        return printText(cli::VersionText);
    case cli::Command::Identify:
        return runIdentify(invocation.identify);
    case cli::Command::Scramble:
    case cli::Command::Convert:
        break;
    }
    return runScramble(invocation.scramble);
}
