#pragma once
// Looking ahead at the module's random generator without moving it, so a test can work out what the code under test
// will draw, or pick a seed whose draws lead where the test wants to go.
#include <cstdint>
#include <vector>

#include "math/random.h"

namespace qv {

// The next n draws of the module's generator, which is left where it was.
inline std::vector<int> Upcoming(int n) {
    const uint32_t state = RandomState();
    std::vector<int> draws;
    for (int i = 0; i < n; ++i) draws.push_back(Random());
    SeedRandom(state);
    return draws;
}

// The generator's state after n more draws, which are not made.
inline uint32_t StateAfter(int n) {
    const uint32_t state = RandomState();
    for (int i = 0; i < n; ++i) Random();
    const uint32_t after = RandomState();
    SeedRandom(state);
    return after;
}

}  // namespace qv
