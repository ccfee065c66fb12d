// A small deterministic generator for tests, so a failure can be repeated.
#pragma once

#include <cstdint>

struct TestRandom {
    std::uint32_t state;
    std::uint32_t below(std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};
