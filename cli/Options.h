#pragma once

// The command line of zandrel-cli, parsed without touching any file.

#include "picture/ImageJob.h"
#include "scrambler/PixelAreas.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

// Where each result goes.
enum class OutputForm {
    Pair,       // scramble INPUT OUTPUT: the one output as given
    IntoFolder, // -o DIR FILE...: DIR/<name of FILE>
    InPlace,    // --in-place FILE...: FILE itself
};

enum class Verbosity { Normal, Quiet };

// INPUT "-" is standard input, OUTPUT "-" standard output (the INPUT OUTPUT form only).
inline constexpr std::string_view StandardStreamName = "-";

// scramble --to: the state every file is to be left in.
enum class Direction { Hidden, Plain };

struct ScrambleOptions {
    picture::JobKind kind = picture::JobKind::Scramble; // scramble or convert
    // --format: the output's format. A lossy one is kept by its name, to be refused with
    // its reason before any work, as a lossy OUTPUT name is.
    std::optional<picture::ImageFormat> format;
    std::string lossyFormat;
    std::optional<std::uint32_t> seed;
    std::string malformedSeed; // --seed's text when it is no seed
    std::optional<Direction> to;                // none: every file is XORed, whatever it is
    bool force = false;                         // --to changes files it cannot judge too
    std::vector<scrambler::PixelArea> regions;  // none: the whole picture
    OutputForm form = OutputForm::Pair;
    std::vector<std::string> inputs; // Pair: exactly one
    std::string output;              // Pair: OUTPUT; IntoFolder: DIR; InPlace: unused
    unsigned jobs = 0;               // 0: one per processor
    Verbosity verbosity = Verbosity::Normal;
};

struct IdentifyOptions {
    std::optional<std::uint32_t> seed;
    std::string malformedSeed;
    std::vector<std::string> files; // "-": standard input
};

enum class Command { Help, Version, Scramble, Convert, Identify };

struct Invocation {
    Command command = Command::Help;
    ScrambleOptions scramble;
    IdentifyOptions identify;
};

// Bad usage: the message says what was wrong; the caller adds the usage text.
struct UsageError {
    std::string message;
};

using ParseResult = std::variant<Invocation, UsageError>;

// The arguments after the program name.
ParseResult parseCommandLine(std::span<const std::string_view> args);

// The message for a --seed value that is no seed.
std::string MalformedSeedMessage(std::string_view value);

// JPEG, GIF, WebP, HEIC and AVIF, by a name's extension or a --format value: each stores a
// picture other than it was given, so a scrambled one could never be restored.
bool IsLossyFormat(std::string_view extension);
// Why OUTPUT `name` is refused, when its extension names such a format.
std::optional<std::string> LossyOutputRefusal(std::string_view name);

// Largest -j accepted; more jobs than files are never started anyway.
inline constexpr unsigned MaxJobs = 1024;

extern const std::string_view UsageText;
extern const std::string_view HelpText;
extern const std::string_view VersionText;

} // namespace cli
