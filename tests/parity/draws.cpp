// Prints the module's random draws from a seed, one per line, so the Linux and the Windows builds can be compared:
// every platform must make the same draws from the same seed.
#include <cstdio>
#include <cstdlib>

#include "math/random.h"

int main(int argc, char** argv) {
    const unsigned long seed = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 12345ul;
    const long count = argc > 2 ? std::atol(argv[2]) : 1000;
    qv::SeedRandom(static_cast<uint32_t>(seed));
    for (long i = 0; i < count; ++i) std::printf("%d\n", qv::Random());
    return 0;
}
