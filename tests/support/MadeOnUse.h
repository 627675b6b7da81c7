#pragma once

// A table case's data, made when the case runs. gtest makes the parameters of every case of
// a program before it picks the cases to run, and ctest runs each case in a process of its
// own: a large picture made in the table would be made again for every case of the program.

#include <functional>
#include <utility>

namespace testsupport {

template <typename T>
using MadeOnUse = std::function<T()>;

// Data small enough to make up front, kept for its case.
template <typename T>
MadeOnUse<T> kept(T value)
{
    return [value = std::move(value)] { return value; };
}

} // namespace testsupport
