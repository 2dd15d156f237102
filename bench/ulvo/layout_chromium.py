#!/usr/bin/env python3
"""Times headless Chromium laying out the page of layout_bench, beside layout_bench itself.

The page and its sheet come from `layout_bench --print-page`; text is set in the embedded Noto
Sans, loaded through @font-face from the same file. In the page the layout is forced again and
again, timed around performance.now(): after the root's width changes between 800 and 801 px
(a full relayout, shaped text reused) and after one word of the middle paragraph changes. Then
the page is laid out cold: each round a FontFace under a fresh family name is made from the same
font bytes (so no shaped text survives), a fresh copy of the page set in it is inserted, its
style forced (getComputedStyle) outside the timer, and the forced layout timed. Then
layout_bench runs.

    layout_chromium.py BUILD/bin/layout_bench [--runs 200] [--cold-runs 50] [--chromium PATH]

Prints "chromium-layout-ms N chromium-word-ms M chromium-cold-ms C" and the benchmark's own
report.
"""
import argparse
import base64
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

  // Cold: the same page under a family no text was ever shaped in.
  root.remove();
  const bytes = Uint8Array.from(atob(document.getElementById("font").textContent), c => c.charCodeAt(0)).buffer;
  const html = document.getElementById("page").textContent;
  const holder = document.getElementById("cold");
  const family = document.getElementById("cold-family");
  const cold_runs = {cold_runs};
  let cold = 0;
  for (let i = 0; i < cold_runs; ++i) {{
    const face = new FontFace("Cold " + i, bytes);
    await face.load();
    document.fonts.add(face);
    family.textContent = '#cold, #cold * {{ font-family: "Cold ' + i + '"; }}';
    holder.innerHTML = html;
    void getComputedStyle(holder.querySelector("li:last-child")).color;
    const t0 = performance.now();
    void holder.getBoundingClientRect().height;
    cold += performance.now() - t0;
    holder.textContent = "";
    document.fonts.delete(face);
  }}
  document.body.setAttribute("data-layout-ms", String(full / runs));
  document.body.setAttribute("data-word-ms", String(one / runs));
  document.body.setAttribute("data-cold-ms", String(cold / cold_runs));
  document.title = "done";
}});
</script></body></html>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--cold-runs", type=int, default=50)
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()
    printed = subprocess.run([args.bench, "--print-page"], capture_output=True, text=True, check=True).stdout
    page, sheet = printed.split("\n--\n", 1)
    page = re.sub(r"<(\w+)([^>]*)/>", r"<\1\2></\1>", page)
    with open(FONT, "rb") as f:
        font_base64 = base64.b64encode(f.read()).decode("ascii")
    html = PAGE.format(font=FONT, sheet=sheet, page=page, runs=args.runs, cold_runs=args.cold_runs,
                       font_base64=font_base64)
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
    cold = re.search(r'data-cold-ms="([^"]*)"', out)
    if not full or not word or not cold:
        raise SystemExit("the page reported no timing")
    print("chromium-layout-ms %.3f chromium-word-ms %.3f chromium-cold-ms %.3f" %
          (float(full.group(1)), float(word.group(1)), float(cold.group(1))))
    subprocess.run([args.bench, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"], check=True)


if __name__ == "__main__":
    main()
