#!/usr/bin/env python3
"""Times headless Chromium drawing an SVG file: screenshots of the file and of an empty SVG of
the same size, alternating, and the difference of their medians (process start-up cancels out).

    svg_chromium.py FILE.svg [--size 1024] [--runs 7] [--chromium PATH]

Prints "chromium-svg-ms <median difference> chromium-empty-ms <median of the empty page>".
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def shot(chromium, path, size):
    with tempfile.TemporaryDirectory() as profile:
        out = os.path.join(profile, "shot.png")
        t0 = time.perf_counter()
        subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(profile, "profile"), "--hide-scrollbars",
             "--window-size=%d,%d" % (size, size), "--screenshot=" + out, "file://" + path],
            capture_output=True, timeout=600, check=True)
        return (time.perf_counter() - t0) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        empty = os.path.join(tmp, "empty.svg")
        with open(empty, "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"/>' % (args.size, args.size))
        full, bare = [], []
        for i in range(args.runs):
            for which in ((0, 1) if i % 2 == 0 else (1, 0)):
                if which == 0:
                    full.append(shot(args.chromium, os.path.abspath(args.file), args.size))
                else:
                    bare.append(shot(args.chromium, empty, args.size))
    print("chromium-svg-ms %.1f chromium-empty-ms %.1f" %
          (statistics.median(full) - statistics.median(bare), statistics.median(bare)))


if __name__ == "__main__":
    main()
