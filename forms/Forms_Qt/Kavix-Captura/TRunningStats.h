// Count, extremes, mean and population deviation of a series of whole numbers, kept in constant time
// and memory per value (Welford's method in double precision), so a capture of any length keeps the
// precision of a computation over all its values at once.
#pragma once

#include <cstdint>

class TRunningStats {
  public:
    void Clear() { *this = TRunningStats(); }
    void Add(int64_t Value);

    uint64_t Count() const { return count; }
    // Each 0 while the series is empty.
    int64_t Min() const { return min; }
    int64_t Max() const { return max; }
    double Mean() const { return mean; }
    // The population deviation: the values are all there is, not a sample of something larger.
    double Deviation() const;

  private:
    uint64_t count = 0;
    int64_t min = 0;
    int64_t max = 0;
    double mean = 0;
    // Sum of the squared distances from the running mean.
    double m2 = 0;
};
