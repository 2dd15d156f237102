#!/usr/bin/python3
"""Builds the small corner-case fonts the text package's tests load.

Run once with Debian's python3-fonttools (`/usr/bin/python3 make_fonts.py`) in this folder; the
fonts are committed, so the tests never need fontTools.
"""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables.TupleVariation import TupleVariation

HERE = os.path.dirname(os.path.abspath(__file__))


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def triangle(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo(((x0 + x1) // 2, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(path, family, *, upem=1000, glyphs, cmap, weight=400, names=True, post_name=None,
          fs_selection=0x40, typo=(800, -200, 0), hhea=(800, -200, 0), underline=(-100, 50),
          width=5, extra=None):
    order = list(glyphs)
    f = FontBuilder(upem, isTTF=True)
    f.setupGlyphOrder(order)
    f.setupCharacterMap(cmap)
    f.setupGlyf({name: g for name, (g, _) in glyphs.items()})
    glyf = f.font["glyf"]
    f.setupHorizontalMetrics({name: (adv, getattr(glyf[name], "xMin", 0)) for name, (_, adv) in glyphs.items()})
    f.setupHorizontalHeader(ascent=hhea[0], descent=hhea[1], lineGap=hhea[2])
    if names:
        f.setupNameTable({"familyName": family, "styleName": "Regular",
                          "psName": post_name or family.replace(" ", "") + "-Regular"})
    else:
        f.setupNameTable({"copyright": "no family here"})
    f.setupOS2(version=4, usWeightClass=weight, usWidthClass=width, fsSelection=fs_selection, sTypoAscender=typo[0],
               sTypoDescender=typo[1], sTypoLineGap=typo[2], usWinAscent=max(hhea[0], 0),
               usWinDescent=max(-hhea[1], 0))
    f.setupPost(underlinePosition=underline[0], underlineThickness=underline[1])
    if extra:
        extra(f)
    f.save(os.path.join(HERE, path))


def patch_table(path, tag, at, data):
    with open(path, "r+b") as f:
        font = bytearray(f.read())
        tables = int.from_bytes(font[4:6], "big")
        for i in range(tables):
            entry = 12 + 16 * i
            if font[entry:entry + 4] == tag:
                offset = int.from_bytes(font[entry + 8:entry + 12], "big")
                font[offset + at:offset + at + len(data)] = data
        f.seek(0)
        f.write(font)


BASE = {
    ".notdef": (box(50, 0, 450, 700), 500),
    "A": (triangle(50, 0, 550, 700), 600),
    "zero": (box(100, 0, 500, 700), 600),
    "space": (empty(), 250),
    "square": (box(0, 0, 1000, 1000), 1000),  # one em square: n px at n px, unhinted
}
BASE_CMAP = {0x41: "A", 0x30: "zero", 0x20: "space", 0x25A0: "square"}


def main():
    # No glyph for "0".
    build("nozero.ttf", "No Zero",
          glyphs={k: v for k, v in BASE.items() if k != "zero"},
          cmap={0x41: "A", 0x20: "space", 0x25A0: "square"})

    # Units per em written as 0 in the head table.
    def zero_upem(f):
        f.font["head"].unitsPerEm = 0
    build("upem0.ttf", "Upem Zero", glyphs=BASE, cmap=BASE_CMAP, extra=zero_upem)

    # A maxp version the shaper refuses while the parser of the database takes it (patched in
    # the saved bytes: fontTools writes its own version).
    build("badmaxp.ttf", "Bad Maxp", glyphs=BASE, cmap=BASE_CMAP)
    patch_table(os.path.join(HERE, "badmaxp.ttf"), b"maxp", 0, b"\x00\x02\x00\x00")

    # A naming table without family names.
    build("nonames.ttf", "", glyphs=BASE, cmap=BASE_CMAP, names=False)

    # Typo metrics chosen by USE_TYPO_METRICS (bit 7 of fsSelection), and a made-up underline.
    build("typo.ttf", "Typo Metrics", glyphs=BASE, cmap=BASE_CMAP, fs_selection=0x40 | 0x80,
          typo=(700, -300, 100), hhea=(900, -250, 50), underline=(-150, 60))

    # An "Emoji" PostScript name on an ordinary face, for the ranking.
    build("emojiname.ttf", "Plain Symbols", glyphs=BASE, cmap=BASE_CMAP,
          post_name="PlainEmojiSymbols-Regular")

    # A variable face: wght 100..900 (default 400) with an avar map, opsz 8..72 (default 14).
    def variable(f):
        f.setupFvar(axes=[("wght", 100, 400, 900, "Weight"), ("opsz", 8, 14, 72, "Optical size")],
                    instances=[])
        avar = newTable("avar")
        avar.segments = {"wght": {-1.0: -1.0, 0.0: 0.0, 0.5: 0.25, 1.0: 1.0},
                         "opsz": {-1.0: -1.0, 0.0: 0.0, 1.0: 1.0}}
        f.font["avar"] = avar
        # Heavier is wider: the box of "zero" and its advance grow with wght.
        wide = [(0, 0), (0, 0), (200, 0), (200, 0), (0, 0), (200, 0), (0, 0), (0, 0)]
        tall = [(0, 0), (0, 200), (0, 200), (0, 0), (0, 0), (0, 0), (0, 0), (0, 0)]
        f.setupGvar({"zero": [TupleVariation({"wght": (0.0, 1.0, 1.0)}, wide),
                              TupleVariation({"opsz": (0.0, 1.0, 1.0)}, tall)]})
    build("variable.ttf", "Test Variable", glyphs=BASE, cmap=BASE_CMAP, extra=variable)

    # A colour outline glyph (COLR version 0): "A" drawn as a red box and a foreground triangle.
    # "B" has no outline of its own, only the two layers.
    def colour(f):
        f.setupCOLR({"A": [("zero", 0), ("A", 0xFFFF)], "B": [("zero", 0), ("A", 0xFFFF)]}, version=0)
        f.setupCPAL([[(1.0, 0.0, 0.0, 1.0)]])
    build("colr.ttf", "Test Colour", glyphs=dict(BASE, B=(empty(), 600)), cmap={**BASE_CMAP, 0x42: "B"},
          extra=colour)

    # One family in several widths, weights and styles, for the CSS query.
    for name, width, weight, selection in [("condensed", 3, 400, 0x40), ("normal-bold", 5, 700, 0x20),
                                           ("ultraexpanded", 9, 400, 0x40),
                                           ("normal-oblique", 5, 400, 0x200), ("normal-light", 5, 300, 0x40)]:
        build("widths-%s.ttf" % name, "Test Widths", glyphs=BASE, cmap=BASE_CMAP, width=width,
              weight=weight, fs_selection=selection,
              post_name="TestWidths-%s" % name.title().replace("-", ""))


if __name__ == "__main__":
    main()
