#!/usr/bin/env python3
"""Peer of the table load: pandas read_csv of a flow-cell pair table.

    python3 bench/peers/read_table.py FILE [REPEATS]

Prints the best wall time of reading the whole table into a data frame."""
import sys
import time

import pandas as pd


def main():
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        frame = pd.read_csv(path, sep="\t")
        elapsed = time.perf_counter() - t0
        best = elapsed if best is None else min(best, elapsed)
    print(f"pandas read_csv: {frame.shape[1]} columns x {frame.shape[0]} rows, best {best:.3f} s")


if __name__ == "__main__":
    main()
