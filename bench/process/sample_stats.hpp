// Mean, spread and percentiles of measured samples, and the ratio of two paired series.
#pragma once

#include <vector>

namespace process_bench {

struct Spread {
    double mean = 0;
    double sd = 0;  // sample standard deviation; 0 for fewer than two samples
    double min = 0;
    double max = 0;
    double median = 0;
};

Spread spread_of(const std::vector<double>& samples);

// The value below which `fraction` of the samples lie (nearest rank).
double percentile(std::vector<double> samples, double fraction);

struct Ratio {
    double of_means = 0;  // mean(runtime) / mean(bare)
    Spread paired;        // runtime[i] / bare[i] over the pairs run back to back
};

Ratio ratio_of(const std::vector<double>& runtime, const std::vector<double>& bare);

}  // namespace process_bench
