#!/usr/bin/env python3
"""Prints, for each pair in pairs.txt, the reference's time over ours from a Google Benchmark JSON file
(processor time; wall-clock time for benchmarks that use real time)."""
import json
import sys


def main(results_path, pairs_path):
    with open(results_path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    times = {}
    for b in runs:
        # Benchmarks that time a child process or a wait measure the clock, not this process's processor.
        clock = b["name"].endswith(("/real_time", "/manual_time"))
        times.setdefault(b["name"], []).append(b["real_time" if clock else "cpu_time"])
    with open(pairs_path) as f:
        pairs = [line.split() for line in f if line.strip() and not line.startswith("#")]
    print("\nratios (reference time / our time; above 1: ours is faster)")
    for ours, reference in pairs:
        for name, ours_times in sorted(times.items()):
            if name != ours and not name.startswith(ours + "/"):
                continue
            ref_name = reference + name[len(ours):]
            if ref_name not in times:
                continue
            ours_t = sorted(ours_times)[len(ours_times) // 2]
            ref_t = sorted(times[ref_name])[len(times[ref_name]) // 2]
            print(f"  {name:45s} vs {ref_name:45s} {ref_t / ours_t:6.2f}x")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
