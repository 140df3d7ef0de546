#pragma once
#include <cstdint>
#include <vector>

// The frame times of a run, kept in a fixed amount of memory however long the run: a screensaver may draw for
// days. The mean is exact; percentiles come from logarithmic bins 1% wide, so they are within 1% of the truth.
struct FrameTimes {
    static constexpr double kFirstBinSeconds = 1e-6;  // times below one microsecond share the first bin
    static constexpr double kBinRatio = 1.01;         // each bin is 1% wider than the one before
    static constexpr int kBins = 2200;                // up to about 57 minutes; longer times share the last bin

    uint64_t count = 0;            // frames recorded
    double totalSeconds = 0.0;     // their sum
    std::vector<uint32_t> bins;    // frames per bin, made on the first Add

    void Add(double seconds);
    double MeanSeconds() const;
    // The time at fraction p (0 to 1) of the recorded frames, nearest rank; 0 when there are none.
    double PercentileSeconds(double p) const;
};
