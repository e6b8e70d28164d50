#!/usr/bin/env python3
"""Applies one saved method to every run in a folder with Dask, and writes
one table of constants: the same table as

    corvella-cli --each --method METHOD --table TABLE FOLDER/*

Each run is worked on by a Dask worker on its own (a fresh workspace per
run); the rows come back in the order of the sorted file names.

    python3 run_batch.py METHOD FOLDER TABLE [--workers N] [--scheduler ADDRESS]
                         [--set NAME=VALUE ...] [--pattern GLOB]

Without --scheduler a LocalCluster of N worker processes is started on this
machine; with it the same script sends the runs to an existing cluster
(`--scheduler tcp://host:8786`), whose workers must be able to import
corvella and read the files under the same paths.
"""

import argparse
import glob
import os
import sys

import corvella
from dask.distributed import Client, LocalCluster


def one_run(path, method, sets, threads):
    # Runs on a worker: the file's rows of the table, its messages, and
    # whether it failed.
    return corvella.each_rows(path, method, sets=sets, threads=threads)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("method")
    parser.add_argument("folder")
    parser.add_argument("table", help="the tab-separated table to write (- for standard output)")
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--pattern", default="*", help="which files of the folder (default all)")
    args = parser.parse_args(argv)

    sets = []
    for kv in args.set:
        name, eq, value = kv.partition("=")
        if not eq or not name:
            parser.error("--set needs NAME=VALUE")
        sets.append((name, value))
    files = sorted(f for f in glob.glob(os.path.join(args.folder, args.pattern)) if os.path.isfile(f))
    if not files:
        parser.error(f"no file in {args.folder}")

    if args.scheduler:
        client = Client(args.scheduler)
        threads = 0  # each worker machine's cores
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
        # The cores are shared out between the runs at work, as --jobs does.
        threads = max(1, (os.cpu_count() or 1) // args.workers)
    try:
        futures = client.map(one_run, files, method=args.method, sets=sets, threads=threads,
                             pure=False)
        results = client.gather(futures)
    finally:
        client.close()
        if not args.scheduler:
            cluster.close()

    failed = False
    for rows, log, bad in results:
        sys.stderr.write(log)
        failed = failed or bad
    table = corvella.each_table(rows for rows, _, _ in results)
    if args.table == "-":
        sys.stdout.write(table)
    else:
        # Written beside the target and moved into place: a table is whole
        # or not there.
        temporary = args.table + ".part"
        with open(temporary, "w", encoding="utf-8", newline="\n") as out:
            out.write(table)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, args.table)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
