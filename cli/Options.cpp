/*
 * Turns the command line into an Invocation or a UsageError, and holds the usage, help and version
 * texts and the refusal of lossy output names. parseCommandLine picks the command from the first
 * argument and hands the rest to a ScrambleParser. Its parse walks long options, short clusters
 * and operands, storing each option through apply, then checks the combinations once all are read,
 * so the order of options does not matter. identify takes only --seed, help and version, and it is
 * checked for that before any scramble or convert rule applies.
 */
#include "Options.h"

#include "Regions.h"

#include "scrambler/KeySetting.h"

#include <algorithm>
#include <charconv>

namespace cli {

// Shorter than HelpText; it lists only the forms.
const std::string_view UsageText = "usage: zandrel-cli scramble [OPTIONS] INPUT OUTPUT\n"
                                   "       zandrel-cli scramble [OPTIONS] (-o DIR | --in-place) FILE...\n"
                                   "       zandrel-cli convert [OPTIONS] INPUT OUTPUT\n"
                                   "       zandrel-cli convert [OPTIONS] -o DIR FILE...\n"
                                   "       zandrel-cli identify [--seed N] FILE...\n"
                                   "       zandrel-cli --help | --version\n";

const std::string_view HelpText =
    "zandrel-cli - scramble or restore BMP and PNG pictures, as the Zandrel window does\n"
    "\n"
    "usage: zandrel-cli scramble [OPTIONS] INPUT OUTPUT\n"
    "       zandrel-cli scramble [OPTIONS] -o DIR FILE...\n"
    "       zandrel-cli scramble [OPTIONS] --in-place FILE...\n"
    "       zandrel-cli convert [OPTIONS] INPUT OUTPUT\n"
    "       zandrel-cli convert [OPTIONS] -o DIR FILE...\n"
    "       zandrel-cli identify [--seed N] FILE...\n"
    "       zandrel-cli --help | --version\n"
    "\n"
    "scramble reads each picture, BMP or PNG (a name ending in .bmp or .png, any case;\n"
    "the bytes decide how it is read), XORs the red, green and blue of every pixel with\n"
    "the keystream and writes the result. The same command restores a scrambled picture,\n"
    "from either format: the keys are those of each pixel's place. convert writes the\n"
    "picture in the other format without scrambling it, pixel for pixel.\n"
    "\n"
    "A BMP is written as the window saves it (32 bits per pixel). A PNG is written as\n"
    "8-bit RGB, or RGBA when the input had alpha (kept as it was, never scrambled); its\n"
    "colour chunks and pHYs are kept, its text, EXIF and time chunks dropped. 16-bit PNG\n"
    "channels are reduced to 8 bits, with a note. To share a picture the window saved:\n"
    "zandrel-cli convert hidden.bmp hidden.png. JPEG, GIF, WebP, HEIC and AVIF (.jpg,\n"
    ".jpeg, .jpe, .jfif, .gif, .webp, .heic, .avif) change pixels when they store them, so\n"
    "no scrambled picture survives them: they are refused before any work.\n"
    "\n"
    "Every output is replaced atomically: on any error it is left as it was. No output is\n"
    "ever written over an input unless --in-place is given, and inputs that would land on\n"
    "the same output are all refused.\n"
    "\n"
    "  INPUT OUTPUT          one picture, written to OUTPUT as given, in the format its\n"
    "                        extension names (.bmp or .png), else the input's (scramble)\n"
    "                        or the other one (convert); INPUT - reads standard input,\n"
    "                        OUTPUT - writes standard output (not a terminal); ./- names\n"
    "                        a file -\n"
    "  -o DIR FILE...        each FILE written into the folder DIR under its own name;\n"
    "                        convert, and --format, change its extension\n"
    "  --in-place FILE...    each FILE replaced by its result, in its own format\n"
    "\n"
    "identify prints one line per FILE (BMP or PNG) on standard output, \"FILE: plain\",\n"
    "\"FILE: scrambled\" (with the seed in effect) or \"FILE: unsure\", judged from a\n"
    "sample of its rows (- reads standard input); exit 1 when a FILE cannot be read.\n"
    "\n"
    "options:\n"
    "  -o, --output-dir DIR  write the results into DIR, an existing folder\n"
    "  -i, --in-place        replace each FILE by its result (scramble only)\n"
    "      --format FORMAT   write png or bmp, for - and -o, or a name of no such extension\n"
    "  -j, --jobs N          work on N files at a time (default and 0: one per processor)\n"
    "  -q, --quiet           no progress line, notes or closing count of failed files\n"
    "      --seed N          the keystream's seed, decimal or 0x-hex (overrides\n"
    "                        ZANDREL_KEY_SEED)\n"
    "      --to hidden|plain leave every file in that state: one already there is left\n"
    "                        as it is (and counted), one that cannot be told is refused\n"
    "      --force           with --to, change files that cannot be told too\n"
    "      --region X,Y,W,H  change only this rectangle, in pixels from the top-left\n"
    "                        corner (repeatable; clipped to the picture); the same\n"
    "                        command restores it\n"
    "  -h, --help            show this text\n"
    "      --version         show the version\n"
    "\n"
    "Every output is written by what stands at its name: a file is replaced atomically\n"
    "(keeping its mode, owner and attributes), a link is followed, a FIFO, device or socket\n"
    "is written into; a folder, or a file you may not write, is refused and left alone.\n"
    "A file with other names (hard links) is replaced by a new one; the others keep the old\n"
    "picture, and a note says so. Ctrl-C and other interrupts leave no temporary file.\n"
    "\n"
    "Each failure is one line on stderr, \"zandrel-cli: FILE: message: reason\", the reason\n"
    "being the system's (no such file, permission denied, no space left); with -o or\n"
    "--in-place the other files go on. A picture with no pixels is not saved. When stderr\n"
    "is a terminal, a batch that takes longer than a second shows a progress line there.\n"
    "\n"
    "environment:\n"
    "  ZANDREL_KEY_SEED   the seed when --seed is not given\n"
    "\n"
    "exit status: 0 every file done; 1 a file failed, or the seed is malformed (from\n"
    "--seed or ZANDREL_KEY_SEED), or a target is lossy; 2 bad usage\n"
    "\n"
    "examples:\n"
    "  zandrel-cli scramble cat.bmp cat-hidden.png          hide one picture, to share\n"
    "  zandrel-cli scramble cat-hidden.png cat-again.png    and bring it back\n"
    "  zandrel-cli convert hidden.bmp hidden.png            a picture the window hid, to share\n"
    "  zandrel-cli scramble -o hidden photos/*.png          every picture, into hidden/\n"
    "  zandrel-cli convert -o shared saved/*.bmp            each BMP as a PNG, into shared/\n"
    "  zandrel-cli scramble -j 2 --in-place photos/*.bmp    replace each, two at a time\n"
    "  zandrel-cli scramble -i --to hidden photos/*.png     hide a folder, safe to repeat\n"
    "  zandrel-cli scramble --region 40,30,200,80 a.png b.png  hide one rectangle\n"
    "  zandrel-cli identify photos/*                        which are hidden\n"
    "  zandrel-cli scramble --seed 0x1234 in.png out.png    another key\n"
    "  zandrel-cli scramble - - < in.png > out.png          in a pipeline\n";

// ZANDREL_VERSION is a string literal joined to the others at compile time.
const std::string_view VersionText = "zandrel-cli " ZANDREL_VERSION "\n"
                                     "Copyright (c) The Zandrel developers\n"
                                     "Licence MIT: free to use, copy, change and share; there is no warranty.\n";

// The same wording serves --seed and the environment seed, both of which exit 1 when malformed.
std::string MalformedSeedMessage(std::string_view value)
{
    return "--seed takes a number from 0 to 4294967295, decimal or 0x-hex: " + std::string(value);
}

namespace {

// Pairs an extension, written in lower case and without its dot, with the format's name as shown
// in messages.
struct LossyFormat {
    std::string_view extension;
    std::string_view name;
};

// Several JPEG extensions map to one name, so a message names the format and not the extension
// given.
constexpr LossyFormat LossyFormats[] = {
    {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"jpe", "JPEG"}, {"jfif", "JPEG"}, {"gif", "GIF"},
    {"webp", "WebP"}, {"heic", "HEIC"}, {"avif", "AVIF"},
};

// Matching is case-insensitive in one direction: only the given extension's A to Z is lowered,
// which works because every table entry is lower case. The four-iterator std::equal also requires
// equal lengths, so "JPG" matches jpg but "jpgx" matches nothing.
const LossyFormat* findLossy(std::string_view extension)
{
    for (const auto& format : LossyFormats)
        if (std::equal(extension.begin(), extension.end(), format.extension.begin(), format.extension.end(),
                       [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; }))
            return &format;
    return nullptr;
}

} // namespace

// Takes an extension without its dot, as --format gives it.
bool IsLossyFormat(std::string_view extension)
{
    return findLossy(extension) != nullptr;
}

// Returns the refusal message when the name ends in a lossy extension, and nothing otherwise.
std::optional<std::string> LossyOutputRefusal(std::string_view name)
{
    // Either slash counts, so folder names with dots are handled on both kinds of path.
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/photo" has no extension. "photo."
    // yields an empty extension, which matches nothing.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    const LossyFormat* format = findLossy(name.substr(dot + 1));
    if (format == nullptr)
        return std::nullopt;
    // GIF keeps 256 colours and the others change pixels to save space: either way a
    // scrambled picture comes back as other noise, which no restore turns into the picture.
    return std::string(format->name) + " cannot hold a scrambled picture: it stores other pixels than it is given, "
        "so the picture could never be restored; write PNG (.png) instead, which keeps every pixel";
}

namespace {

// Every value is handled in apply's switch, so a new option needs an entry there and in Options.
enum class Option { Seed, Format, OutputDir, InPlace, Jobs, Quiet, To, Force, Region, Help, Version };

struct OptionName {
    std::string_view longName;
    // 0 marks an option with no short form, and findShort skips such entries.
    char shortName; // 0: none
    Option option;
    bool takesValue;
};

// --seed, --format, --to, --force, --region and --version have no short letter. -o, -j, -i, -q and
// -h do.
constexpr OptionName Options[] = {
    {"seed", 0, Option::Seed, true},
    {"format", 0, Option::Format, true},
    {"output-dir", 'o', Option::OutputDir, true},
    {"in-place", 'i', Option::InPlace, false},
    {"jobs", 'j', Option::Jobs, true},
    {"quiet", 'q', Option::Quiet, false},
    {"to", 0, Option::To, true},
    {"force", 0, Option::Force, false},
    {"region", 0, Option::Region, true},
    {"help", 'h', Option::Help, false},
    {"version", 0, Option::Version, false},
};

// Exact, case-sensitive match on the part before any '='.
const OptionName* findLong(std::string_view name)
{
    for (const auto& entry : Options)
        if (entry.longName == name)
            return &entry;
    return nullptr;
}

// The check on 0 keeps a NUL character from matching the options that have no short form.
const OptionName* findShort(char name)
{
    for (const auto& entry : Options)
        if (entry.shortName != 0 && entry.shortName == name)
            return &entry;
    return nullptr;
}

// One parser serves scramble, convert and identify for a single command line. apply stores each
// option, and parse validates the combination at the end.
class ScrambleParser {
public:
    // Only the job kind differs between scramble and convert here. The command itself is kept to
    // choose the later checks.
    explicit ScrambleParser(Command command) : m_command(command)
    {
        if (command == Command::Convert)
            m_options.kind = picture::JobKind::Convert;
    }
    ParseResult parse(std::span<const std::string_view> args);

private:
    // Returns an error message, or nothing when the option was taken.
    std::optional<std::string> apply(Option option, std::string_view value);

    // Runs once the options are read, in place of the scramble and convert checks.
    ParseResult identify(std::vector<std::string> operands);

    Command m_command;
    ScrambleOptions m_options;
    // Holds the spelling the user gave, long or short, so identify's refusal can name it.
    std::vector<std::string> m_scrambleOnly; // options given that identify does not take
    // Kept apart from m_options until the form is known, because it ends up as the output only
    // with -o.
    std::optional<std::string> m_folder;
    bool m_inPlace = false;
    bool m_help = false;
    bool m_version = false;
};

// A repeated option overwrites the earlier value, so the last one wins, except --region, which
// adds.
std::optional<std::string> ScrambleParser::apply(Option option, std::string_view value)
{
    switch (option) {
    case Option::Seed:
        // A malformed seed is a failure, as a malformed ZANDREL_KEY_SEED is, not bad usage:
        // both exit 1 before any work.
        m_options.seed = scrambler::ParseKeySeed(value);
        // The text is kept so that it can be reported later with an exit status of 1. A later
        // valid --seed clears it again.
        m_options.malformedSeed = m_options.seed ? std::string() : std::string(value);
        break;
    case Option::Format:
        // The dot is added so that "png" is looked up as the name ".png".
        if (const auto format = picture::FormatOfName("." + std::string(value))) {
            m_options.format = format;
            m_options.lossyFormat.clear();
        } else if (IsLossyFormat(value)) {
            m_options.format.reset();
            m_options.lossyFormat = std::string(value);
        } else {
            return "--format takes png or bmp: " + std::string(value);
        }
        break;
    case Option::OutputDir:
        // Reached with "--output-dir=" or "-o=". A separate empty argument arrives here too.
        if (value.empty())
            return std::string("-o needs a folder name");
        m_folder = std::string(value);
        break;
    case Option::Jobs: {
        unsigned jobs = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
        // from_chars takes neither a sign nor spaces, and the end check rejects trailing text:
        // "2x" fails and "0" passes. 0 asks for one job per processor.
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || jobs > MaxJobs)
            return "-j takes a number of files at a time, from 0 to " + std::to_string(MaxJobs) + ": "
                + std::string(value);
        m_options.jobs = jobs;
        break;
    }
    case Option::InPlace:
        m_inPlace = true;
        break;
    case Option::Quiet:
        m_options.verbosity = Verbosity::Quiet;
        break;
    case Option::To:
        if (value == "hidden")
            m_options.to = Direction::Hidden;
        else if (value == "plain")
            m_options.to = Direction::Plain;
        else
            return "--to takes hidden or plain: " + std::string(value);
        break;
    case Option::Force:
        m_options.force = true;
        break;
    case Option::Region: {
        // Each accepted rectangle is appended, so --region can be repeated. W and H of 0 are
        // rejected by the parser it calls.
        const auto region = parseRegion(value);
        if (!region)
            return "--region takes X,Y,W,H in pixels from the top-left corner, W and H above 0: " + std::string(value);
        m_options.regions.push_back(*region);
        break;
    }
    case Option::Help:
        m_help = true;
        break;
    case Option::Version:
        m_version = true;
        break;
    }
    return std::nullopt;
}

// Scans the arguments once. i can also advance inside the body when an option takes the next
// argument as its value.
ParseResult ScrambleParser::parse(std::span<const std::string_view> args)
{
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Only the first "--" ends the options. A second one is taken as an operand.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "-" alone is a name, as in most tools.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.emplace_back(arg);
            continue;
        }

        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            std::optional<std::string_view> value;
            // "--seed=5" splits into name and value. "--seed=" gives an empty value, which apply
            // judges.
            if (auto equals = name.find('='); equals != std::string_view::npos) {
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
            const OptionName* option = findLong(name);
            if (option == nullptr)
                return UsageError{"unknown option --" + std::string(name)};
            if (!option->takesValue && value)
                return UsageError{"--" + std::string(name) + " takes no value"};
            // The next argument is taken even if it looks like an option: "--seed --quiet" passes
            // "--quiet" as the seed.
            if (option->takesValue && !value) {
                if (i + 1 == args.size())
                    return UsageError{"--" + std::string(name) + " needs a value"};
                value = args[++i];
            }
            if (auto error = apply(option->option, value.value_or("")))
                return UsageError{*error};
            // Options with no short form are recorded under their long name. Seed, help and
            // version are the ones identify accepts.
            if (option->option != Option::Seed && option->option != Option::Help && option->option != Option::Version)
                m_scrambleOnly.push_back("--" + std::string(option->longName));
            continue;
        }

        // A cluster of short options ("-qj2"); one that takes a value takes the rest of the
        // cluster, or the next argument when the cluster ends there.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const OptionName* option = findShort(arg[at]);
            if (option == nullptr)
                return UsageError{"unknown option -" + std::string(1, arg[at])};
            // Short options are recorded before their value is checked. None of them is seed,
            // which has no short form.
            if (option->option != Option::Help)
                m_scrambleOnly.push_back("-" + std::string(1, option->shortName));
            if (!option->takesValue) {
                // The options that take no value cannot fail in apply, so its result is not needed
                // here.
                apply(option->option, {});
                continue;
            }
            // "-j2" gives "2", while "-qj" followed by "4" takes the next argument instead.
            std::string_view value = arg.substr(at + 1);
            if (value.empty()) {
                if (i + 1 == args.size())
                    return UsageError{"-" + std::string(1, arg[at]) + " needs a value"};
                value = args[++i];
            }
            if (auto error = apply(option->option, value))
                return UsageError{*error};
            // The value took the rest of the cluster, so no letters remain.
            break;
        }
    }

    // Help and version outrank every later combination check, whatever the command and operands.
    if (m_help)
        return Invocation{Command::Help, {}, {}};
    if (m_version)
        return Invocation{Command::Version, {}, {}};
    if (m_command == Command::Identify)
        return identify(std::move(operands));
    // The combination checks follow, and only the first one that fails is reported.
    if (m_options.force && !m_options.to)
        return UsageError{"--force goes with --to hidden or --to plain"};
    if (m_folder && m_inPlace)
        return UsageError{"-o and --in-place cannot be used together"};
    if (m_inPlace && m_command == Command::Convert)
        return UsageError{"convert writes a file of another format: give OUTPUT or -o DIR, not --in-place"};
    if (m_inPlace && (m_options.format || !m_options.lossyFormat.empty()))
        return UsageError{"--format cannot be used with --in-place: a file replaced in place keeps its format"};
    if (m_folder || m_inPlace) {
        if (operands.empty())
            return UsageError{"no FILE given"};
        // "-o -" would read as standard output, which only the pair form writes.
        if (m_folder == StandardStreamName)
            return UsageError{"-o takes a folder; - (standard output) is for the INPUT OUTPUT form"};
        for (const std::string& operand : operands)
            if (operand == StandardStreamName)
                return UsageError{"- (standard input) is for the INPUT OUTPUT form; a file named - is ./-"};
        m_options.form = m_folder ? OutputForm::IntoFolder : OutputForm::InPlace;
        m_options.output = m_folder.value_or("");
        m_options.inputs = std::move(operands);
    } else {
        // Without -o or --in-place exactly two operands are needed: "scramble a.png" fails here.
        if (operands.size() != 2)
            return UsageError{m_command == Command::Convert
                                  ? "convert takes INPUT and OUTPUT, or -o DIR with FILE..."
                                  : "scramble takes INPUT and OUTPUT, or -o DIR or --in-place with FILE..."};
        m_options.form = OutputForm::Pair;
        m_options.inputs = {operands[0]};
        m_options.output = operands[1];
    }
    // This check comes after the form checks, so a missing OUTPUT is reported before --to or
    // --region.
    if (m_command == Command::Convert && (m_options.to || !m_options.regions.empty()))
        return UsageError{"convert changes no pixel: --to and --region are for scramble"};
    return Invocation{m_command, std::move(m_options), {}};
}

ParseResult ScrambleParser::identify(std::vector<std::string> operands)
{
    // Only the first disallowed option is named, even when several were given.
    if (!m_scrambleOnly.empty())
        return UsageError{"identify takes --seed and FILE... only, not " + m_scrambleOnly.front()};
    if (operands.empty())
        return UsageError{"identify takes one FILE or more"};
    // Standard input can be read only once, so "identify - -" is refused. A single "-" among files
    // is allowed.
    if (std::count(operands.begin(), operands.end(), std::string(StandardStreamName)) > 1)
        return UsageError{"- (standard input) can be read once; a file named - is ./-"};
    Invocation invocation{Command::Identify, {}, {}};
    invocation.identify.seed = m_options.seed;
    invocation.identify.malformedSeed = m_options.malformedSeed;
    invocation.identify.files = std::move(operands);
    return invocation;
}

} // namespace

// args begins with the command, so options placed before it, such as "--seed 1 scramble", are an
// unknown command. Help and version are the only ones allowed there.
ParseResult parseCommandLine(std::span<const std::string_view> args)
{
    if (args.empty())
        return UsageError{"missing command"};
    const std::string_view command = args[0];
    // The bare word "help" is accepted too, alongside --help and -h.
    if (command == "--help" || command == "-h" || command == "help")
        return Invocation{Command::Help, {}, {}};
    if (command == "--version")
        return Invocation{Command::Version, {}, {}};
    if (command == "scramble")
        return ScrambleParser(Command::Scramble).parse(args.subspan(1));
    if (command == "convert")
        return ScrambleParser(Command::Convert).parse(args.subspan(1));
    if (command == "identify")
        return ScrambleParser(Command::Identify).parse(args.subspan(1));
    return UsageError{"unknown command " + std::string(command)};
}

} // namespace cli
