#pragma once
#include <string>
#include <vector>

// The value at fraction p (0 to 1) of the sorted values, nearest rank; 0 when there are none.
double Percentile(std::vector<double> values, double p);

// A run's closing lines on standard output: the frames drawn, the set-up time, the mean and 99th-percentile frame
// times, whether the module asked to quit, and where the frames were written (when they were).
void PrintRunSummary(const char* program, long frames, double setupSeconds, const std::vector<double>& frameSeconds,
                     bool moduleQuit, const std::string& outDir);
// The same line from a mean and 99th percentile worked out elsewhere.
void PrintRunSummaryLine(const char* program, long frames, double setupSeconds, double meanSeconds,
                         double p99Seconds, bool moduleQuit);
