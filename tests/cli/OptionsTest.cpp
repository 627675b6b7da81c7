// The command line as the parser reads it: which form, files, folder, jobs, seed and
// verbosity each spelling gives, and which spellings are bad usage.

#include "cli/Options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using cli::OutputForm;
using cli::Verbosity;

// One expected parse. The defaults are the expectations for a line without -j, --seed or -q: jobs
// 0, no seed and Normal verbosity.
struct ParseCase {
    const char* name;
    std::vector<std::string_view> args; // after "scramble"
    OutputForm form;
    std::vector<std::string> inputs;
    // For Pair this is the second operand, for IntoFolder the folder, and for InPlace it is empty.
    std::string output;
    unsigned jobs = 0;
    std::optional<std::uint32_t> seed = std::nullopt;
    Verbosity verbosity = Verbosity::Normal;
};

class ParsesScramble : public testing::TestWithParam<ParseCase> {};

// "scramble" is put in front of the case's words before parsing. The streamed UsageError message
// is only evaluated when the assertion fails, and the result then holds that alternative.
TEST_P(ParsesScramble, IntoTheFormFilesAndSettingsGiven)
{
    const ParseCase& c = GetParam();
    std::vector<std::string_view> args = {"scramble"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli::ParseResult result = cli::parseCommandLine(args);
    ASSERT_TRUE(std::holds_alternative<cli::Invocation>(result)) << std::get<cli::UsageError>(result).message;
    const auto& invocation = std::get<cli::Invocation>(result);
    ASSERT_EQ(invocation.command, cli::Command::Scramble);
    const cli::ScrambleOptions& options = invocation.scramble;
    EXPECT_EQ(options.form, c.form);
    EXPECT_EQ(options.inputs, c.inputs);
    EXPECT_EQ(options.output, c.output);
    EXPECT_EQ(options.jobs, c.jobs);
    EXPECT_EQ(options.seed, c.seed);
    EXPECT_EQ(options.verbosity, c.verbosity);
}

// Worked spellings: "-qij2" reads as q (quiet), i (in place), then j with the rest of the word,
// "2", as its value. In "-qo out", the o ends the cluster and takes the next word. After "--",
// "-q.bmp" and "--in-place" are operands, so the line is a Pair. "-o -q" takes "-q" as the folder.
// The last -o wins. 1024 jobs and a seed of 0xFFFFFFFF are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsesScramble,
    testing::Values(
        ParseCase{"Pair", {"a.bmp", "b.bmp"}, OutputForm::Pair, {"a.bmp"}, "b.bmp"},
        ParseCase{"PairWithOptionsAfter", {"a.bmp", "b.bmp", "--seed", "7", "-q"}, OutputForm::Pair, {"a.bmp"}, "b.bmp",
                  0, 7, Verbosity::Quiet},
        ParseCase{"DashAloneIsAName", {"-", "b.bmp"}, OutputForm::Pair, {"-"}, "b.bmp"},
        ParseCase{"DoubleDashEndsOptions", {"--", "-q.bmp", "--in-place"}, OutputForm::Pair, {"-q.bmp"}, "--in-place"},
        ParseCase{"FolderShort", {"-o", "out", "a.bmp", "b.bmp"}, OutputForm::IntoFolder, {"a.bmp", "b.bmp"}, "out"},
        ParseCase{"FolderGlued", {"-oout", "a.bmp"}, OutputForm::IntoFolder, {"a.bmp"}, "out"},
        ParseCase{"FolderLong", {"--output-dir", "out", "a.bmp"}, OutputForm::IntoFolder, {"a.bmp"}, "out"},
        ParseCase{"FolderLongEquals", {"--output-dir=out", "a.bmp"}, OutputForm::IntoFolder, {"a.bmp"}, "out"},
        ParseCase{"FolderAfterFiles", {"a.bmp", "b.bmp", "-o", "out"}, OutputForm::IntoFolder, {"a.bmp", "b.bmp"},
                  "out"},
        ParseCase{"LastFolderWins", {"-o", "first", "-o", "second", "a.bmp"}, OutputForm::IntoFolder, {"a.bmp"},
                  "second"},
        ParseCase{"InPlaceLong", {"--in-place", "a.bmp", "b.bmp", "c.bmp"}, OutputForm::InPlace,
                  {"a.bmp", "b.bmp", "c.bmp"}, ""},
        ParseCase{"InPlaceShort", {"-i", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, ""},
        ParseCase{"JobsSeparate", {"-j", "3", "-i", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, "", 3},
        ParseCase{"JobsGlued", {"-j12", "-i", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, "", 12},
        ParseCase{"JobsLong", {"--jobs=1024", "-i", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, "", 1024},
        ParseCase{"JobsZeroMeansProcessors", {"--jobs", "0", "-i", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, "", 0},
        ParseCase{"Cluster", {"-qij2", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, "", 2, std::nullopt,
                  Verbosity::Quiet},
        ParseCase{"ClusterEndingInFolder", {"-qo", "out", "a.bmp"}, OutputForm::IntoFolder, {"a.bmp"}, "out", 0,
                  std::nullopt, Verbosity::Quiet},
        ParseCase{"QuietLong", {"--quiet", "-i", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, "", 0, std::nullopt,
                  Verbosity::Quiet},
        ParseCase{"SeedHex", {"--seed=0xFFFFFFFF", "-i", "a.bmp"}, OutputForm::InPlace, {"a.bmp"}, "", 0,
                  0xFFFFFFFFu},
        ParseCase{"ValueLooksLikeAnOption", {"-o", "-q", "a.bmp"}, OutputForm::IntoFolder, {"a.bmp"}, "-q"}),
    [](const auto& info) { return std::string(info.param.name); });

// messagePart is a piece of text that must appear in the error message, so the wording around it
// can change without breaking the test.
struct UsageCase {
    const char* name;
    std::vector<std::string_view> args;
    std::string messagePart;
};

class RefusesUsage : public testing::TestWithParam<UsageCase> {};

// Unlike the parse cases, these arguments carry their own command word, so a missing or unknown
// command can be tested.
TEST_P(RefusesUsage, WithAMessageThatSaysWhy)
{
    const cli::ParseResult result = cli::parseCommandLine(GetParam().args);
    ASSERT_TRUE(std::holds_alternative<cli::UsageError>(result));
    const std::string& message = std::get<cli::UsageError>(result).message;
    EXPECT_NE(message.find(GetParam().messagePart), std::string::npos) << message;
}

// Several limits sit right next to accepted values: 1025 jobs fail where 1024 pass, a region width
// of 4294967296 (2^32) fails where 4294967295 passes, and a width of 0 or a leading sign fails. A
// missing -o value and an empty "--output-dir=" give different messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesUsage,
    testing::Values(UsageCase{"NoCommand", {}, "missing command"},
                    UsageCase{"UnknownCommand", {"hide"}, "unknown command hide"},
                    UsageCase{"OneOperand", {"scramble", "a.bmp"}, "INPUT and OUTPUT"},
                    UsageCase{"ThreeOperands", {"scramble", "a", "b", "c"}, "INPUT and OUTPUT"},
                    UsageCase{"UnknownLong", {"scramble", "--frobnicate", "a", "b"}, "unknown option --frobnicate"},
                    UsageCase{"UnknownShortInCluster", {"scramble", "-qz", "a", "b"}, "unknown option -z"},
                    UsageCase{"SeedMissing", {"scramble", "a", "b", "--seed"}, "--seed needs a value"},
                    UsageCase{"FolderMissing", {"scramble", "a", "-o"}, "-o needs a value"},
                    UsageCase{"FolderEmpty", {"scramble", "--output-dir=", "a"}, "-o needs a folder name"},
                    UsageCase{"FolderWithoutFiles", {"scramble", "-o", "out"}, "no FILE given"},
                    UsageCase{"InPlaceWithoutFiles", {"scramble", "-i"}, "no FILE given"},
                    UsageCase{"FolderAndInPlace", {"scramble", "-i", "-o", "out", "a"}, "cannot be used together"},
                    UsageCase{"InPlaceWithValue", {"scramble", "--in-place=1", "a"}, "--in-place takes no value"},
                    UsageCase{"JobsNotANumber", {"scramble", "-j", "two", "-i", "a"}, "-j takes"},
                    UsageCase{"JobsNegative", {"scramble", "-j", "-1", "-i", "a"}, "-j takes"},
                    UsageCase{"JobsTrailingText", {"scramble", "-j2x", "-i", "a"}, "-j takes"},
                    UsageCase{"JobsTooMany", {"scramble", "--jobs", "1025", "-i", "a"}, "-j takes"},
                    UsageCase{"JobsMissing", {"scramble", "-i", "a", "-j"}, "-j needs a value"},
                    UsageCase{"ToNeither", {"scramble", "--to", "secret", "-i", "a"}, "--to takes hidden or plain"},
                    UsageCase{"ForceWithoutTo", {"scramble", "--force", "-i", "a"}, "--force goes with --to"},
                    UsageCase{"RegionOfNoWidth", {"scramble", "--region", "0,0,0,1", "a", "b"}, "--region takes"},
                    UsageCase{"RegionWithASign", {"scramble", "--region", "+1,0,1,1", "a", "b"}, "--region takes"},
                    UsageCase{"RegionPastThirtyTwoBits", {"scramble", "--region=0,0,4294967296,1", "a", "b"}, "--region takes"},
                    UsageCase{"IdentifyWithoutFiles", {"identify", "--seed", "1"}, "one FILE or more"},
                    UsageCase{"IdentifyInPlace", {"identify", "-i", "a"}, "not -i"},
                    UsageCase{"IdentifyWithARegion", {"identify", "--region", "1,1,1,1", "a"}, "not --region"},
                    UsageCase{"IdentifyStandardInputTwice", {"identify", "-", "a", "-"}, "can be read once"}),
    [](const auto& info) { return std::string(info.param.name); });

// Regions are kept in the order given, with the repeated 1,2,3,4 kept twice. --to and --force are
// read in whatever order they appear among the operands.
TEST(ParsesCommandLine, DirectionForceAndRegionsAsGiven)
{
    const std::vector<std::string_view> args = {"scramble", "--region", "1,2,3,4", "--to", "plain", "-i", "a.bmp",
                                                "--force", "--region=0,0,4294967295,1", "--region", "1,2,3,4"};
    const cli::ParseResult result = cli::parseCommandLine(args);
    ASSERT_TRUE(std::holds_alternative<cli::Invocation>(result)) << std::get<cli::UsageError>(result).message;
    const cli::ScrambleOptions& options = std::get<cli::Invocation>(result).scramble;
    EXPECT_EQ(options.to, cli::Direction::Plain);
    EXPECT_TRUE(options.force);
    EXPECT_EQ(options.regions, (std::vector<scrambler::PixelArea>{{1, 2, 3, 4}, {0, 0, 4294967295u, 1}, {1, 2, 3, 4}}));
    // A scramble without --to leaves the direction unset, which the test reads as false.
    const cli::ParseResult plainScramble = cli::parseCommandLine(std::vector<std::string_view>{"scramble", "a", "b"});
    EXPECT_FALSE(std::get<cli::Invocation>(plainScramble).scramble.to);
}

// "0x10" is read as hex, giving a seed of 16. "-" stays a file name. After "--", "--b.bmp" is a
// file, not an option.
TEST(ParsesCommandLine, IdentifyTakesFilesAndASeed)
{
    const std::vector<std::string_view> args = {"identify", "a.bmp", "--seed", "0x10", "-", "--", "--b.bmp"};
    const cli::ParseResult result = cli::parseCommandLine(args);
    ASSERT_TRUE(std::holds_alternative<cli::Invocation>(result)) << std::get<cli::UsageError>(result).message;
    const auto& invocation = std::get<cli::Invocation>(result);
    EXPECT_EQ(invocation.command, cli::Command::Identify);
    EXPECT_EQ(invocation.identify.seed, 16u);
    EXPECT_EQ(invocation.identify.files, (std::vector<std::string>{"a.bmp", "-", "--b.bmp"}));
}

// Help is asked for by --help, -h or the word help. It wins over --version and over anything else
// on the line, even after a command and its options. Version likewise overrides scramble.
TEST(ParsesCommandLine, HelpAndVersionWinOverEverythingElseOnTheLine)
{
    struct Case {
        std::vector<std::string_view> args;
        cli::Command command;
    } cases[] = {
        {{"--help"}, cli::Command::Help},
        {{"-h", "whatever"}, cli::Command::Help},
        {{"help"}, cli::Command::Help},
        {{"--version"}, cli::Command::Version},
        {{"scramble", "--version", "a.bmp"}, cli::Command::Version},
        {{"scramble", "-i", "--help"}, cli::Command::Help},
        {{"scramble", "--version", "--help"}, cli::Command::Help},
    };
    for (const Case& c : cases) {
        // The last argument labels any failure, so it shows which row broke.
        SCOPED_TRACE(c.args.back());
        const cli::ParseResult result = cli::parseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<cli::Invocation>(result));
        EXPECT_EQ(std::get<cli::Invocation>(result).command, c.command);
    }
}

} // namespace
