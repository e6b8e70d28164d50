#!/usr/bin/env python3
"""Peer of the run-file import: olefile opens the compound document, reads
every stream and unpacks the point records ("Segment": first time, step,
count and float32 responses; "XYData": count, float32 times and responses).

    python3 bench/peers/read_runfile.py FILE [REPEATS]
"""
import struct
import sys
import time

import olefile


def read(path):
    points = 0
    with olefile.OleFileIO(path) as ole:
        for entry in ole.listdir(streams=True, storages=False):
            data = ole.openstream(entry).read()
            name = entry[-1]
            if name.startswith("Segment") and len(data) >= 44:
                (n,) = struct.unpack_from("<i", data, 40)
                n = max(0, min(n, (len(data) - 44) // 4))
                struct.unpack_from(f"<{n}f", data, 44)
                points += n
            elif name.startswith("XYData") and len(data) >= 12:
                (n,) = struct.unpack_from("<i", data, 8)
                n = max(0, min(n, (len(data) - 12) // 8))
                struct.unpack_from(f"<{2 * n}f", data, 12)
                points += n
    return points


def main():
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        points = read(path)
        elapsed = time.perf_counter() - t0
        best = elapsed if best is None else min(best, elapsed)
    print(f"olefile: {points} points, best {best:.3f} s")


if __name__ == "__main__":
    main()
