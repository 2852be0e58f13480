/*
 * Each Add moves the mean by delta/count and grows m2, which Deviation divides by count.
 */
#include "TRunningStats.h"

#include <cmath>

void TRunningStats::Add(int64_t Value) {
    count++;
    if (count == 1 || Value < min)
        min = Value;
    if (count == 1 || Value > max)
        max = Value;
    const double value = static_cast<double>(Value);
    const double delta = value - mean;
    mean += delta / static_cast<double>(count);
    // Uses both the old and the new distance from the mean: values 2 then 4 give mean 3, m2 2,
    // deviation 1.
    m2 += delta * (value - mean);
}

double TRunningStats::Deviation() const {
    return count == 0 ? 0 : std::sqrt(m2 / static_cast<double>(count));
}
