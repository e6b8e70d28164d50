#!/usr/bin/env python3
"""Peer of the chain: the data stages of bench_chain written with numpy,
zero to bound only and no fits, on the simulator's benchmark run.

    build/tools/corvella-simulate --preset bench --out /tmp/bench --layouts fc
    python3 bench/peers/chain.py /tmp/bench.fc.txt /tmp/bench.truth.json [REPEATS]

Zero (10-50 s), crop (5-295 s), align (steepest rise in the window),
reference subtraction (flow cell 1, interpolated at each sample's times),
closest blank of the same flow cell (interpolated), scaling and the bound
mean over 150-175 s. The table is read (untimed) with pandas; the best time
of the stages is printed."""
import json
import sys
import time

import numpy as np
import pandas as pd


def chain(t, r, cell, kind, cycle):
    # Zero.
    w = (t >= 10) & (t <= 50)
    r = r - (np.where(w, r, 0).sum(1) / np.maximum(w.sum(1), 1))[:, None]
    # Crop (every curve the same times: one slice).
    keep = (t[0] >= 5) & (t[0] <= 295)
    t, r = t[:, keep], r[:, keep]
    # Align: the steepest slope in the first half, its line's zero crossing.
    first, last = t[:, 0].min(), t[:, -1].max()
    lo, hi = first + 0.25 * (last - first), last - 0.5 * (last - first)
    dt = np.diff(t, axis=1)
    slope = np.diff(r, axis=1) / dt
    inside = (t[:, :-1] >= lo) & (t[:, :-1] <= hi)
    pick = np.argmax(np.where(inside, np.abs(slope), -1), axis=1)
    rows = np.arange(len(t))
    s = slope[rows, pick]
    t0 = np.clip(np.where(s != 0, -(r[rows, pick] - s * t[rows, pick]) / np.where(s != 0, s, 1), 0), lo, hi)
    t = t - t0[:, None]
    # Reference: flow cell 1 of the same cycle.
    ref_of = {c: i for i, (c, f) in enumerate(zip(cycle, cell)) if f == 1}
    samples = [i for i in range(len(t)) if cell[i] != 1]
    rr = np.empty((len(samples), t.shape[1]))
    for k, i in enumerate(samples):
        j = ref_of[cycle[i]]
        rr[k] = r[i] - np.interp(t[i], t[j], r[j])
    t, cell, kind, cycle = t[samples], cell[samples], kind[samples], cycle[samples]
    # Blank: the closest blank of the same flow cell.
    out = []
    for i in range(len(t)):
        if kind[i] not in ("sample", "blank"):
            continue
        blanks = np.nonzero((cell == cell[i]) & (kind == "blank"))[0]
        j = blanks[np.argmin(np.abs(blanks - i))]
        out.append(rr[i] - np.interp(t[i], t[j], rr[j]))
    b = np.array(out) * 1.0
    tb = t[[i for i in range(len(t)) if kind[i] in ("sample", "blank")]]
    # Bound: the mean over the window.
    wb = (tb >= 150) & (tb <= 175)
    return (np.where(wb, b, 0).sum(1) / np.maximum(wb.sum(1), 1)).sum()


def main():
    table, truth = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    frame = pd.read_csv(table, sep="\t").to_numpy(dtype=float)
    t, r = frame[:, 0::2].T.copy(), frame[:, 1::2].T.copy()
    info = json.load(open(truth))
    kinds = {c["cycle"]: c["kind"] for c in info["scheme"]}
    cell = np.array([c["flowCell"] for c in info["curves"]])
    cycle = np.array([c["cycle"] for c in info["curves"]])
    kind = np.array([kinds[c] for c in cycle])
    best = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        chain(t, r, cell, kind, cycle)
        elapsed = time.perf_counter() - t0
        best = elapsed if best is None else min(best, elapsed)
    print(f"numpy chain, zero to bound: {len(t)} curves x {t.shape[1]} points, best {best:.3f} s")


if __name__ == "__main__":
    main()
