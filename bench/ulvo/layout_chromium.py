#!/usr/bin/env python3
"""Times headless Chromium laying out the page of layout_bench, beside layout_bench itself.

The page and its sheet come from `layout_bench --print-page`; text is set in the embedded Noto
Sans, loaded through @font-face from the same file. In the page the layout is forced again and
again, timed around performance.now(): after the root's width changes between 800 and 801 px
(a full relayout) and after one word of the middle paragraph changes. Then layout_bench runs.

    layout_chromium.py BUILD/bin/layout_bench [--runs 200] [--chromium PATH]

Prints "chromium-layout-ms N chromium-word-ms M" and the benchmark's own report.
"""
import argparse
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
</style></head><body>{page}
<script>
document.fonts.load('16px "Noto Sans"').then(() => {{
  const root = document.getElementById("root");
  const word = document.getElementById("p50").firstChild;
  void root.getBoundingClientRect().height;
  const runs = {runs};
  let full = 0, one = 0;
  for (let i = 0; i < runs; ++i) {{
    root.style.width = (i % 2 ? 800 : 801) + "px";
    let t0 = performance.now();
    void root.getBoundingClientRect().height;
    full += performance.now() - t0;
    word.data = i % 2 ? "This paragraph of section 50 holds " : "This paragraph of section changed 50 holds ";
    t0 = performance.now();
    void root.getBoundingClientRect().height;
    one += performance.now() - t0;
  }}
  document.body.setAttribute("data-layout-ms", String(full / runs));
  document.body.setAttribute("data-word-ms", String(one / runs));
  document.title = "done";
}});
</script></body></html>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()
    printed = subprocess.run([args.bench, "--print-page"], capture_output=True, text=True, check=True).stdout
    page, sheet = printed.split("\n--\n", 1)
    page = re.sub(r"<(\w+)([^>]*)/>", r"<\1\2></\1>", page)
    html = PAGE.format(font=FONT, sheet=sheet, page=page, runs=args.runs)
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
    full = re.search(r'data-layout-ms="([^"]*)"', out)
    word = re.search(r'data-word-ms="([^"]*)"', out)
    if not full or not word:
        raise SystemExit("the page reported no timing")
    print("chromium-layout-ms %.3f chromium-word-ms %.3f" % (float(full.group(1)), float(word.group(1))))
    subprocess.run([args.bench, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"], check=True)


if __name__ == "__main__":
    main()
