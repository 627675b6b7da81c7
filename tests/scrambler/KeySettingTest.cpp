/*
 * Tests the key-seed settings. Seed text must be plain decimal or 0x/0X hex within 32 bits, with
 * no sign, spaces or trailing characters. The seed is then read from the environment variable:
 * unset gives the built-in KeySeed, while a malformed or empty value throws BadKeySeed whose
 * message names the variable. The fixture unsets the variable after each test so later tests start
 * from unset.
 */
#include "scrambler/KeySetting.h"
#include "scrambler/KeyStream.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct SeedCase {
    const char* text;
    // nullopt means the text must be refused.
    std::optional<std::uint32_t> expected;
};

class ParseKeySeed : public testing::TestWithParam<SeedCase> {};

TEST_P(ParseKeySeed, AcceptsDecimalAndHexAndNothingElse)
{
    EXPECT_EQ(scrambler::ParseKeySeed(GetParam().text), GetParam().expected) << "text \"" << GetParam().text << "\"";
}

// The cases include decimal and hex spellings of the same value: 1516334692 equals 0x5A616E64.
// They also cover both prefix cases, the largest 32-bit value and one past it in each base, empty
// text, a bare prefix, signs, spaces, junk digits and a far too long number.
INSTANTIATE_TEST_SUITE_P(Cases, ParseKeySeed,
                         testing::Values(SeedCase{"0", 0u}, SeedCase{"1516334692", 0x5A616E64u},
                                         SeedCase{"0x5A616E64", 0x5A616E64u}, SeedCase{"0X5a616e64", 0x5A616E64u},
                                         SeedCase{"4294967295", 0xFFFFFFFFu}, SeedCase{"0xFFFFFFFF", 0xFFFFFFFFu},
                                         SeedCase{"4294967296", std::nullopt}, SeedCase{"0x100000000", std::nullopt},
                                         SeedCase{"", std::nullopt}, SeedCase{"0x", std::nullopt},
                                         SeedCase{"-1", std::nullopt}, SeedCase{"+1", std::nullopt},
                                         SeedCase{" 1", std::nullopt}, SeedCase{"1 ", std::nullopt},
                                         SeedCase{"12abc", std::nullopt}, SeedCase{"0x12g", std::nullopt},
                                         SeedCase{"99999999999999999999999", std::nullopt}));

class KeySeedEnvironment : public testing::Test {
protected:
    void TearDown() override { testsupport::unsetEnvironment(scrambler::KeySeedVariable); }
};

TEST_F(KeySeedEnvironment, UnsetGivesTheBuiltInSeed)
{
    // The variable is cleared here as well, since the process may have started with it set.
    testsupport::unsetEnvironment(scrambler::KeySeedVariable);
    EXPECT_EQ(scrambler::KeySeedFromEnvironment(), scrambler::KeySeed);
}

TEST_F(KeySeedEnvironment, SetOverridesTheBuiltInSeed)
{
    testsupport::setEnvironment(scrambler::KeySeedVariable, "0x10");
    EXPECT_EQ(scrambler::KeySeedFromEnvironment(), 16u);
}

// The check passes only if BadKeySeed is thrown and its message names the variable. Any other
// exception escapes and fails the test.
void expectRefusedNamingTheVariable(const char* bad)
{
    testsupport::setEnvironment(scrambler::KeySeedVariable, bad);
    try {
        scrambler::KeySeedFromEnvironment();
        ADD_FAILURE() << "accepted \"" << bad << "\"";
    } catch (const scrambler::BadKeySeed& error) {
        EXPECT_NE(std::string(error.what()).find("ZANDREL_KEY_SEED"), std::string::npos) << error.what();
    }
}

TEST_F(KeySeedEnvironment, MalformedIsAnErrorNamingTheVariable)
{
    // These cover a non-number, a sign, and a value one past the 32-bit range.
    for (const char* bad : {"seed", "-5", "4294967296"})
        expectRefusedNamingTheVariable(bad);
}

// Set, but to nothing: not the built-in seed.
TEST_F(KeySeedEnvironment, EmptyIsMalformed)
{
    expectRefusedNamingTheVariable("");
}

} // namespace
