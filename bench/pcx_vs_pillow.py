#!/usr/bin/env python3
"""Times LoadPcx (through pcx_load_bench) and Pillow's decoder on the same two
320x200 PCX files and prints how many times faster LoadPcx is (target: 4 or more).

    bench/pcx_vs_pillow.py BUILD_DIR/bench/pcx_load_bench

Both sides open the file and decode it whole: Image.open(path).load() against
LoadPcx, which also loads the palette into the virtual DAC.
"""
import json
import os
import subprocess
import sys
import tempfile
import timeit

TARGET_RATIO = 4.0
PICTURES = ("NOISY.PCX", "SMOOTH.PCX")


def load_pcx_seconds(bench, directory):
    """Mean time per LoadPcx of each picture, from the benchmark's JSON output."""
    out = os.path.join(directory, "bench.json")
    subprocess.run([bench, "--pictures-dir=" + directory, "--benchmark_filter=BM_LoadPcx",
                    "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                    "--benchmark_out=" + out, "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    seconds = {}
    for run in runs:
        if run.get("aggregate_name") != "median":
            continue
        index = int(run["run_name"].split("/")[-1])
        seconds[PICTURES[index]] = run["real_time"] * scale[run["time_unit"]]
    return seconds


def pillow_seconds(path):
    from PIL import Image

    def decode():
        with Image.open(path) as im:
            im.load()

    timer = timeit.Timer(decode)
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=5, number=number)) / number


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="pcxview-bench-") as directory:
        ours = load_pcx_seconds(sys.argv[1], directory)
        worst = None
        for name in PICTURES:
            size = os.path.getsize(os.path.join(directory, name))
            theirs = pillow_seconds(os.path.join(directory, name))
            ratio = theirs / ours[name]
            worst = ratio if worst is None else min(worst, ratio)
            print(f"{name} ({size} bytes): LoadPcx {ours[name] * 1e6:.1f} us, "
                  f"Pillow {theirs * 1e6:.1f} us, LoadPcx is {ratio:.1f}x faster")
        verdict = "met" if worst >= TARGET_RATIO else "NOT met"
        print(f"target {TARGET_RATIO:.0f}x: {verdict}")
        return 0 if worst >= TARGET_RATIO else 1


if __name__ == "__main__":
    sys.exit(main())
