/*
 * Reads the common command-line options into a RunOptions, one argument per call. ParseRunOption
 * compares the argument with the names it knows, fetches a value through OptionValue, which moves
 * the caller's index, and answers with an OptionResult that tells ParseCommandLine whether to go
 * on, stop or ask the host.
 */
#include "programs/loop/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char kModuleOptionHelp[] =
    "  --module PATH     the module to load (default: quorvain.glim beside this program)\n";
const char kRunOptionHelp[] =
    "  --frames N        stop after N frames\n"
    "  --out DIR         write frames as PNG files into DIR\n"
    "  --every K         with --out, write every K-th frame (default 1)\n"
    "  --seed N          seed the module's random generator with N (repeatable runs)\n";
const char kConfigOptionHelp[] = "  --config          open the settings dialog\n";
const char kHelpOptionHelp[] = "  --help            this text\n";

bool ParseSize(const char* text, int& w, int& h) {
    // w and h may already be overwritten when this answers false: "0x600" stores 0 and 600, then
    // is refused.
    return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

const char* OptionValue(const CommandLine& line, int& i, const char* name) {
    if (i + 1 >= line.argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", line.program, name);
        return nullptr;
    }
    // Leaves i on the value, so the caller's loop increment moves on to the next option.
    return line.argv[++i];
}

void ReportUnknownOption(const CommandLine& line, const char* option) {
    std::fprintf(stderr, "%s: unknown option %s (try --help)\n", line.program, option);
}

OptionResult ParseRunOption(const CommandLine& line, int& i, RunOptions& o) {
    const char* a = line.argv[i];
    auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
    const char* v = nullptr;
    if (is("--help") || is("-h")) return OptionResult::kHelp;
    if (is("--module")) {
        if (!(v = OptionValue(line, i, "--module"))) return OptionResult::kBad;
        o.modulePath = v;
    } else if (is("--size")) {
        if (!(v = OptionValue(line, i, "--size")) || !ParseSize(v, o.width, o.height)) return OptionResult::kBad;
    } else if (is("--frame-rate")) {
        if (!(v = OptionValue(line, i, "--frame-rate"))) return OptionResult::kBad;
        o.fps = std::atof(v);
        // atof gives 0 for text that is no number, which this refuses; the negated form refuses
        // NaN as well.
        if (!(o.fps > 0.0 && o.fps <= 10000.0)) return OptionResult::kBad;
    } else if (is("--frames")) {
        if (!(v = OptionValue(line, i, "--frames"))) return OptionResult::kBad;
        // A whole number a run can reach; anything else is refused rather than taken as zero or as a count
        // whose timing record could never be kept.
        errno = 0;
        char* end = nullptr;
        const long long frames = std::strtoll(v, &end, 10);
        // Each test catches its own case: errno an overflow, end == v a value without digits, *end
        // trailing text as in "10x". Parsing as long long keeps the range check meaningful where
        // long has 32 bits.
        if (errno != 0 || end == v || *end != '\0' || frames < 1 || frames > kMaxFrames) {
            std::fprintf(stderr, "%s: --frames %s: a whole number from 1 to %ld\n", line.program, v, kMaxFrames);
            return OptionResult::kBad;
        }
        o.frames = static_cast<long>(frames);
    } else if (is("--out")) {
        if (!(v = OptionValue(line, i, "--out"))) return OptionResult::kBad;
        o.outDir = v;
    } else if (is("--every")) {
        if (!(v = OptionValue(line, i, "--every"))) return OptionResult::kBad;
        // Zero, a negative number or text without digits becomes 1, so the step is never below one
        // frame.
        o.every = std::max(1L, std::atol(v));
    } else if (is("--seed")) {
        if (!(v = OptionValue(line, i, "--seed"))) return OptionResult::kBad;
        // Base 0 takes the prefix into account: "0x10" is 16 and "010" is 8.
        o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        // Tells an explicit --seed 0 from no seed at all.
        o.haveSeed = true;
    } else if (is("--config")) {
        o.config = true;
    } else {
        // i has not moved, so the host's own reader sees the same argument.
        return OptionResult::kNotMine;
    }
    return OptionResult::kTaken;
}
