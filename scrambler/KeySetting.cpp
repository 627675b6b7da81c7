/*
 * Reads a 32-bit key seed from the environment variable named by KeySeedVariable, falling back to
 * KeySeed when it is unset and throwing BadKeySeed when its text is not a decimal or 0x-prefixed
 * hexadecimal number that fits.
 */
#include "KeySetting.h"

#include "KeyStream.h"

#include <cstdlib>

namespace scrambler {

std::optional<std::uint32_t> ParseKeySeed(std::string_view text)
{
    unsigned base = 10;
    // The size check leaves a bare "0x" unstripped, so it fails as decimal at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // Checked after every digit, the 64-bit value stays below 0xFFFFFFFF × 16 + 15 and cannot
        // wrap.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t KeySeedFromEnvironment()
{
    const char* value = std::getenv(KeySeedVariable);
    if (value == nullptr)
        return KeySeed;
    if (auto seed = ParseKeySeed(value))
        return *seed;
    throw BadKeySeed(std::string(KeySeedVariable) + " の値 \"" + value
                     + "\" は鍵の種として使えません（0 から 4294967295 までの10進数か 0x で始まる16進数）");
}

} // namespace scrambler
