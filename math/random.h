#pragma once
#include <cstdint>

namespace qv {

// The module's one random generator. It is the classic linear congruential rand(): the state advances as
// state * 214013 + 2531011 (mod 2^32) and each draw returns bits 16..30, 0 .. 32767. It is ours rather than the C
// library's so that every platform makes the same draws from the same seed.
void SeedRandom(uint32_t seed);
int Random();  // 0 .. 32767
uint32_t RandomState();  // for tests that compare runs

}  // namespace qv
