#!/usr/bin/env python3
"""bench_python: times the Python module's curve table on the benchmark run.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [--repeats R]

Simulates the benchmark run (corvella-simulate --preset bench, 1536 curves
of 3000 points), loads it with corvella.load, and times run.curves(stage=5)
(the reference-subtracted curves as a DataFrame, one row per point): the
first call and then the best of R calls, once the load and the change
have been processed. It also times those and a second run.to_json().
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import warnings

import corvella

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATE = os.environ.get("CORVELLA_SIMULATE", os.path.join(HERE, "..", "build", "tools", "corvella-simulate"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=10)
    args = parser.parse_args()
    warnings.simplefilter("ignore", corvella.CorvellaWarning)
    with tempfile.TemporaryDirectory() as folder:
        prefix = os.path.join(folder, "bench")
        subprocess.run([SIMULATE, "--preset", "bench", "--layouts", "blr", "--out", prefix], check=True,
                       capture_output=True)
        t0 = time.perf_counter()
        run = corvella.load(prefix + ".blr")
        run.set("Ref1Button", 1)
        run.to_json()  # completes the run the change left waiting, and the Result page's
        loaded = time.perf_counter() - t0
        t0 = time.perf_counter()
        first = run.curves(stage=5)
        first_time = time.perf_counter() - t0
        best = float("inf")
        for _ in range(args.repeats):
            t0 = time.perf_counter()
            table = run.curves(stage=5)
            best = min(best, time.perf_counter() - t0)
        t0 = time.perf_counter()
        run.to_json()
        json_time = time.perf_counter() - t0
    print(f"load, reference and the Result page: {loaded:.3f} s")
    print(f"curves(stage=5): {len(table)} rows, {table.curve.nunique()} curves; "
          f"first call {first_time * 1000:.1f} ms, best of {args.repeats} {best * 1000:.1f} ms")
    print(f"to_json: {json_time * 1000:.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
