/*
 * Joins the running figures of two sets without revisiting their values, and derives the variance.
 */
#include "stats/ValueStats.h"

#include <algorithm>

void ValueStats::merge(const ValueStats& other) {
    notNumbers += other.notNumbers;
    if (other.numbers == 0) return;
    if (numbers == 0) {
        // The copy would overwrite notNumbers, which already holds the sum of both sets.
        const std::uint64_t apart = notNumbers;
        *this = other;
        notNumbers = apart;
        return;
    }
    const auto a = static_cast<double>(numbers);
    const auto b = static_cast<double>(other.numbers);
    const double n = a + b;
    // Taken before mean moves, as m2 needs the old distance: {1, 3} joined with {5} has delta 3,
    // so mean 2 + 3 * 1/3 = 3 and m2 2 + 0 + 9 * 2/3 = 8.
    const double delta = other.mean - mean;
    mean += delta * (b / n);
    m2 += other.m2 + delta * delta * (a * b / n);
    numbers += other.numbers;
    min = std::min(min, other.min);
    max = std::max(max, other.max);
}

double ValueStats::variance() const {
    if (numbers < 2) return std::numeric_limits<double>::quiet_NaN();
    return m2 / static_cast<double>(numbers - 1);
}
