#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz input broke: reported and ended like a crash, so libFuzzer keeps the input.
#define ZAST_FUZZ_REQUIRE(condition)                                                                                  \
    do {                                                                                                              \
        if (!(condition)) {                                                                                           \
            std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", __FILE__, __LINE__, #condition);              \
            std::abort();                                                                                             \
        }                                                                                                             \
    } while (false)
