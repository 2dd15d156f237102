#!/usr/bin/env python3
"""Many stroked paths through ulvo-svg-render: CPU time and peak memory of the whole tool.

Writes an SVG of PATHS paths (default 17,000), each a random walk of 100 line segments of up to
10 px a step with a 1 px stroke on a 1000 x 1000 picture (the same file for a given seed), draws
it with `ulvo-svg-render --size 1000x1000` and prints the tool's user + system CPU seconds and
its peak resident memory, the median of RUNS runs (default 3).

    bench/ulvo/svg_paths.py build/release/bin/ulvo-svg-render [PATHS] [RUNS]
"""
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile


def picture(paths, seed=7):
    rnd = random.Random(seed)
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">']
    for _ in range(paths):
        x, y = rnd.uniform(0, 1000), rnd.uniform(0, 1000)
        d = ['M%.1f %.1f' % (x, y)]
        for _ in range(100):
            x = min(1000, max(0, x + rnd.uniform(-10, 10)))
            y = min(1000, max(0, y + rnd.uniform(-10, 10)))
            d.append('L%.1f %.1f' % (x, y))
        out.append('<path d="%s" fill="none" stroke="#%06x" stroke-width="1"/>' % (' '.join(d), rnd.randrange(1 << 24)))
    out.append('</svg>')
    return '\n'.join(out)


def run(tool, svg, png):
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.execv(tool, [tool, svg, '--size', '1000x1000', '-o', png])
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit('ulvo-svg-render failed')
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    tool = sys.argv[1]
    paths = int(sys.argv[2]) if len(sys.argv) > 2 else 17000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.TemporaryDirectory() as tmp:
        svg = os.path.join(tmp, 'paths.svg')
        with open(svg, 'w') as f:
            f.write(picture(paths))
        results = [run(tool, svg, os.path.join(tmp, 'out.png')) for _ in range(runs)]
    print('paths %d segments %d' % (paths, paths * 100))
    print('cpu-s %.2f' % statistics.median(r[0] for r in results))
    print('max-rss-mb %.0f' % statistics.median(r[1] for r in results))


if __name__ == '__main__':
    main()
