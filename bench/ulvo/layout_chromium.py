#!/usr/bin/env python3
"""Times headless Chromium laying out the page of layout_bench, beside layout_bench itself.

The page and its sheet come from `layout_bench --print-page`; text is set in the embedded Noto
Sans, loaded through @font-face from the same file. In the page the layout is forced again and
again, timed around performance.now(): after the root's width changes between 800 and 801 px
(a full relayout, shaped text reused) and after one word of the middle paragraph changes, and
the style of the middle paragraph read after its class "on" is toggled (one class). Then
the page is laid out cold: each round a FontFace under a fresh family name is made from the same
font bytes (so no shaped text survives), a fresh copy of the page set in it is inserted, its
style forced (getComputedStyle) outside the timer, and the forced layout timed. Chromium's
figures are the medians of its iterations (the one-word figure, under the timer's grain, a mean).
Ours are layout_bench's medians of 3 repetitions of the same passes (cold; after the width
changes and after one word changes (with our restyle, as Chromium's forced layout holds its
style update), the kept pass laid out again in place, and for comparison
the whole pass again). The two sides alternate for a
number of rounds, the first turning each round, and the medians of the rounds are compared.

    layout_chromium.py BUILD/bin/layout_bench [--sections 100] [--rounds 5] [--runs 200] [--cold-runs 50]
                       [--chromium PATH] [--before OTHER/bin/layout_bench]

With --before, a layout_bench built from the code before a change takes its turn in every round
as well (the three sides alternating), and its medians are printed beside ours.
"""
import argparse
import base64
import json
import os
import re
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT = os.path.join(ROOT, "ulvo", "fonts", "NotoSans-Regular.ttf")

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
@font-face {{ font-family: "Noto Sans"; src: url("file://{font}"); }}
html, body {{ margin: 0; padding: 0; }}
* {{ box-sizing: border-box; font-family: "Noto Sans"; font-size: 16px; }}
div, p, ul, li {{ margin: 0; padding: 0; }}
li {{ list-style-type: none; }}
#root {{ width: 800px; }}
{sheet}
</style><style id="cold-family"></style></head><body>{page}
<div id="cold"></div>
<script id="page" type="text/plain">{page}</script>
<script id="font" type="text/plain">{font_base64}</script>
<script>
document.fonts.load('16px "Noto Sans"').then(async () => {{
  const root = document.getElementById("root");
  const word = document.getElementById("p{middle}").firstChild;
  void root.getBoundingClientRect().height;
  const runs = {runs};
  const full = [], one = [], cls = [];
  const para = document.getElementById("p{middle}");
  for (let i = 0; i < runs; ++i) {{
    para.classList.toggle("on");
    let t1 = performance.now();
    void getComputedStyle(para).color;
    cls.push(performance.now() - t1);
    root.style.width = (i % 2 ? 800 : 801) + "px";
    let t0 = performance.now();
    void root.getBoundingClientRect().height;
    full.push(performance.now() - t0);
    word.data = i % 2 ? "This paragraph of section {middle} holds " : "This paragraph of section changed {middle} holds ";
    t0 = performance.now();
    void root.getBoundingClientRect().height;
    one.push(performance.now() - t0);
  }}

  // Cold: the same page under a family no text was ever shaped in.
  root.remove();
  const bytes = Uint8Array.from(atob(document.getElementById("font").textContent), c => c.charCodeAt(0)).buffer;
  const html = document.getElementById("page").textContent;
  const holder = document.getElementById("cold");
  const family = document.getElementById("cold-family");
  const cold_runs = {cold_runs};
  const cold = [];
  for (let i = 0; i < cold_runs; ++i) {{
    const face = new FontFace("Cold " + i, bytes);
    await face.load();
    document.fonts.add(face);
    family.textContent = '#cold, #cold * {{ font-family: "Cold ' + i + '"; }}';
    holder.innerHTML = html;
    void getComputedStyle(holder.querySelector("li:last-child")).color;
    const t0 = performance.now();
    void holder.getBoundingClientRect().height;
    cold.push(performance.now() - t0);
    holder.textContent = "";
    document.fonts.delete(face);
  }}
  const median = xs => {{ xs.sort((a, b) => a - b); return xs[xs.length >> 1]; }};
  document.body.setAttribute("data-layout-ms", String(median(full)));
  // after one word Chromium lays out a line or two: below the timer's grain, so the mean
  document.body.setAttribute("data-word-ms", String(one.reduce((a, b) => a + b, 0) / one.length));
  document.body.setAttribute("data-cold-ms", String(median(cold)));
  // one class: the paragraph's style alone, below the timer's grain too, so the mean
  document.body.setAttribute("data-class-ms", String(cls.reduce((a, b) => a + b, 0) / cls.length));
  document.title = "done";
}});
</script></body></html>
"""


def chromium_round(args, html):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "page.html")
        with open(path, "w", encoding="utf-8") as f:
            f.write(html)
        out = subprocess.run(
            [args.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(tmp, "profile"), "--allow-file-access-from-files",
             "--virtual-time-budget=600000", "--window-size=1200,900", "--dump-dom", "file://" + path],
            capture_output=True, text=True, timeout=900, check=True).stdout
    found = {}
    for key in ("layout", "word", "cold", "class"):
        m = re.search(r'data-%s-ms="([^"]*)"' % key, out)
        if not m:
            raise SystemExit("the page reported no timing")
        found[key] = float(m.group(1))
    return found


OURS = {"cold": "BM_LayoutPageCold", "layout": "BM_LayoutPageWidthChanged", "word": "BM_LayoutPageOneWordChanged",
        "class": "BM_RestyleAfterOneClassChanged",
        "layout_whole": "BM_LayoutPageWidthChangedWholePass", "word_whole": "BM_LayoutPageOneWordChangedWholePass"}


def ours_round(args, bench=None):
    out = subprocess.run([bench or args.bench, "--sections", str(args.sections), "--benchmark_filter=BM_LayoutPage|BM_RestyleAfterOneClass",
                          "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    rows = json.loads(out)["benchmarks"]
    found = {}
    for key, name in OURS.items():
        row = [r for r in rows if r["run_name"] == name and r.get("aggregate_name") == "median"]
        if not row:
            raise SystemExit("layout_bench printed no median of " + name)
        found[key] = row[0]["real_time"] * {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[row[0]["time_unit"]]
    return found


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--cold-runs", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--sections", type=int, default=100, help="the page's size: twenty boxes a section")
    parser.add_argument("--before", help="a layout_bench of the code before, run in every round as well")
    args = parser.parse_args()
    printed = subprocess.run([args.bench, "--sections", str(args.sections), "--print-page"], capture_output=True,
                             text=True, check=True).stdout
    page, sheet = printed.split("\n--\n", 1)
    page = re.sub(r"<(\w+)([^>]*)/>", r"<\1\2></\1>", page)
    with open(FONT, "rb") as f:
        font_base64 = base64.b64encode(f.read()).decode("ascii")
    html = PAGE.format(font=FONT, sheet=sheet, page=page, runs=args.runs, cold_runs=args.cold_runs,
                       font_base64=font_base64, middle=args.sections // 2)
    chromium, ours, before = [], [], []
    for r in range(args.rounds):
        # the sides alternate, and which goes first turns each round
        sides = [lambda: chromium.append(chromium_round(args, html)), lambda: ours.append(ours_round(args))]
        if args.before:
            sides.append(lambda: before.append(ours_round(args, args.before)))
        for side in sides[r % len(sides):] + sides[:r % len(sides)]:
            side()
        c, o = chromium[-1], ours[-1]
        if before:
            b = before[-1]
            print("round %d, the code before: cold %.2f ms, width change %.2f ms, one word %.3f ms, one class %.4f ms"
                  % (r + 1, b["cold"], b["layout"], b["word"], b["class"]), flush=True)
        print("round %d: cold %.2f / %.2f ms, width change %.2f / %.2f ms, one word %.3f / %.3f ms, one class "
              "%.4f / %.4f ms (ours / Chromium)" % (r + 1, o["cold"], c["cold"], o["layout"], c["layout"], o["word"],
                                                     c["word"], o["class"], c["class"]), flush=True)
    print("medians of %d rounds (ours / Chromium, ratio):" % args.rounds)
    names = {"cold": "cold (nothing shaped before)", "layout": "full relayout after the width changes",
             "word": "after one word changes", "class": "restyle after one class changes"}
    for key in ("cold", "layout", "word", "class"):
        o, c = median([x[key] for x in ours]), median([x[key] for x in chromium])
        print("  %-40s %8.3f ms %8.3f ms  %.2fx" % (names[key], o, c, o / c))
    if before:
        print("medians of the code before (before / Chromium, ratio; ours / before):")
        for key in ("cold", "layout", "word", "class"):
            b, c, o = (median([x[key] for x in xs]) for xs in (before, chromium, ours))
            print("  %-40s %8.3f ms %8.3f ms  %.2fx  %.2fx" % (names[key], b, c, b / c, o / b))
    o, c = median([x["layout_whole"] for x in ours]), median([x["layout"] for x in chromium])
    print("  %-40s %8.2f ms %8.3f ms  %.2fx" % ("ours whole pass after the width changes", o, c, o / c))
    o, c = median([x["word_whole"] for x in ours]), median([x["word"] for x in chromium])
    print("  %-40s %8.2f ms %8.3f ms  %.2fx" % ("ours whole pass after one word", o, c, o / c))
    o, c = median([x["cold"] for x in ours]), median([x["layout"] for x in chromium])
    print("  %-40s %8.2f ms %8.3f ms  %.2fx" % ("ours cold / Chromium width relayout", o, c, o / c))


if __name__ == "__main__":
    main()
