#pragma once

// A table row's name (often a file name) as a test name: every character that is not a
// letter or digit becomes '_', as test names allow no other.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

template <typename Case>
std::string nameOfCase(const testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace testsupport
