#!/usr/bin/env python3
"""The analysis of a saved capture as a plain script would do it: the reference of the --analyze
benchmark.

plain_analyze.py FILE: reads the capture tool's CSV with the csv module, takes the last capture of
the file (a reading numbered 0 starts the next one), and sums what the statistics need: count,
extremes, mean and deviation of the current and the voltage (running sums), the charge and the energy
by the trapezoidal rule. Prints them on one line.
"""
import csv
import math
import sys


def main():
    count = 0
    with open(sys.argv[1], newline="", encoding="ascii", errors="replace") as f:
        for row in csv.reader(f, delimiter=";"):
            try:
                n, ms, ma, mv = int(row[0]), int(row[2]), int(row[3]), int(row[4])
            except (ValueError, IndexError):
                continue
            if n == 0 or count == 0:
                count = 0
                s_i = s_ii = s_v = s_vv = 0
                min_i = max_i = ma
                min_v = max_v = mv
                charge2 = energy2 = 0
            else:
                dt = ms - last_ms
                charge2 += (last_i + ma) * dt
                energy2 += (last_i * last_v + ma * mv) * dt
            count += 1
            s_i += ma
            s_ii += ma * ma
            s_v += mv
            s_vv += mv * mv
            min_i, max_i = min(min_i, ma), max(max_i, ma)
            min_v, max_v = min(min_v, mv), max(max_v, mv)
            last_ms, last_i, last_v = ms, ma, mv
    if count == 0:
        return 3
    mean_i, mean_v = s_i / count, s_v / count
    std_i = math.sqrt(max(s_ii / count - mean_i * mean_i, 0))
    std_v = math.sqrt(max(s_vv / count - mean_v * mean_v, 0))
    print(f"{count} {min_i} {max_i} {mean_i:.3f} {std_i:.3f} {min_v} {max_v} {mean_v:.3f} {std_v:.3f} "
          f"{charge2 / 2 / 3600000:.6f} {energy2 / 2 / 1000 / 3600000:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
