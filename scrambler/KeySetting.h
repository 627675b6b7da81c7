#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace scrambler {

// The seed is a setting with the built-in KeySeed as its value: ZANDREL_KEY_SEED overrides
// it, and the command line's --seed overrides both. A malformed value is refused, never
// replaced by the default: a silently different key would scramble for good.
class BadKeySeed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* KeySeedVariable = "ZANDREL_KEY_SEED";

// Decimal or 0x-hexadecimal, 0 .. 4294967295, nothing else (no sign, no spaces).
std::optional<std::uint32_t> ParseKeySeed(std::string_view text);

// ZANDREL_KEY_SEED when set, else KeySeed; throws BadKeySeed for a malformed value.
std::uint32_t KeySeedFromEnvironment();

} // namespace scrambler
