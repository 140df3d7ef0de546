/*
 * Reduces a run's frame times, held in seconds, to a mean and a 99th percentile and prints them in
 * milliseconds. PrintRunSummary does the arithmetic and leaves the wording of the main line to
 * PrintRunSummaryLine.
 */
#include "player/run_summary.h"

#include <algorithm>
#include <cstdio>

double Percentile(std::vector<double> values, double p) {
    // On an empty vector size() - 1 would wrap around to a huge index.
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest index: 100 values at p = 0.99 give 98.51, cut to 98, the
    // second largest.
    const size_t i =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[i];
}

void PrintRunSummary(const char* program, long frames, double setupSeconds, const std::vector<double>& frameSeconds,
                     bool moduleQuit, const std::string& outDir) {
    double total = 0.0;
    for (double s : frameSeconds) total += s;
    const double mean = frameSeconds.empty() ? 0.0 : total / static_cast<double>(frameSeconds.size());
    PrintRunSummaryLine(program, frames, setupSeconds, mean, Percentile(frameSeconds, 0.99), moduleQuit);
    if (!outDir.empty()) std::printf("%s: frames written to %s\n", program, outDir.c_str());
}

void PrintRunSummaryLine(const char* program, long frames, double setupSeconds, double meanSeconds,
                         double p99Seconds, bool moduleQuit) {
    std::printf("%s: %ld frames, set-up %.1f ms, frame mean %.2f ms, p99 %.2f ms%s\n", program, frames,
                setupSeconds * 1000.0, meanSeconds * 1000.0, p99Seconds * 1000.0,
                moduleQuit ? " (the module asked to quit)" : "");
}
