#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Count, least, greatest, mean and spread of one value over a set of records, in one pass at
// O(1) a value and without the cancellation of a sum of squares: Welford's update for each
// value, and Chan, Golub and LeVeque's combination of two sets, which gives what one pass over
// both would (up to rounding), so blocks, ranges and live records add up. Values that are not
// numbers (NaN) are counted apart and change nothing else.
struct ValueStats {
    std::uint64_t numbers = 0;
    std::uint64_t notNumbers = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double mean = 0;
    double m2 = 0; // the sum of the squared distances from the mean

    void add(double x) {
        if (std::isnan(x)) {
            ++notNumbers;
            return;
        }
        ++numbers;
        const double delta = x - mean;
        mean += delta / static_cast<double>(numbers);
        m2 += delta * (x - mean);
        if (x < min) min = x;
        if (x > max) max = x;
    }

    // Takes in the values of other as if they had been added here.
    void merge(const ValueStats& other);

    // The sample variance and standard deviation (divided by numbers - 1); NaN with fewer than
    // two numbers.
    double variance() const;
    double standardDeviation() const { return std::sqrt(variance()); }
};
