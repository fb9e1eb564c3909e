/*
 * Summarises measured samples: spread_of gives the basic figures, percentile picks one sample by
 * rank, and ratio_of uses spread_of to compare two series. Empty input gives zeros, not an error.
 */
#include "sample_stats.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace process_bench {

Spread spread_of(const std::vector<double>& samples) {
    Spread out;
    if (samples.empty())
        return out;
    const auto count = static_cast<double>(samples.size());
    out.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / count;
    // The divisor is count - 1, so one sample has no deviation. Samples 2 and 4 have mean 3,
    // squares 2 and sd 1.41.
    if (samples.size() > 1) {
        double squares = 0;
        for (const double sample : samples)
            squares += (sample - out.mean) * (sample - out.mean);
        out.sd = std::sqrt(squares / (count - 1));
    }
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    out.min = *low;
    out.max = *high;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    out.median =
        sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return out;
}

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty())
        return 0;
    // Ranks start at 1: 0.5 of 4 samples is rank 2, index 1. The clamp keeps a fraction of 0 on
    // the smallest sample.
    const auto rank =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
    const std::size_t index = std::clamp<std::size_t>(rank, 1, samples.size()) - 1;
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index),
                     samples.end());
    return samples[index];
}

Ratio ratio_of(const std::vector<double>& runtime, const std::vector<double>& bare) {
    Ratio out;
    const double bare_mean = spread_of(bare).mean;
    if (bare_mean > 0)
        out.of_means = spread_of(runtime).mean / bare_mean;
    // Samples are paired by position, and a pair whose bare value is 0 is left out because it has
    // no ratio.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < std::min(runtime.size(), bare.size()); ++i) {
        if (bare[i] > 0)
            pairs.push_back(runtime[i] / bare[i]);
    }
    out.paired = spread_of(pairs);
    return out;
}

}  // namespace process_bench
