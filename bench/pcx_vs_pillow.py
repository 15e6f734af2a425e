#!/usr/bin/env python3
"""LoadPcx (through pcx_load_bench) against Pillow's PCX decoder on the same 320x200
pictures: those ImageMagick and Pillow write from a photo, a page of text, random
noise and a plasma, and two of our own writer's. Prints, per picture, the medians of
the times and of the paired ratios (Pillow / LoadPcx); target: 4 or more on each of
the encoders' pictures.

    bench/pcx_vs_pillow.py BUILD_DIR/bench/pcx_load_bench [rounds]

LoadPcx opens, reads and decodes the file and loads its palette; Pillow decodes
from memory: Image.open(BytesIO(file bytes)).load(). The rounds alternate: one
round of pcx_load_bench (every picture), then one of Pillow (every picture), so
the two sides of each ratio are taken close together.
"""
import io
import os
import statistics
import subprocess
import sys
import tempfile
import timeit

TARGET_RATIO = 4.0


def load_pcx_round(bench, directory):
    """Nanoseconds per LoadPcx of each picture, from one round of the benchmark."""
    out = subprocess.run([bench, "--pictures-dir=" + directory, "--rounds=1", "--times",
                          "--benchmark_filter=LoadPcx/", "--benchmark_min_time=0.1"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1].startswith("LoadPcx/"):
            times[fields[1][len("LoadPcx/"):]] = float(fields[2])
    return times


def pillow_round(directory, names):
    from PIL import Image

    times = {}
    for name in names:
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()

        def decode():
            with Image.open(io.BytesIO(data)) as im:
                im.load()

        timer = timeit.Timer(decode)
        number, _ = timer.autorange()
        times[name] = min(timer.repeat(repeat=3, number=number)) / number * 1e9
    return times


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    with tempfile.TemporaryDirectory(prefix="pcxview-bench-") as directory:
        ours, theirs = {}, {}
        for _ in range(rounds):
            for name, ns in load_pcx_round(sys.argv[1], directory).items():
                ours.setdefault(name, []).append(ns)
            for name, ns in pillow_round(directory, list(ours)).items():
                theirs.setdefault(name, []).append(ns)
        worst = None
        print(f"{'picture':15} {'LoadPcx us':>11} {'Pillow us':>10} {'Pillow / LoadPcx':>18}")
        for name in ours:
            ratio = statistics.median(t / o for o, t in zip(ours[name], theirs[name]))
            encoder = name.startswith(("IM_", "PIL_"))
            if encoder:
                worst = ratio if worst is None else min(worst, ratio)
            print(f"{name:15} {statistics.median(ours[name]) / 1e3:11.1f} {statistics.median(theirs[name]) / 1e3:10.1f} "
                  f"{ratio:12.1f}x faster{'' if encoder else ' (ours)'}")
        met = worst is not None and worst >= TARGET_RATIO
        print(f"medians of {rounds} paired rounds; target on the encoders' pictures: at least "
              f"{TARGET_RATIO:.0f}x: {'met' if met else 'NOT met'}")
        return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
