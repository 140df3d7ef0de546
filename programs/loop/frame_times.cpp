/*
 * Sorts frame times into logarithmic bins and walks their running total to answer percentiles.
 */
#include "programs/loop/frame_times.h"

#include <algorithm>
#include <cmath>

namespace {

int BinOf(double seconds) {
    // Written negated so that NaN also lands in bin 0.
    if (!(seconds > FrameTimes::kFirstBinSeconds)) return 0;
    const double bin = std::log(seconds / FrameTimes::kFirstBinSeconds) / std::log(FrameTimes::kBinRatio);
    // Capped before the cast, since a double too large for int has no defined conversion.
    return static_cast<int>(std::min(bin, static_cast<double>(FrameTimes::kBins - 1)));
}

// The middle of a bin, on the logarithmic scale.
double MiddleOf(int bin) {
    return FrameTimes::kFirstBinSeconds * std::pow(FrameTimes::kBinRatio, static_cast<double>(bin) + 0.5);
}

}  // namespace

void FrameTimes::Add(double seconds) {
    // Bad times still count as frames, of zero length.
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    if (bins.empty()) bins.assign(kBins, 0);
    ++bins[static_cast<size_t>(BinOf(seconds))];
    ++count;
    totalSeconds += seconds;
}

double FrameTimes::MeanSeconds() const { return count ? totalSeconds / static_cast<double>(count) : 0.0; }

double FrameTimes::PercentileSeconds(double p) const {
    if (count == 0) return 0.0;
    // With 100 frames and p = 0.99, 98.51 truncates to rank 98, the 99th shortest.
    const uint64_t rank = static_cast<uint64_t>(p * static_cast<double>(count - 1) + 0.5);
    uint64_t seen = 0;
    for (int bin = 0; bin < kBins; ++bin) {
        seen += bins[static_cast<size_t>(bin)];
        if (seen > rank) return MiddleOf(bin);
    }
    return MiddleOf(kBins - 1);
}
