#!/usr/bin/env python3
"""Many stroked paths through ulvo-svg-render: CPU time and peak memory of the whole tool.

Writes an SVG of PATHS paths (default 17,000), each a random walk of 100 line segments of up to
10 px a step with a 1 px stroke on a 1000 x 1000 picture (the same file for a given seed), draws
it with `ulvo-svg-render --size 1000x1000` and prints the tool's user + system CPU seconds and
its peak resident memory, the median of RUNS runs (default 3). With --baseline OTHER, the other
build draws the same file in the same run, alternating with the first; with --no-stroke, the
paths have stroke="none" (the road without the strokes: reading, styles, scene, PNG).

    bench/ulvo/svg_paths.py build/release/bin/ulvo-svg-render [PATHS] [RUNS] [--baseline OTHER] [--no-stroke]
"""
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile


def picture(paths, seed=7, stroke=True):
    rnd = random.Random(seed)
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">']
    for _ in range(paths):
        x, y = rnd.uniform(0, 1000), rnd.uniform(0, 1000)
        d = ['M%.1f %.1f' % (x, y)]
        for _ in range(100):
            x = min(1000, max(0, x + rnd.uniform(-10, 10)))
            y = min(1000, max(0, y + rnd.uniform(-10, 10)))
            d.append('L%.1f %.1f' % (x, y))
        colour = '#%06x' % rnd.randrange(1 << 24)
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="1"/>' % (' '.join(d), colour if stroke else 'none'))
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
    args = sys.argv[1:]
    stroke = '--no-stroke' not in args
    args = [a for a in args if a != '--no-stroke']
    baseline = None
    if '--baseline' in args:
        i = args.index('--baseline')
        baseline = args[i + 1]
        del args[i:i + 2]
    tool = args[0]
    paths = int(args[1]) if len(args) > 1 else 17000
    runs = int(args[2]) if len(args) > 2 else 3
    tools = [('ours', tool)] + ([('baseline', baseline)] if baseline else [])
    results = {name: [] for name, _ in tools}
    with tempfile.TemporaryDirectory() as tmp:
        svg = os.path.join(tmp, 'paths.svg')
        with open(svg, 'w') as f:
            f.write(picture(paths, stroke=stroke))
        for _ in range(runs):
            for name, path in tools:
                results[name].append(run(path, svg, os.path.join(tmp, 'out.png')))
    print('paths %d segments %d%s' % (paths, paths * 100, '' if stroke else ' stroke none'))
    print('load %s' % open('/proc/loadavg').read().split(' ', 3)[:3])
    for name, _ in tools:
        r = results[name]
        prefix = '' if name == 'ours' else 'baseline-'
        print('%scpu-s %.2f (runs %s)' % (prefix, statistics.median(x[0] for x in r), ' '.join('%.2f' % x[0] for x in r)))
        print('%smax-rss-mb %.0f' % (prefix, statistics.median(x[1] for x in r)))


if __name__ == '__main__':
    main()
