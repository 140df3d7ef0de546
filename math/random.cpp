#include "math/random.h"

namespace qv {
namespace {
uint32_t g_state = 1;  // the C library's starting state, before any seeding
}

void SeedRandom(uint32_t seed) { g_state = seed; }

int Random() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7fff);
}

uint32_t RandomState() { return g_state; }

}  // namespace qv
