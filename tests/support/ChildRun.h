#pragma once

// Running a hostile case where it cannot hurt the test program: runInChild, whose form on
// each system TestSystem.h describes.

#include "TestSystem.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZANDREL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZANDREL_UNDER_ASAN 1
#endif
#endif
