// zandrel-cli: the window's scramble, without a window.

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "scrambler/KeySetting.h"
#include "scrambler/ScramblePicture.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Usage = "usage: zandrel-cli scramble [--seed N] INPUT OUTPUT\n"
                                   "       zandrel-cli --help\n";

constexpr std::string_view Help =
    "zandrel-cli - scramble or restore BMP pictures, as the Zandrel window does\n"
    "\n"
    "usage: zandrel-cli scramble [--seed N] INPUT OUTPUT\n"
    "\n"
    "Reads the BMP picture INPUT, brings it to 32 bits per pixel, XORs every pixel with\n"
    "the keystream and writes the result to OUTPUT (used as given). The same command\n"
    "restores a scrambled picture. OUTPUT is replaced atomically: on any error it is left\n"
    "as it was.\n"
    "\n"
    "options:\n"
    "  --seed N     the keystream's seed, decimal or 0x-hex (overrides ZANDREL_KEY_SEED)\n"
    "  -h, --help   show this text\n"
    "\n"
    "environment:\n"
    "  ZANDREL_KEY_SEED   the seed when --seed is not given\n"
    "\n"
    "exit status: 0 done, 1 the file could not be read or written, 2 bad usage\n"
    "\n"
    "examples:\n"
    "  zandrel-cli scramble cat.bmp cat-hidden.bmp\n"
    "  zandrel-cli scramble cat-hidden.bmp cat-again.bmp\n";

struct ScrambleOptions {
    std::optional<std::uint32_t> seed;
    std::string input;
    std::string output;
};

int usageError(std::string_view why)
{
    std::cerr << "zandrel-cli: " << why << '\n' << Usage;
    return ExitUsage;
}

void scrambleFile(const std::filesystem::path& input, const std::filesystem::path& output, std::uint32_t seed)
{
    if (picture::KindForPath(input.string()) != picture::PictureKind::Bitmap)
        throw picture::InvalidGraphic(picture::texts::UnknownExtension(picture::PictureExtension(input.string())));
    picture::TBitmap bitmap;
    bitmap.LoadFromFile(input);
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels(), seed);
    bitmap.SaveToFile(output);
}

int runScramble(const std::vector<std::string_view>& args)
{
    ScrambleOptions options;
    std::vector<std::string_view> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg == "--seed") {
            if (i + 1 == args.size())
                return usageError("--seed needs a value");
            arg = args[++i];
        } else if (arg.starts_with("--seed=")) {
            arg.remove_prefix(7);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + std::string(arg));
        } else {
            operands.push_back(arg);
            continue;
        }
        options.seed = scrambler::ParseKeySeed(arg);
        if (!options.seed)
            return usageError("--seed takes a number from 0 to 4294967295, decimal or 0x-hex: " + std::string(arg));
    }
    if (operands.size() != 2)
        return usageError("scramble takes INPUT and OUTPUT");

    try {
        const std::uint32_t seed = options.seed ? *options.seed : scrambler::KeySeedFromEnvironment();
        scrambleFile(std::filesystem::path(operands[0]), std::filesystem::path(operands[1]), seed);
    } catch (const std::bad_alloc&) {
        std::cerr << picture::DisplayText(picture::texts::OutOfMemory) << '\n';
        return ExitFailed;
    } catch (const std::exception& error) {
        std::cerr << picture::DisplayText(error.what()) << '\n';
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return usageError("missing command");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << Help;
        return ExitOk;
    }
    if (args[0] == "scramble")
        return runScramble({args.begin() + 1, args.end()});
    return usageError("unknown command " + std::string(args[0]));
}
