#!/usr/bin/env python3
"""Writes the kit stylesheet (ulvo-kit/data/kit.css) from the theme tables below.

    python3 ulvo-kit/tools/make_sheet.py ulvo-kit/data/kit.css

Five themes (cupertino, ios, fluent, adwaita, material), each with a block of metrics on
[data-theme=T] and a light and a dark block of colours on [data-theme=T][data-scheme=S]; the forest
palette's ten colour blocks; the root rule; the layout helpers; the component rules. Every custom
property is named --kit-<family>-<part>; the script refuses to write a sheet in which a declared
property is never used through var() or a used one is never declared."""
import re
import sys
from pathlib import Path

THEMES = ["cupertino", "ios", "fluent", "adwaita", "material"]

# ---------------------------------------------------------------------------------------------
# Metrics. Each theme is described by a few numbers; the 181 metric properties follow from them.

SHAPE = {
    #            font  small  ctl  pad   gap  radius pill  weight font family
    "cupertino": (13, 11, 22, 8, 6, 6, False, 500, "system-ui"),
    "ios": (17, 13, 44, 16, 10, 10, False, 600, "system-ui"),
    "fluent": (14, 12, 32, 12, 8, 4, False, 600, "sans-serif"),
    "adwaita": (15, 13, 34, 12, 6, 8, False, 700, "sans-serif"),
    "material": (14, 12, 40, 24, 8, 12, True, 500, "sans-serif"),
}


def px(v):
    v = round(v, 2)
    return f"{int(v)}px" if v == int(v) else f"{v}px"


def metrics(theme):
    fs, small, h, pad, gap, r, pill, weight, _ = SHAPE[theme]
    btn_r = h / 2 if pill else r
    m = {}

    def put(family, pairs):
        for part, value in pairs:
            m[f"--kit-{family}" + (f"-{part}" if part else "")] = value

    put("fs", [("body", px(fs)), ("small", px(small)), ("caption", px(small - 1)), ("title", px(fs * 1.6)),
               ("large", px(fs * 1.25))])
    put("lh", [("body", "1.4" if theme != "ios" else "1.3")])
    put("weight", [("regular", "400"), ("medium", str(min(weight, 600) if theme != "ios" else 500)),
                   ("bold", str(weight))])
    put("radius", [("sm", px(max(2, r / 2))), ("md", px(r)), ("lg", px(r * 1.6))])
    put("disabled", [("opacity", "0.4" if theme in ("cupertino", "ios") else "0.5")])
    put("focus", [("ring-w", px(3 if theme in ("cupertino", "ios") else 2)), ("ring-offset", px(0 if theme == "fluent" else 1))])
    put("page", [("pad", px(pad * 1.5)), ("gap", px(gap * 2))])
    put("row", [("gap", px(gap))])
    put("group", [("gap", px(gap * 1.5))])
    put("divider", [("w", "1px")])
    put("btn", [("h", px(h)), ("pad-x", px(pad)), ("pad-y", "0px"), ("gap", px(gap)), ("radius", px(btn_r)),
                ("fs", "var(--kit-fs-body)"), ("weight", "var(--kit-weight-medium)"), ("lh", px(h - 2)),
                ("min-w", px(h * 2.5)), ("border-w", "0px" if theme in ("ios", "material") else "1px"),
                ("icon", px(fs + 3)), ("sm-h", px(h * 0.8)), ("sm-pad-x", px(pad * 0.75)),
                ("sm-fs", "var(--kit-fs-small)"), ("lg-h", px(h * 1.25)), ("lg-pad-x", px(pad * 1.5))])
    put("btn1", [("disabled-opacity", "var(--kit-disabled-opacity)")])
    put("seg", [("h", px(h)), ("pad-x", px(pad)), ("pad-y", "0px"), ("gap", "0px" if theme != "material" else "0px"),
                ("radius", px(btn_r if pill else r)), ("item-radius", px(max(2, (btn_r if pill else r) - 2))),
                ("inset", px(2 if theme in ("cupertino", "ios") else 0)), ("fs", "var(--kit-fs-body)"),
                ("weight", "var(--kit-weight-medium)"), ("lh", px(h - 4)), ("min-w", px(h * 1.5)),
                ("border-w", "1px"), ("sep-w", "1px"), ("sep-h", px(h * 0.5)), ("icon", px(fs + 2)),
                ("group-gap", px(gap)), ("group-pad", px(gap / 2)), ("label-gap", px(gap / 2)),
                ("disabled-opacity", "var(--kit-disabled-opacity)"), ("display-sep", "block" if theme in ("cupertino", "ios") else "none")])
    put("dialog", [("w", px(fs * 30)), ("max-w", "90%"), ("pad", px(pad * 1.5)), ("gap", px(gap * 2)),
                   ("radius", px(r * (2.5 if theme != "fluent" else 2))), ("title-fs", "var(--kit-fs-large)"),
                   ("title-weight", "var(--kit-weight-bold)"), ("title-lh", "1.3"), ("body-fs", "var(--kit-fs-body)"),
                   ("actions-gap", px(gap)), ("actions-pad-top", px(gap * 2)), ("border-w", "0px" if theme == "material" else "1px"),
                   ("header-gap", px(gap))])
    thumb = {"cupertino": 20, "ios": 28, "fluent": 20, "adwaita": 20, "material": 20}[theme]
    put("slider", [("h", px(thumb + 8)), ("track-h", px(4 if theme != "material" else 6)), ("track-radius", px(3)),
                   ("thumb-w", px(thumb)), ("thumb-h", px(thumb)), ("thumb-radius", px(thumb / 2)),
                   ("inset", "calc(var(--kit-slider-thumb-w) / 2)"), ("track-offset", "0px"), ("min-w", px(160)),
                   ("gap", px(gap))])
    put("tab", [("h", px(h + 4)), ("pad-x", px(pad)), ("pad-y", "0px"), ("gap", px(gap)), ("radius", px(r)),
                ("fs", "var(--kit-fs-body)"), ("weight", "var(--kit-weight-medium)"), ("lh", px(h)),
                ("indicator-h", px(3 if theme in ("fluent", "material") else 2)), ("min-w", px(h * 2))])
    put("tabs", [("gap", px(gap / 2)), ("pad", px(gap / 2))])
    put("field", [("h", px(h)), ("pad-x", px(pad * 0.75)), ("pad-y", px(max(2, (h - fs * 1.4) / 2))),
                  ("radius", px(r if theme != "material" else 4)), ("fs", "var(--kit-fs-body)"), ("lh", "1.4"),
                  ("border-w", "1px"), ("gap", px(gap / 2)), ("min-w", px(fs * 12))])
    put("textarea", [("min-h", px(h * 3)), ("pad-x", px(pad * 0.75)), ("pad-y", px(gap)), ("lh", "1.5")])
    sw_w, sw_h = {"cupertino": (32, 18), "ios": (51, 31), "fluent": (40, 20), "adwaita": (46, 26), "material": (52, 32)}[theme]
    inset = 2 if theme != "material" else 4
    put("switch", [("w", px(sw_w)), ("h", px(sw_h)), ("radius", px(sw_h / 2)), ("thumb-size", px(sw_h - 2 * inset)),
                   ("thumb-radius", px((sw_h - 2 * inset) / 2)), ("inset", px(inset)), ("gap", px(gap)),
                   ("fs", "var(--kit-fs-body)"), ("border-w", "1px" if theme in ("fluent", "material") else "0px")])
    put("header", [("h", px(h + 16)), ("pad-x", px(pad)), ("pad-y", px(gap)), ("gap", px(gap)),
                   ("fs", "var(--kit-fs-body)"), ("weight", "var(--kit-weight-bold)"), ("title-fs", "var(--kit-fs-large)"),
                   ("border-w", "1px")])
    put("li", [("h", px(h + 8)), ("pad-x", px(pad)), ("pad-y", px(gap / 2)), ("gap", px(gap)), ("radius", px(r / 2 if theme != "ios" else 0)),
               ("fs", "var(--kit-fs-body)"), ("lh", "1.35"), ("icon", px(fs + 4))])
    put("list", [("gap", "0px" if theme in ("ios", "adwaita") else px(2)), ("radius", px(r * 1.5)), ("pad", px(gap / 2))])
    put("menu", [("pad", px(4)), ("radius", px(r + 2)), ("item-h", px(h)), ("item-pad-x", px(pad)),
                 ("item-radius", px(max(2, r - 2))), ("min-w", px(fs * 12))])
    put("nav", [("w", px(fs * 16)), ("pad", px(gap)), ("gap", px(2)), ("item-h", px(h + 4)), ("item-pad-x", px(pad)),
                ("item-radius", px(h / 2 + 2 if pill else r))])
    put("badge", [("h", px(small + 8)), ("pad-x", px(6)), ("radius", px((small + 8) / 2)), ("fs", "var(--kit-fs-caption)"),
                  ("weight", "var(--kit-weight-bold)")])
    put("calendar", [("cell", px(h)), ("gap", px(2)), ("radius", px(h / 2 if theme in ("ios", "material") else r)),
                     ("fs", "var(--kit-fs-small)"), ("header-fs", "var(--kit-fs-body)")])
    put("chip", [("h", px(h * 0.85)), ("pad-x", px(pad * 0.75)), ("radius", px(h * 0.85 / 2 if theme != "material" else 8)),
                 ("fs", "var(--kit-fs-small)"), ("gap", px(gap / 2))])
    put("popup", [("pad", px(4)), ("radius", px(r + 2)), ("max-h", px(320)), ("offset", px(4)),
                  ("border-w", "0px" if theme == "material" else "1px")])
    check = {"cupertino": 14, "ios": 22, "fluent": 20, "adwaita": 20, "material": 18}[theme]
    put("check", [("size", px(check)), ("radius", px(check / 2 if theme == "ios" else max(2, r / 2))), ("gap", px(gap)),
                  ("border-w", px(1 if theme in ("cupertino", "fluent") else 2))])
    put("radio", [("size", px(check)), ("dot-size", px(check * 0.4)), ("gap", px(gap)), ("border-w", px(1 if theme in ("cupertino", "fluent") else 2))])
    put("alert", [("pad", px(pad)), ("radius", px(r)), ("gap", px(gap))])
    put("progress", [("h", px(4 if theme != "ios" else 3)), ("radius", px(2))])
    put("card", [("pad", px(pad * 1.25)), ("radius", px(r * 1.5)), ("gap", px(gap))])
    return m


# ---------------------------------------------------------------------------------------------
# Colours. Each theme and scheme is a small palette; the 182 colour properties follow from it.

PALETTES = {
    ("cupertino", "light"): dict(accent="#007aff", on_accent="#ffffff", bg="#ececec", surface="#ffffff", raised="#f6f6f6",
                                 fg="#1d1d1f", muted="#6e6e73", border="#c8c8cc", line="#dcdcdf", hover="rgba(0,0,0,0.05)",
                                 press="rgba(0,0,0,0.10)", danger="#ff3b30", ok="#34c759", warn="#ff9500",
                                 shadow="0 1px 2px rgba(0,0,0,0.18)"),
    ("cupertino", "dark"): dict(accent="#0a84ff", on_accent="#ffffff", bg="#1e1e1e", surface="#2a2a2c", raised="#3a3a3c",
                                fg="#f5f5f7", muted="#98989d", border="#48484a", line="#3a3a3c", hover="rgba(255,255,255,0.06)",
                                press="rgba(255,255,255,0.12)", danger="#ff453a", ok="#30d158", warn="#ff9f0a",
                                shadow="0 1px 2px rgba(0,0,0,0.5)"),
    ("ios", "light"): dict(accent="#007aff", on_accent="#ffffff", bg="#f2f2f7", surface="#ffffff", raised="#e5e5ea",
                           fg="#000000", muted="#8e8e93", border="#c6c6c8", line="#d1d1d6", hover="rgba(0,0,0,0.04)",
                           press="rgba(0,0,0,0.08)", danger="#ff3b30", ok="#34c759", warn="#ff9500",
                           shadow="0 2px 8px rgba(0,0,0,0.12)"),
    ("ios", "dark"): dict(accent="#0a84ff", on_accent="#ffffff", bg="#000000", surface="#1c1c1e", raised="#2c2c2e",
                          fg="#ffffff", muted="#8e8e93", border="#38383a", line="#38383a", hover="rgba(255,255,255,0.05)",
                          press="rgba(255,255,255,0.10)", danger="#ff453a", ok="#30d158", warn="#ff9f0a",
                          shadow="0 2px 8px rgba(0,0,0,0.6)"),
    ("fluent", "light"): dict(accent="#0067c0", on_accent="#ffffff", bg="#f3f3f3", surface="#ffffff", raised="#fbfbfb",
                              fg="#1b1b1b", muted="#5d5d5d", border="#d1d1d1", line="#e5e5e5", hover="rgba(0,0,0,0.04)",
                              press="rgba(0,0,0,0.02)", danger="#c42b1c", ok="#0f7b0f", warn="#9d5d00",
                              shadow="0 2px 4px rgba(0,0,0,0.14)"),
    ("fluent", "dark"): dict(accent="#4cc2ff", on_accent="#000000", bg="#202020", surface="#2b2b2b", raised="#323232",
                             fg="#ffffff", muted="#c5c5c5", border="#3d3d3d", line="#333333", hover="rgba(255,255,255,0.06)",
                             press="rgba(255,255,255,0.04)", danger="#ff99a4", ok="#6ccb5f", warn="#fce100",
                             shadow="0 2px 4px rgba(0,0,0,0.4)"),
    ("adwaita", "light"): dict(accent="#3584e4", on_accent="#ffffff", bg="#fafafa", surface="#ffffff", raised="#ebebeb",
                               fg="#2e3436", muted="#77767b", border="#cdc7c2", line="#e1dedb", hover="rgba(0,0,0,0.07)",
                               press="rgba(0,0,0,0.16)", danger="#e01b24", ok="#2ec27e", warn="#e5a50a",
                               shadow="0 1px 3px rgba(0,0,0,0.15)"),
    ("adwaita", "dark"): dict(accent="#78aeed", on_accent="#ffffff", bg="#242424", surface="#303030", raised="#3a3a3a",
                              fg="#ffffff", muted="#9a9996", border="#1b1b1b", line="#2e2e2e", hover="rgba(255,255,255,0.07)",
                              press="rgba(255,255,255,0.16)", danger="#ff7b63", ok="#8ff0a4", warn="#f8e45c",
                              shadow="0 1px 3px rgba(0,0,0,0.5)"),
    ("material", "light"): dict(accent="#6750a4", on_accent="#ffffff", bg="#fffbfe", surface="#f7f2fa", raised="#ece6f0",
                                fg="#1c1b1f", muted="#49454f", border="#79747e", line="#cac4d0", hover="rgba(103,80,164,0.08)",
                                press="rgba(103,80,164,0.12)", danger="#b3261e", ok="#386a20", warn="#7d5700",
                                shadow="0 1px 3px rgba(0,0,0,0.3)"),
    ("material", "dark"): dict(accent="#d0bcff", on_accent="#381e72", bg="#1c1b1f", surface="#2b2930", raised="#36343b",
                               fg="#e6e1e5", muted="#cac4d0", border="#938f99", line="#49454f", hover="rgba(208,188,255,0.08)",
                               press="rgba(208,188,255,0.12)", danger="#f2b8b5", ok="#a6d388", warn="#f5c26b",
                               shadow="0 1px 3px rgba(0,0,0,0.6)"),
}

# The forest palette: the same layouts in greens.
FOREST = {
    "light": dict(accent="#2e7d32", on_accent="#ffffff", bg="#f1f5ee", surface="#ffffff", raised="#e4ebdf",
                  fg="#1b2a1c", muted="#5a6b58", border="#b9c7b4", line="#d4dfcf", hover="rgba(46,125,50,0.07)",
                  press="rgba(46,125,50,0.14)", danger="#c62828", ok="#2e7d32", warn="#a86b00",
                  shadow="0 1px 3px rgba(20,40,20,0.18)"),
    "dark": dict(accent="#81c784", on_accent="#0b2410", bg="#141c15", surface="#1d281e", raised="#263428",
                 fg="#e3eee2", muted="#9fb49d", border="#3b4d3c", line="#2c3a2d", hover="rgba(129,199,132,0.08)",
                 press="rgba(129,199,132,0.16)", danger="#ef9a9a", ok="#a5d6a7", warn="#ffcc80",
                 shadow="0 1px 3px rgba(0,0,0,0.6)"),
}

# Dark blocks whose accent is light draw the near-black tick.
DARK_TICK = {"fluent", "material"}


def colours(theme, scheme, p, forest=False):
    c = {}

    def put(family, pairs):
        for part, value in pairs:
            c[f"--kit-{family}" + (f"-{part}" if part else "")] = value

    a, on, bg, surf, raised, fg, muted = p["accent"], p["on_accent"], p["bg"], p["surface"], p["raised"], p["fg"], p["muted"]
    border, line, hover, press, shadow = p["border"], p["line"], p["hover"], p["press"], p["shadow"]
    dark = scheme == "dark"
    put("bg", [("", bg)])
    put("fg", [("", fg), ("muted", muted)])
    put("error", [("", p["danger"])])
    put("focus", [("ring", a)])
    put("divider", [("color", line)])
    put("btn1", [("bg", a), ("fg", on), ("border", a), ("hover-bg", a), ("active-bg", a), ("focus-ring", a),
                 ("shadow", shadow if theme != "ios" else "none"), ("disabled-bg", raised), ("disabled-fg", muted),
                 ("hover-fg", on)])
    put("btn2", [("bg", surf if theme != "material" else "transparent"), ("fg", fg if theme not in ("ios", "material") else a),
                 ("border", border), ("hover-bg", raised), ("active-bg", raised), ("shadow", shadow if theme in ("cupertino", "fluent") else "none"),
                 ("disabled-bg", surf), ("disabled-fg", muted)])
    put("btn3", [("fg", a), ("hover-bg", hover), ("active-bg", press)])
    put("btn4", [("bg", p["danger"]), ("fg", "#ffffff" if not dark else bg), ("border", p["danger"]), ("hover-bg", p["danger"]),
                 ("active-bg", p["danger"]), ("shadow", "none")])
    put("seg", [("bg", raised), ("fg", fg), ("border", border), ("sep", line), ("hover-bg", hover), ("active-bg", press),
                ("selected-bg", surf if theme in ("cupertino", "ios") else a), ("selected-fg", fg if theme in ("cupertino", "ios") else on),
                ("selected-border", border if theme in ("cupertino", "ios") else a), ("selected-shadow", shadow), ("focus-ring", a)])
    put("dialog", [("bg", surf), ("fg", fg), ("border", border), ("shadow", "0 10px 30px rgba(0,0,0,0.35)"),
                   ("backdrop", "rgba(0,0,0,0.4)" if not dark else "rgba(0,0,0,0.6)"), ("title-fg", fg)])
    put("slider", [("track", line if theme != "material" else raised), ("fill", a), ("thumb", "#ffffff" if theme in ("cupertino", "ios", "adwaita") else a)])
    put("tab", [("fg", muted), ("bg", "transparent"), ("hover-bg", hover), ("active-fg", fg if theme in ("cupertino", "adwaita") else a),
                ("active-bg", surf if theme in ("cupertino", "adwaita") else "transparent"), ("indicator", a)])
    put("tabs", [("bg", raised if theme in ("cupertino", "adwaita") else "transparent"), ("border", line)])
    put("field", [("bg", surf if theme != "material" else "transparent"), ("fg", fg), ("border", border), ("hover-border", muted),
                  ("focus-border", a), ("focus-ring", a), ("placeholder", muted), ("disabled-bg", raised), ("disabled-fg", muted),
                  ("error-border", p["danger"]), ("label-fg", fg), ("hint-fg", muted), ("shadow", "none" if theme != "cupertino" else "inset 0 1px 1px rgba(0,0,0,0.08)"),
                  ("selection", a), ("readonly-bg", bg)])
    put("textarea", [("bg", surf if theme != "material" else "transparent"), ("border", border)])
    put("switch", [("track", raised if not dark else border), ("track-on", a if theme != "ios" else p["ok"]), ("thumb", "#ffffff" if theme != "material" else border),
                   ("thumb-on", "#ffffff" if theme != "material" else on), ("border", border), ("border-on", a), ("shadow", shadow),
                   ("disabled-track", raised)])
    put("header", [("bg", raised if theme in ("adwaita", "cupertino") else surf), ("fg", fg), ("border", line), ("shadow", "none")])
    put("li", [("bg", "transparent" if theme != "ios" else surf), ("fg", fg), ("hover-bg", hover), ("active-bg", press),
               ("selected-bg", a if theme in ("cupertino", "adwaita") else hover), ("selected-fg", on if theme in ("cupertino", "adwaita") else fg),
               ("border", line), ("muted-fg", muted)])
    put("list", [("bg", surf), ("border", border), ("divider", line)])
    put("menu", [("bg", surf), ("fg", fg), ("border", border), ("shadow", "0 6px 18px rgba(0,0,0,0.25)"),
                 ("hover-bg", a if theme == "cupertino" else hover), ("hover-fg", on if theme == "cupertino" else fg)])
    put("nav", [("bg", raised if theme != "material" else surf), ("fg", fg), ("border", line), ("hover-bg", hover),
                ("active-bg", press if theme != "material" else hover), ("active-fg", a if theme in ("fluent", "material") else fg), ("muted-fg", muted)])
    put("badge", [("bg", a), ("fg", on)])
    put("badge2", [("bg", p["ok"]), ("fg", "#ffffff" if not dark else bg)])
    put("badge3", [("bg", p["warn"]), ("fg", "#ffffff" if not dark else bg)])
    put("calendar", [("bg", surf), ("fg", fg), ("today", a), ("selected-bg", a)])
    put("chip", [("bg", raised), ("fg", fg), ("border", border if theme in ("material", "fluent") else "transparent"), ("hover-bg", hover),
                 ("active-bg", press), ("selected-bg", a), ("selected-fg", on), ("selected-border", a), ("remove-fg", muted)])
    put("popup", [("bg", surf), ("border", border), ("shadow", "0 6px 18px rgba(0,0,0,0.25)")])
    put("check", [("bg", surf), ("border", border), ("hover-border", muted), ("on-bg", a), ("on-border", a), ("focus-ring", a),
                  ("disabled-bg", raised), ("label-fg", fg)])
    put("radio", [("border", border), ("on-bg", a), ("dot", on)])
    put("alert", [("info-bg", raised), ("info-fg", fg), ("success-bg", p["ok"]), ("success-fg", on),
                  ("warning-bg", p["warn"]), ("warning-fg", "#000000"), ("error-bg", p["danger"]), ("error-fg", "#ffffff" if not dark else bg)])
    put("progress", [("track", line), ("fill", a), ("label", muted)])
    put("card", [("bg", surf), ("border", line), ("shadow", shadow)])
    put("select", [("bg", surf), ("fg", fg), ("border", border), ("hover-border", muted), ("focus-border", a),
                   ("popup-bg", surf), ("popup-fg", fg), ("popup-border", border), ("popup-highlight", a),
                   ("popup-highlight-fg", on), ("popup-disabled-fg", muted), ("popup-separator", line),
                   ("popup-shadow", "0 6px 18px rgba(0,0,0,0.25)")])
    put("stepper", [("bg", surf), ("fg", fg), ("border", border), ("hover-bg", hover)])
    put("suggestion", [("highlight-bg", a), ("highlight-fg", on)])
    dark_tick = dark and (theme in DARK_TICK or forest)
    put("tick", [("light", "none" if dark_tick else "inline-block"), ("dark", "inline-block" if dark_tick else "none")])
    return c


# ---------------------------------------------------------------------------------------------
# Component rules: (selectors, declarations). Anything that varies by theme or scheme is a var().

def v(name):
    return f"var(--kit-{name})"


RULES = []


def rule(selector, *declarations):
    RULES.append((selector, list(declarations)))


def components():
    rule("[data-theme]", "background-color: var(--kit-bg);", "color: var(--kit-fg);",
         "font-size: var(--kit-fs-body);", "line-height: var(--kit-lh-body);")
    rule(".kit-page", f"padding: {v('page-pad')};", "display: flex;", "flex-direction: column;", f"gap: {v('page-gap')};")
    rule(".kit-row", "display: flex;", "flex-direction: row;", "align-items: center;", f"gap: {v('row-gap')};")
    rule(".kit-stack", "display: flex;", "flex-direction: column;", f"gap: {v('group-gap')};")
    rule(".kit-muted", f"color: {v('fg-muted')};")
    rule(".kit-title", f"font-size: {v('fs-title')};", f"font-weight: {v('weight-bold')};", "line-height: 1.2;")
    rule(".kit-caption", f"font-size: {v('fs-caption')};", f"font-weight: {v('weight-regular')};", f"color: {v('fg-muted')};")

    # Buttons.
    rule(".btn", "display: inline-flex;", "align-items: center;", "justify-content: center;", f"gap: {v('btn-gap')};",
         f"height: {v('btn-h')};", f"min-width: {v('btn-min-w')};", f"padding: {v('btn-pad-y')} {v('btn-pad-x')};",
         f"border-radius: {v('btn-radius')};", f"border: {v('btn-border-w')} solid {v('btn2-border')};",
         f"font-size: {v('btn-fs')};", f"font-weight: {v('btn-weight')};", f"line-height: {v('btn-lh')};",
         f"background-color: {v('btn2-bg')};", f"color: {v('btn2-fg')};", f"box-shadow: {v('btn2-shadow')};",
         "cursor: pointer;", "user-select: none;", "white-space: nowrap;")
    rule(".btn:hover:enabled, .btn.is-hover", f"background-color: {v('btn2-hover-bg')};")
    rule(".btn:active:enabled, .btn.is-active", f"background-color: {v('btn2-active-bg')};")
    rule(".btn:focus-visible, .btn.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", f"outline-offset: {v('focus-ring-offset')};")
    rule(".btn:disabled, .btn--disabled", f"background-color: {v('btn2-disabled-bg')};", f"color: {v('btn2-disabled-fg')};",
         "cursor: default;", "box-shadow: none;")
    rule(".btn--primary", f"background-color: {v('btn1-bg')};", f"color: {v('btn1-fg')};", f"border-color: {v('btn1-border')};",
         f"box-shadow: {v('btn1-shadow')};")
    rule(".btn--primary:hover:enabled, .btn--primary.is-hover", f"background-color: {v('btn1-hover-bg')};", f"color: {v('btn1-hover-fg')};", "opacity: 0.92;")
    rule(".btn--primary:active:enabled, .btn--primary.is-active", f"background-color: {v('btn1-active-bg')};", "opacity: 0.85;")
    rule(".btn--primary:focus-visible", f"outline-color: {v('btn1-focus-ring')};")
    rule(".btn--primary:disabled", f"background-color: {v('btn1-disabled-bg')};", f"color: {v('btn1-disabled-fg')};",
         f"opacity: {v('btn1-disabled-opacity')};")
    rule(".btn--plain", "background-color: transparent;", "border-color: transparent;", f"color: {v('btn3-fg')};", "box-shadow: none;")
    rule(".btn--plain:hover:enabled, .btn--plain.is-hover", f"background-color: {v('btn3-hover-bg')};")
    rule(".btn--plain:active:enabled, .btn--plain.is-active", f"background-color: {v('btn3-active-bg')};")
    rule(".btn--danger", f"background-color: {v('btn4-bg')};", f"color: {v('btn4-fg')};", f"border-color: {v('btn4-border')};",
         f"box-shadow: {v('btn4-shadow')};")
    rule(".btn--danger:hover:enabled", f"background-color: {v('btn4-hover-bg')};", "opacity: 0.92;")
    rule(".btn--danger:active:enabled", f"background-color: {v('btn4-active-bg')};", "opacity: 0.85;")
    rule(".btn--small", f"height: {v('btn-sm-h')};", f"padding: 0 {v('btn-sm-pad-x')};", f"font-size: {v('btn-sm-fs')};", f"line-height: {v('btn-sm-h')};")
    rule(".btn--large", f"height: {v('btn-lg-h')};", f"padding: 0 {v('btn-lg-pad-x')};", f"line-height: {v('btn-lg-h')};")
    rule(".btn__icon", f"width: {v('btn-icon')};", f"height: {v('btn-icon')};", "flex-shrink: 0;")
    rule(".btn__label", "display: inline;")

    # Check boxes, with the two ticks.
    rule(".check", "display: inline-flex;", "align-items: center;", f"gap: {v('check-gap')};", f"color: {v('check-label-fg')};", "cursor: pointer;")
    rule(".check__box", "display: inline-flex;", "align-items: center;", "justify-content: center;",
         f"width: {v('check-size')};", f"height: {v('check-size')};", f"border-radius: {v('check-radius')};",
         f"border: {v('check-border-w')} solid {v('check-border')};", f"background-color: {v('check-bg')};", "flex-shrink: 0;")
    rule(".check:hover .check__box, .check.is-hover .check__box", f"border-color: {v('check-hover-border')};")
    rule(".check--on .check__box", f"background-color: {v('check-on-bg')};", f"border-color: {v('check-on-border')};")
    rule(".check:focus-visible .check__box, .check.is-focus .check__box", f"outline: {v('focus-ring-w')} solid {v('check-focus-ring')};")
    rule(".check--disabled .check__box", f"background-color: {v('check-disabled-bg')};", f"opacity: {v('disabled-opacity')};")
    rule(".check__tick", "display: none;", "width: 100%;", "height: 100%;")
    rule(".check--on .check__tick--light", f"display: {v('tick-light')};")
    rule(".check--on .check__tick--dark", f"display: {v('tick-dark')};")
    rule(".check__label", "display: inline;")

    # Radio buttons.
    rule(".radio-group", "display: flex;", "flex-direction: column;", f"gap: {v('group-gap')};")
    rule(".radio", "display: inline-flex;", "align-items: center;", f"gap: {v('radio-gap')};", "cursor: pointer;")
    rule(".radio__circle", "display: inline-flex;", "align-items: center;", "justify-content: center;",
         f"width: {v('radio-size')};", f"height: {v('radio-size')};", "border-radius: 999px;",
         f"border: {v('radio-border-w')} solid {v('radio-border')};", f"background-color: {v('check-bg')};")
    rule(".radio--on .radio__circle", f"background-color: {v('radio-on-bg')};", f"border-color: {v('radio-on-bg')};")
    rule(".radio__dot", "display: none;", f"width: {v('radio-dot-size')};", f"height: {v('radio-dot-size')};", "border-radius: 999px;",
         f"background-color: {v('radio-dot')};")
    rule(".radio--on .radio__dot", "display: block;")

    # Switches.
    rule(".switch", "display: inline-flex;", "align-items: center;", f"gap: {v('switch-gap')};", f"font-size: {v('switch-fs')};", "cursor: pointer;")
    rule(".switch__track", "display: block;", "position: relative;", f"width: {v('switch-w')};", f"height: {v('switch-h')};",
         f"border-radius: {v('switch-radius')};", f"background-color: {v('switch-track')};",
         f"border: {v('switch-border-w')} solid {v('switch-border')};", "flex-shrink: 0;")
    rule(".switch__thumb", "display: block;", "position: absolute;", f"top: {v('switch-inset')};", f"left: {v('switch-inset')};",
         f"width: {v('switch-thumb-size')};", f"height: {v('switch-thumb-size')};", f"border-radius: {v('switch-thumb-radius')};",
         f"background-color: {v('switch-thumb')};", f"box-shadow: {v('switch-shadow')};")
    rule(".switch--on .switch__track", f"background-color: {v('switch-track-on')};", f"border-color: {v('switch-border-on')};")
    rule(".switch--on .switch__thumb", "left: auto;", f"right: {v('switch-inset')};", f"background-color: {v('switch-thumb-on')};")
    rule(".switch--disabled .switch__track", f"background-color: {v('switch-disabled-track')};", f"opacity: {v('disabled-opacity')};")

    # Text fields.
    rule(".field", "display: flex;", "flex-direction: column;", f"gap: {v('field-gap')};", f"min-width: {v('field-min-w')};")
    rule(".field__label", f"color: {v('field-label-fg')};", f"font-size: {v('fs-small')};", f"font-weight: {v('weight-medium')};")
    rule(".field__input", f"height: {v('field-h')};", f"padding: {v('field-pad-y')} {v('field-pad-x')};",
         f"border: {v('field-border-w')} solid {v('field-border')};", f"border-radius: {v('field-radius')};",
         f"background-color: {v('field-bg')};", f"color: {v('field-fg')};", f"font-size: {v('field-fs')};",
         f"line-height: {v('field-lh')};", f"box-shadow: {v('field-shadow')};", f"-ulvo-placeholder-color: {v('field-placeholder')};",
         "-ulvo-scrollbar-width: 6px;", "-ulvo-scrollbar-visibility: scrolling;")
    rule(".field__input:hover, .field__input.is-hover", f"border-color: {v('field-hover-border')};")
    rule(".field__input:focus, .field__input.is-focus", f"border-color: {v('field-focus-border')};",
         f"outline: {v('focus-ring-w')} solid {v('field-focus-ring')};", "outline-offset: -1px;")
    rule(".field__input:disabled", f"background-color: {v('field-disabled-bg')};", f"color: {v('field-disabled-fg')};")
    rule(".field__input[contenteditable=true]", "cursor: text;", "user-select: text;")
    rule(".field--error .field__input", f"border-color: {v('field-error-border')};")
    rule(".field--readonly .field__input", f"background-color: {v('field-readonly-bg')};", f"outline-color: {v('field-selection')};")
    rule(".field__hint", f"color: {v('field-hint-fg')};", f"font-size: {v('fs-caption')};")
    rule(".field__error", f"color: {v('error')};", f"font-size: {v('fs-caption')};")
    rule(".field__textarea", f"min-height: {v('textarea-min-h')};", f"padding: {v('textarea-pad-y')} {v('textarea-pad-x')};",
         f"line-height: {v('textarea-lh')};", f"background-color: {v('textarea-bg')};", f"border: 1px solid {v('textarea-border')};",
         f"border-radius: {v('field-radius')};", "-ulvo-scrollbar-width: 8px;", "-ulvo-scrollbar-radius: 4px;")

    # Number fields and steppers.
    rule(".number-field", "display: inline-flex;", "align-items: stretch;", f"height: {v('field-h')};")
    rule(".number-field__input", "flex-grow: 1;", f"padding: 0 {v('field-pad-x')};", f"border: 1px solid {v('field-border')};",
         f"border-radius: {v('field-radius')} 0 0 {v('field-radius')};", f"background-color: {v('field-bg')};")
    rule(".stepper", "display: inline-flex;", "flex-direction: column;", f"border: 1px solid {v('stepper-border')};",
         f"background-color: {v('stepper-bg')};", f"color: {v('stepper-fg')};")
    rule(".stepper__button", "flex-grow: 1;", "padding: 0 6px;", "cursor: pointer;", "text-align: center;")
    rule(".stepper__button:hover", f"background-color: {v('stepper-hover-bg')};")
    rule(".stepper__button:disabled", f"opacity: {v('disabled-opacity')};")

    # Selects.
    rule(".select", "display: inline-flex;", "align-items: center;", f"height: {v('field-h')};", f"padding: 0 {v('field-pad-x')};",
         f"border: {v('field-border-w')} solid {v('select-border')};", f"border-radius: {v('field-radius')};",
         f"background-color: {v('select-bg')};", f"color: {v('select-fg')};", "cursor: pointer;",
         "-ulvo-select-indicator: chevrons;",
         f"-ulvo-select-popup-background: {v('select-popup-bg')};", f"-ulvo-select-popup-color: {v('select-popup-fg')};",
         f"-ulvo-select-popup-border-color: {v('select-popup-border')};", f"-ulvo-select-popup-border-width: {v('popup-border-w')};",
         f"-ulvo-select-popup-highlight: {v('select-popup-highlight')};", f"-ulvo-select-popup-highlight-color: {v('select-popup-highlight-fg')};",
         f"-ulvo-select-popup-disabled-color: {v('select-popup-disabled-fg')};", f"-ulvo-select-popup-separator-color: {v('select-popup-separator')};",
         "-ulvo-select-popup-separator-width: 1px;", f"-ulvo-select-popup-radius: {v('popup-radius')};",
         f"-ulvo-select-popup-max-height: {v('popup-max-h')};", "-ulvo-select-popup-offset-x: 0px;",
         f"-ulvo-select-popup-offset-y: {v('popup-offset')};", f"-ulvo-select-popup-padding-left: {v('menu-item-pad-x')};",
         f"-ulvo-select-popup-padding-right: {v('menu-item-pad-x')};", f"-ulvo-select-popup-row-height: {v('menu-item-h')};",
         f"-ulvo-select-popup-shadow: {v('select-popup-shadow')};", "-ulvo-select-popup-width: auto;")
    rule(".select:hover, .select.is-hover", f"border-color: {v('select-hover-border')};")
    rule(".select:focus-visible, .select.is-focus", f"border-color: {v('select-focus-border')};", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};")
    rule(".select:open", f"border-color: {v('select-focus-border')};")
    rule(".select__chevron", "width: 12px;", "height: 12px;", "margin-left: auto;")
    rule("[data-theme=cupertino] .select, [data-theme=ios] .select", "-ulvo-select-popup-selection: checkmark;")

    # Segmented controls.
    rule(".segmented-group", "display: flex;", "flex-direction: column;", f"gap: {v('seg-group-gap')};", f"padding: {v('seg-group-pad')};")
    rule(".segmented", "display: inline-flex;", "align-items: stretch;", f"gap: {v('seg-gap')};", f"height: {v('seg-h')};",
         f"padding: {v('seg-inset')};", f"border-radius: {v('seg-radius')};", f"border: {v('seg-border-w')} solid {v('seg-border')};",
         f"background-color: {v('seg-bg')};")
    rule(".seg", "display: inline-flex;", "align-items: center;", "justify-content: center;", f"gap: {v('seg-label-gap')};",
         f"min-width: {v('seg-min-w')};", f"padding: {v('seg-pad-y')} {v('seg-pad-x')};", f"border-radius: {v('seg-item-radius')};",
         f"font-size: {v('seg-fs')};", f"font-weight: {v('seg-weight')};", f"line-height: {v('seg-lh')};", f"color: {v('seg-fg')};", "cursor: pointer;")
    rule(".seg:hover:not(.seg--selected), .seg.is-hover", f"background-color: {v('seg-hover-bg')};")
    rule(".seg:active, .seg.is-active", f"background-color: {v('seg-active-bg')};")
    rule(".seg--selected", f"background-color: {v('seg-selected-bg')};", f"color: {v('seg-selected-fg')};",
         f"border: {v('seg-border-w')} solid {v('seg-selected-border')};", f"box-shadow: {v('seg-selected-shadow')};")
    rule(".seg:focus-visible", f"outline: {v('focus-ring-w')} solid {v('seg-focus-ring')};")
    rule(".seg:disabled, .seg--disabled", f"opacity: {v('seg-disabled-opacity')};")
    rule(".seg__icon", f"width: {v('seg-icon')};", f"height: {v('seg-icon')};")
    rule(".seg__sep", f"display: {v('seg-display-sep')};", f"width: {v('seg-sep-w')};", f"height: {v('seg-sep-h')};",
         f"background-color: {v('seg-sep')};", "align-self: center;")
    rule(".seg:last-child .seg__sep", "display: none;")

    # Lists and list items.
    rule(".list", "display: flex;", "flex-direction: column;", f"gap: {v('list-gap')};", f"padding: {v('list-pad')};",
         f"border-radius: {v('list-radius')};", f"border: 1px solid {v('list-border')};", f"background-color: {v('list-bg')};",
         "overflow-y: auto;", "-ulvo-scrollbar-width: 8px;", "-ulvo-scrollbar-hit-width: 14px;", "-ulvo-scrollbar-radius: 4px;",
         "-ulvo-scrollbar-visibility: scrolling;", f"-ulvo-scrollbar-thumb-color: {v('fg-muted')};", "-ulvo-scrollbar-track-color: transparent;",
         "-ulvo-scrollbar-inset: 2px;")
    rule(".list-item", "display: flex;", "align-items: center;", f"gap: {v('li-gap')};", f"min-height: {v('li-h')};",
         f"padding: {v('li-pad-y')} {v('li-pad-x')};", f"border-radius: {v('li-radius')};", f"font-size: {v('li-fs')};",
         f"line-height: {v('li-lh')};", f"background-color: {v('li-bg')};", f"color: {v('li-fg')};",
         f"border-bottom: 1px solid {v('li-border')};")
    rule(".list-item:last-child", "border-bottom: none;")
    rule(".list-item:hover, .list-item.is-hover", f"background-color: {v('li-hover-bg')};")
    rule(".list-item:active, .list-item.is-active", f"background-color: {v('li-active-bg')};")
    rule(".list-item--selected", f"background-color: {v('li-selected-bg')};", f"color: {v('li-selected-fg')};")
    rule(".list-item__icon", f"width: {v('li-icon')};", f"height: {v('li-icon')};", "flex-shrink: 0;")
    rule(".list-item__detail", f"color: {v('li-muted-fg')};", "margin-left: auto;")
    rule(".divider", f"height: {v('divider-w')};", f"background-color: {v('divider-color')};", "flex-shrink: 0;")
    rule(".list .divider", f"background-color: {v('list-divider')};")

    # Menus and popups.
    rule(".popup-surface", f"padding: {v('popup-pad')};", f"border-radius: {v('popup-radius')};",
         f"border: {v('popup-border-w')} solid {v('popup-border')};", f"background-color: {v('popup-bg')};",
         f"box-shadow: {v('popup-shadow')};", f"max-height: {v('popup-max-h')};", "overflow-y: auto;",
         "-ulvo-scrollbar-width: 6px;", "-ulvo-scrollbar-placement: overlay;")
    rule(".menu", "display: flex;", "flex-direction: column;", f"padding: {v('menu-pad')};", f"border-radius: {v('menu-radius')};",
         f"min-width: {v('menu-min-w')};", f"border: 1px solid {v('menu-border')};", f"background-color: {v('menu-bg')};",
         f"color: {v('menu-fg')};", f"box-shadow: {v('menu-shadow')};")
    rule(".menu-item", "display: flex;", "align-items: center;", f"height: {v('menu-item-h')};", f"padding: 0 {v('menu-item-pad-x')};",
         f"border-radius: {v('menu-item-radius')};", "cursor: default;")
    rule(".menu-item:hover:not(:disabled), .menu-item.is-hover", f"background-color: {v('menu-hover-bg')};", f"color: {v('menu-hover-fg')};")
    rule(".menu-item:disabled", f"opacity: {v('disabled-opacity')};")
    rule(".menu-separator", f"height: {v('divider-w')};", f"margin: 4px {v('menu-item-pad-x')};", f"background-color: {v('divider-color')};")

    # Navigation.
    rule(".nav", "display: flex;", "flex-direction: column;", f"width: {v('nav-w')};", f"padding: {v('nav-pad')};",
         f"gap: {v('nav-gap')};", f"background-color: {v('nav-bg')};", f"color: {v('nav-fg')};", f"border-right: 1px solid {v('nav-border')};")
    rule(".nav-item", "display: flex;", "align-items: center;", f"height: {v('nav-item-h')};", f"padding: 0 {v('nav-item-pad-x')};",
         f"border-radius: {v('nav-item-radius')};", "cursor: pointer;")
    rule(".nav-item:hover, .nav-item.is-hover", f"background-color: {v('nav-hover-bg')};")
    rule(".nav-item--active", f"background-color: {v('nav-active-bg')};", f"color: {v('nav-active-fg')};", f"font-weight: {v('weight-medium')};")
    rule(".nav-item__count", "margin-left: auto;", f"color: {v('nav-muted-fg')};", f"font-size: {v('fs-small')};")

    # Tabs.
    rule(".tabs", "display: flex;", "flex-direction: row;", f"gap: {v('tabs-gap')};", f"padding: {v('tabs-pad')};",
         f"background-color: {v('tabs-bg')};", f"border-bottom: 1px solid {v('tabs-border')};")
    rule(".tab", "display: inline-flex;", "align-items: center;", "justify-content: center;", f"gap: {v('tab-gap')};",
         f"height: {v('tab-h')};", f"min-width: {v('tab-min-w')};", f"padding: {v('tab-pad-y')} {v('tab-pad-x')};",
         f"border-radius: {v('tab-radius')};", f"font-size: {v('tab-fs')};", f"font-weight: {v('tab-weight')};",
         f"line-height: {v('tab-lh')};", f"color: {v('tab-fg')};", f"background-color: {v('tab-bg')};", "cursor: pointer;")
    rule(".tab:hover, .tab.is-hover", f"background-color: {v('tab-hover-bg')};")
    rule(".tab--active", f"color: {v('tab-active-fg')};", f"background-color: {v('tab-active-bg')};",
         f"border-bottom: {v('tab-indicator-h')} solid {v('tab-indicator')};")
    rule(".tab:focus-visible", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};")
    rule(".tab-panel", f"padding: {v('page-pad')};")
    rule(".tab-panel[hidden]", "display: none;")

    # Dialogs.
    rule(".dialog", "display: flex;", "flex-direction: column;", f"gap: {v('dialog-gap')};", f"width: {v('dialog-w')};",
         f"max-width: {v('dialog-max-w')};", f"padding: {v('dialog-pad')};", f"border-radius: {v('dialog-radius')};",
         f"border: {v('dialog-border-w')} solid {v('dialog-border')};", f"background-color: {v('dialog-bg')};",
         f"color: {v('dialog-fg')};", f"box-shadow: {v('dialog-shadow')};", f"font-size: {v('dialog-body-fs')};")
    rule(".dialog__header", "display: flex;", "align-items: center;", f"gap: {v('dialog-header-gap')};")
    rule(".dialog__title", f"font-size: {v('dialog-title-fs')};", f"font-weight: {v('dialog-title-weight')};",
         f"line-height: {v('dialog-title-lh')};", f"color: {v('dialog-title-fg')};")
    rule(".dialog__actions", "display: flex;", "justify-content: flex-end;", f"gap: {v('dialog-actions-gap')};",
         f"padding-top: {v('dialog-actions-pad-top')};")
    rule(".dialog__backdrop", f"background-color: {v('dialog-backdrop')};")

    # Alerts.
    rule(".alert", "display: flex;", "align-items: flex-start;", f"gap: {v('alert-gap')};", f"padding: {v('alert-pad')};",
         f"border-radius: {v('alert-radius')};", f"background-color: {v('alert-info-bg')};", f"color: {v('alert-info-fg')};")
    rule(".alert--success", f"background-color: {v('alert-success-bg')};", f"color: {v('alert-success-fg')};")
    rule(".alert--warning", f"background-color: {v('alert-warning-bg')};", f"color: {v('alert-warning-fg')};")
    rule(".alert--error", f"background-color: {v('alert-error-bg')};", f"color: {v('alert-error-fg')};", f"border: 1px solid {v('error')};")
    rule(".alert__title", f"font-weight: {v('weight-bold')};")
    rule(".alert__body", "flex-grow: 1;")

    # Badges and chips.
    rule(".badge", "display: inline-flex;", "align-items: center;", f"height: {v('badge-h')};", f"padding: 0 {v('badge-pad-x')};",
         f"border-radius: {v('badge-radius')};", f"font-size: {v('badge-fs')};", f"font-weight: {v('badge-weight')};",
         f"background-color: {v('badge-bg')};", f"color: {v('badge-fg')};")
    rule(".badge--success", f"background-color: {v('badge2-bg')};", f"color: {v('badge2-fg')};")
    rule(".badge--warning", f"background-color: {v('badge3-bg')};", f"color: {v('badge3-fg')};")
    rule(".chip", "display: inline-flex;", "align-items: center;", f"gap: {v('chip-gap')};", f"height: {v('chip-h')};",
         f"padding: 0 {v('chip-pad-x')};", f"border-radius: {v('chip-radius')};", f"font-size: {v('chip-fs')};",
         f"background-color: {v('chip-bg')};", f"color: {v('chip-fg')};", f"border: 1px solid {v('chip-border')};", "cursor: pointer;")
    rule(".chip:hover, .chip.is-hover", f"background-color: {v('chip-hover-bg')};")
    rule(".chip:active, .chip.is-active", f"background-color: {v('chip-active-bg')};")
    rule(".chip--selected", f"background-color: {v('chip-selected-bg')};", f"color: {v('chip-selected-fg')};", f"border-color: {v('chip-selected-border')};")
    rule(".chip__remove", f"color: {v('chip-remove-fg')};", f"border-radius: {v('radius-sm')};", "cursor: pointer;")

    # Sliders and progress.
    rule(".slider", "display: flex;", "align-items: center;", f"gap: {v('slider-gap')};", f"height: {v('slider-h')};",
         f"min-width: {v('slider-min-w')};")
    rule(".slider__input", "flex-grow: 1;", f"height: {v('slider-h')};", f"-ulvo-range-track-color: {v('slider-track')};",
         f"-ulvo-range-fill-color: {v('slider-fill')};", f"-ulvo-range-thumb-color: {v('slider-thumb')};",
         f"-ulvo-range-track-height: {v('slider-track-h')};", f"-ulvo-range-thumb-width: {v('slider-thumb-w')};",
         f"-ulvo-range-thumb-height: {v('slider-thumb-h')};", f"-ulvo-range-thumb-radius: {v('slider-thumb-radius')};",
         f"-ulvo-range-track-inset: {v('slider-inset')};", f"-ulvo-range-track-offset-y: {v('slider-track-offset')};",
         "-ulvo-range-thumb-shadow: 0 1px 3px rgba(0,0,0,0.3);")
    rule(".slider__track", f"border-radius: {v('slider-track-radius')};")
    rule(".progress", "display: block;", f"height: {v('progress-h')};", f"border-radius: {v('progress-radius')};",
         f"background-color: {v('progress-track')};", "overflow: hidden;")
    rule(".progress__bar", "display: block;", "height: 100%;", f"background-color: {v('progress-fill')};", f"border-radius: {v('progress-radius')};")
    rule(".progress__label", f"color: {v('progress-label')};", f"font-size: {v('fs-caption')};")

    # Cards and the calendar.
    rule(".card", "display: flex;", "flex-direction: column;", f"gap: {v('card-gap')};", f"padding: {v('card-pad')};",
         f"border-radius: {v('card-radius')};", f"background-color: {v('card-bg')};", f"border: 1px solid {v('card-border')};",
         f"box-shadow: {v('card-shadow')};")
    rule(".calendar", "display: grid;", "grid-template-columns: repeat(7, 1fr);", f"gap: {v('calendar-gap')};",
         f"background-color: {v('calendar-bg')};", f"color: {v('calendar-fg')};", f"font-size: {v('calendar-fs')};")
    rule(".calendar__header", "grid-column: 1 / 8;", f"font-size: {v('calendar-header-fs')};", f"font-weight: {v('weight-bold')};")
    rule(".calendar__day", "display: flex;", "align-items: center;", "justify-content: center;", f"height: {v('calendar-cell')};",
         f"border-radius: {v('calendar-radius')};", "cursor: pointer;")
    rule(".calendar__day:hover", f"background-color: {v('li-hover-bg')};")
    rule(".calendar__day--today", f"color: {v('calendar-today')};", f"font-weight: {v('weight-bold')};")
    rule(".calendar__day--selected", f"background-color: {v('calendar-selected-bg')};", f"color: {v('btn1-fg')};")
    rule(".wheel-group", "display: flex;", "flex-direction: row;", "justify-content: center;", f"gap: {v('row-gap')};")
    rule(".time-list", "display: flex;", "flex-direction: column;", "overflow-y: auto;", f"max-height: {v('popup-max-h')};",
         "-ulvo-scrollbar-width: 4px;")
    rule(".time-list__item", f"padding: 2px {v('li-pad-x')};", "text-align: center;")

    # Suggestion fields.
    rule(".suggestion-field", "display: flex;", "flex-direction: column;", "position: relative;")
    rule(".suggestion-list", "display: flex;", "flex-direction: column;", f"padding: {v('popup-pad')};",
         f"border-radius: {v('popup-radius')};", f"background-color: {v('popup-bg')};", f"border: 1px solid {v('popup-border')};")
    rule(".suggestion-option", f"padding: 4px {v('field-pad-x')};", f"border-radius: {v('menu-item-radius')};", "cursor: pointer;")
    rule(".suggestion-option--highlighted, .suggestion-option:hover", f"background-color: {v('suggestion-highlight-bg')};",
         f"color: {v('suggestion-highlight-fg')};")

    # Header bars, toolbars, status bars, window chrome.
    rule(".headerbar", "display: flex;", "align-items: center;", f"gap: {v('header-gap')};", f"min-height: {v('header-h')};",
         f"padding: {v('header-pad-y')} {v('header-pad-x')};", f"background-color: {v('header-bg')};", f"color: {v('header-fg')};",
         f"border-bottom: {v('header-border-w')} solid {v('header-border')};", f"box-shadow: {v('header-shadow')};",
         f"font-size: {v('header-fs')};")
    rule(".headerbar__title", f"font-size: {v('header-title-fs')};", f"font-weight: {v('header-weight')};", "flex-grow: 1;", "text-align: center;")
    rule(".toolbar", "display: flex;", "align-items: center;", f"gap: {v('row-gap')};", f"padding: {v('header-pad-y')} {v('header-pad-x')};")
    rule(".status-bar", "display: flex;", "align-items: center;", f"gap: {v('row-gap')};", f"padding: 2px {v('header-pad-x')};",
         f"font-size: {v('fs-caption')};", f"color: {v('fg-muted')};", f"border-top: 1px solid {v('divider-color')};")
    COMMENTS[".window-chrome"] = "/* Host-owned desktop window operations; content remains ordinary kit controls. */"
    rule(".window-chrome", "display: flex;", "align-items: center;", f"height: {v('header-h')};", f"padding: 0 {v('header-pad-x')};",
         f"background-color: {v('header-bg')};", "user-select: none;")
    rule(".window-chrome__title", "flex-grow: 1;", "text-align: center;", f"font-weight: {v('weight-medium')};")
    rule(".window-chrome__button", "width: 12px;", "height: 12px;", "border-radius: 999px;", f"margin-right: {v('seg-label-gap')};")
    rule(".workspace-frame", "display: flex;", "flex-direction: row;", "height: 100%;", f"background-color: {v('bg')};")
    rule(".workspace-frame__content", "flex-grow: 1;", "overflow: auto;", f"padding: {v('page-pad')};")
    rule(".command-palette", "display: flex;", "flex-direction: column;", f"width: {v('dialog-w')};",
         f"padding: {v('popup-pad')};", f"border-radius: {v('dialog-radius')};", f"background-color: {v('popup-bg')};",
         f"box-shadow: {v('popup-shadow')};")
    rule(".command-palette__input", f"height: {v('field-h')};", f"padding: 0 {v('field-pad-x')};", f"font-size: {v('fs-large')};")

    # Trees and accordions.
    rule(".tree-shell", "display: flex;", "flex-direction: column;", "overflow: auto;", f"padding: {v('list-pad')};")
    rule(".tree", "display: flex;", "flex-direction: column;")
    rule(".tree__row", "display: flex;", "align-items: center;", f"height: {v('li-h')};", f"padding: 0 {v('li-pad-x')};",
         f"border-radius: {v('li-radius')};")
    rule(".tree__row:hover", f"background-color: {v('li-hover-bg')};")
    rule(".tree__row--selected", f"background-color: {v('li-selected-bg')};", f"color: {v('li-selected-fg')};")
    rule(".tree__toggle::before", "content: '';", "display: inline-block;", "width: 8px;", "height: 8px;",
         f"border-right: 2px solid {v('fg-muted')};", f"border-bottom: 2px solid {v('fg-muted')};")
    rule(".tree__children[hidden]", "display: none;")
    rule(".tree-feedback", f"padding: {v('li-pad-y')} {v('li-pad-x')};", f"color: {v('fg-muted')};", f"font-size: {v('fs-small')};")
    rule(".tree-feedback::after", "content: '';", "display: block;", f"height: {v('divider-w')};", f"background-color: {v('divider-color')};")
    COMMENTS[".accordion"] = "/* Coordinated disclosures retain body nodes while collapsed. */"
    rule(".accordion", "display: flex;", "flex-direction: column;", f"border: 1px solid {v('list-border')};", f"border-radius: {v('list-radius')};")
    rule(".accordion__header", "display: flex;", "align-items: center;", f"padding: {v('li-pad-y')} {v('li-pad-x')};", "cursor: pointer;")
    rule(".accordion__header:focus-visible", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};")
    rule(".accordion__body", f"padding: {v('li-pad-y')} {v('li-pad-x')};")
    rule(".accordion__body[hidden]", "display: none;")

    # Theme-specific overrides.
    rule("[data-theme=ios] .stepper", f"border-radius: {v('radius-md')};", "flex-direction: row;")
    rule("[data-theme=ios] .stepper__button", "padding: 0 12px;")
    rule("[data-theme=ios] .number-field__input", f"border-radius: {v('radius-md')};")
    rule("[data-theme=ios] .select", "border-color: transparent;", f"background-color: {v('seg-bg')};")
    rule("[data-theme=ios] .calendar__day--selected", f"border-radius: {v('radius-lg')};")
    rule("[data-theme=ios] .wheel-group", f"background-color: {v('wheel-band-bg')};", f"border-radius: {v('radius-md')};")
    rule("[data-theme=ios] .time-list__item", f"font-size: {v('fs-large')};")
    rule("[data-theme=fluent] .btn--primary", f"border-bottom: 1px solid {v('btn1-border')};")
    rule("[data-theme=material] .btn", "text-transform: none;", "letter-spacing: 0.01em;")
    rule("[data-theme=adwaita] .headerbar__title", f"font-weight: {v('weight-bold')};")
    rule("[data-theme][data-scheme=dark] .window-chrome__button", "opacity: 0.8;")


COMMENTS = {}
IOS_RULES = []


def block(selector, props):
    lines = [f"{selector} {{"] + [f"  {k}: {val};" for k, val in props.items()] + ["}"]
    return "\n".join(lines)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "kit.css")
    components()
    IOS_RULES.extend(r for r in RULES if r[0].startswith("[data-theme=ios] "))
    RULES[:] = [r for r in RULES if not r[0].startswith("[data-theme=ios] ")]
    parts = ["/* The kit theme: five themes, two schemes and the forest palette, then the components. */"]
    metric_names = None
    colour_names = None
    declared = set()
    for theme in THEMES:
        m = metrics(theme)
        if metric_names is None:
            metric_names = list(m)
        assert list(m) == metric_names, theme
        parts.append(block(f"[data-theme={theme}]", m))
        for scheme in ("light", "dark"):
            c = colours(theme, scheme, PALETTES[(theme, scheme)])
            if colour_names is None:
                colour_names = list(c)
            assert list(c) == colour_names, (theme, scheme)
            parts.append(block(f"[data-theme={theme}][data-scheme={scheme}]", c))
        if theme == "ios":
            for selector, declarations in IOS_RULES:
                parts.append(selector + " {\n" + "\n".join("  " + d for d in declarations) + "\n}")
            parts.append("[data-theme=ios][data-scheme=light] .wheel-group {\n  --kit-wheel-band-bg:rgba(116,116,128,0.08);\n}")
            parts.append("[data-theme=ios][data-scheme=dark] .wheel-group {\n  --kit-wheel-band-bg:rgba(118,118,128,0.18);\n}")
        declared |= set(m) | set(colour_names)
    declared.add("--kit-wheel-band-bg")
    for scheme in ("light", "dark"):
        for theme in THEMES:
            c = colours(theme, scheme, FOREST[scheme], forest=True)
            assert list(c) == colour_names
            parts.append(block(f"[data-theme={theme}][data-palette=forest][data-scheme={scheme}]", c))
    for selector, declarations in RULES:
        if selector in COMMENTS:
            parts.append(COMMENTS[selector])
        parts.append(selector + " {\n" + "\n".join("  " + d for d in declarations) + "\n}")
    text = "\n\n".join(parts) + "\n"

    assert len(metric_names) == 181, len(metric_names)
    assert not set(metric_names) & set(colour_names), set(metric_names) & set(colour_names)
    assert len(colour_names) == 182, len(colour_names)
    used = set(re.findall(r"var\((--[a-z0-9-]+)", text))
    unused = declared - used
    undeclared = used - declared
    if unused or undeclared:
        sys.exit(f"unused: {sorted(unused)}\nundeclared: {sorted(undeclared)}")
    out.write_text(text)
    print(out, len(text.encode()), "bytes,", text.count("\n"), "lines,", len(declared), "custom properties")


if __name__ == "__main__":
    main()
