#!/usr/bin/env python3
"""Writes the kit stylesheet (ulvo-kit/data/kit.css) from the theme tables below.

    python3 ulvo-kit/tools/make_sheet.py ulvo-kit/data/kit.css
    python3 ulvo-kit/tools/make_sheet.py --check ulvo-kit/data/kit.css   (the checked-in sheet is current)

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
    "cupertino": (13, 11, 22, 8, 6, 6, False, 700, "system-ui"),
    "ios": (17, 13, 44, 16, 10, 10, False, 600, "system-ui"),
    "fluent": (14, 12, 32, 12, 8, 4, False, 600, "sans-serif"),
    "adwaita": (15, 13, 34, 12, 6, 8, False, 700, "sans-serif"),
    "material": (14, 12, 40, 24, 8, 12, True, 600, "sans-serif"),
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
    put("weight", [("regular", "400"), ("medium", "500"),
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
                ("min-w", px(h * 2.5)), ("border-w", "1px"),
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
# Colours. Each theme and scheme is a small palette of chosen hues; the 182 colour properties
# follow from it. Colours that carry text or mark a control's edge are then moved toward black or
# white just far enough to reach the WCAG 2.1 AA ratios (4.5:1 for text, 3:1 for boundaries and
# focus rings) against every background they sit on, so each theme keeps its hues and stays legible.

def rgb(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4))


def hexc(t):
    return "#" + "".join(f"{max(0, min(255, round(x))):02x}" for x in t)


def mix(a, b, t):
    """a moved a fraction t of the way toward b."""
    return hexc(tuple(x + (y - x) * t for x, y in zip(rgb(a), rgb(b))))


def luminance(c):
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in rgb(c))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def reach(c, grounds, ratio, toward):
    """c moved toward `toward` until it has `ratio` against every ground (a small margin over the
    threshold keeps 8-bit rounding in the renderer from dipping under it)."""
    for step in range(0, 101):
        m = mix(c, toward, step / 100)
        if all(contrast(m, g) >= ratio + 0.05 for g in grounds):
            return m
    raise SystemExit(f"{c} cannot reach {ratio}:1 against {grounds}")


# Chosen per theme and scheme: the accent, the text on it, the grounds (window, surface of
# controls and cards, raised strips), text and quiet text, control edges, hairlines and the
# status hues.
PALETTES = {
    ("cupertino", "light"): dict(accent="#007aff", on_accent="#ffffff", bg="#ececec", surface="#ffffff", raised="#f5f5f5",
                                 fg="#1d1d1f", muted="#6e6e73", border="#8e8e93", line="#d8d8dc",
                                 danger="#ff3b30", ok="#28a745", warn="#ff9500", shadow="0 1px 2px rgba(0,0,0,0.18)"),
    ("cupertino", "dark"): dict(accent="#0a84ff", on_accent="#ffffff", bg="#1e1e1e", surface="#2c2c2e", raised="#3a3a3c",
                                fg="#f5f5f7", muted="#a1a1a6", border="#7c7c80", line="#3a3a3c",
                                danger="#ff453a", ok="#30d158", warn="#ff9f0a", shadow="0 1px 2px rgba(0,0,0,0.5)"),
    ("ios", "light"): dict(accent="#007aff", on_accent="#ffffff", bg="#f2f2f7", surface="#ffffff", raised="#e5e5ea",
                           fg="#000000", muted="#6c6c70", border="#8e8e93", line="#d1d1d6",
                           danger="#ff3b30", ok="#34c759", warn="#ff9500", shadow="0 2px 8px rgba(0,0,0,0.12)"),
    ("ios", "dark"): dict(accent="#0a84ff", on_accent="#ffffff", bg="#000000", surface="#1c1c1e", raised="#2c2c2e",
                          fg="#ffffff", muted="#98989f", border="#7c7c80", line="#38383a",
                          danger="#ff453a", ok="#30d158", warn="#ff9f0a", shadow="0 2px 8px rgba(0,0,0,0.6)"),
    ("fluent", "light"): dict(accent="#0067c0", on_accent="#ffffff", bg="#f3f3f3", surface="#ffffff", raised="#f9f9f9",
                              fg="#1b1b1b", muted="#5d5d5d", border="#8a8a8a", line="#e5e5e5",
                              danger="#c42b1c", ok="#0f7b0f", warn="#9d5d00", shadow="0 2px 4px rgba(0,0,0,0.14)"),
    ("fluent", "dark"): dict(accent="#4cc2ff", on_accent="#000000", bg="#202020", surface="#2d2d2d", raised="#373737",
                             fg="#ffffff", muted="#c5c5c5", border="#8a8a8a", line="#3d3d3d",
                             danger="#ff99a4", ok="#6ccb5f", warn="#fce100", shadow="0 2px 4px rgba(0,0,0,0.4)"),
    ("adwaita", "light"): dict(accent="#3584e4", on_accent="#ffffff", bg="#fafafa", surface="#ffffff", raised="#ebebeb",
                               fg="#2e3436", muted="#5e5c64", border="#8b8a8f", line="#deddda",
                               danger="#e01b24", ok="#2ec27e", warn="#e5a50a", shadow="0 1px 3px rgba(0,0,0,0.15)"),
    ("adwaita", "dark"): dict(accent="#3584e4", on_accent="#ffffff", bg="#242424", surface="#303030", raised="#3a3a3a",
                              fg="#ffffff", muted="#b0afac", border="#858585", line="#1b1b1b",
                              danger="#ff7b63", ok="#8ff0a4", warn="#f8e45c", shadow="0 1px 3px rgba(0,0,0,0.5)"),
    ("material", "light"): dict(accent="#6750a4", on_accent="#ffffff", bg="#fffbfe", surface="#f7f2fa", raised="#ece6f0",
                                fg="#1c1b1f", muted="#49454f", border="#79747e", line="#cac4d0",
                                danger="#b3261e", ok="#386a20", warn="#7d5700", shadow="0 1px 3px rgba(0,0,0,0.3)"),
    ("material", "dark"): dict(accent="#d0bcff", on_accent="#381e72", bg="#1c1b1f", surface="#2b2930", raised="#36343b",
                               fg="#e6e1e5", muted="#cac4d0", border="#938f99", line="#49454f",
                               danger="#f2b8b5", ok="#a6d388", warn="#f5c26b", shadow="0 1px 3px rgba(0,0,0,0.6)"),
}

# The forest palette: the same layouts in greens.
FOREST = {
    "light": dict(accent="#2e7d32", on_accent="#ffffff", bg="#f1f5ee", surface="#ffffff", raised="#e4ebdf",
                  fg="#1b2a1c", muted="#56664f", border="#7f8f7a", line="#d4dfcf",
                  danger="#c62828", ok="#2e7d32", warn="#a86b00", shadow="0 1px 3px rgba(20,40,20,0.18)"),
    "dark": dict(accent="#81c784", on_accent="#0b2410", bg="#141c15", surface="#1d281e", raised="#263428",
                 fg="#e3eee2", muted="#a9bda7", border="#6f846f", line="#2c3a2d",
                 danger="#ef9a9a", ok="#a5d6a7", warn="#ffcc80", shadow="0 1px 3px rgba(0,0,0,0.6)"),
}

# Dark blocks whose accent is light draw the near-black tick.
DARK_TICK = {"fluent", "material"}


def fills(hue, text, dark):
    """A fill of `hue` under `text`, and its hovered and pressed shades."""
    black, white = "#000000", "#ffffff"
    away = black if luminance(text) > 0.5 else white
    if away == white:
        # Dark text: lighter is clearer, so hover and press lighten.
        fill = reach(hue, [text], 4.5, white)
        return fill, mix(fill, white, 0.12), mix(fill, white, 0.26)
    if not dark:
        fill = reach(hue, [text], 4.5, black)
        return fill, mix(fill, black, 0.12), mix(fill, black, 0.26)
    fill = reach(hue, [text], 5.0, black)
    hover = fill
    for step in range(1, 40):
        lighter = mix(fill, white, step / 100)
        if contrast(lighter, text) < 4.55:
            break
        hover = lighter
    return fill, hover, mix(fill, black, 0.22)


def derive(p, dark):
    """The palette with the colours the rules need, each legible where it is used."""
    d = dict(p)
    black, white = "#000000", "#ffffff"
    ink = white if dark else black            # toward more contrast with the grounds
    grounds = [p["bg"], p["surface"], p["raised"]]
    light_on = luminance(p["on_accent"]) > 0.5
    away = black if light_on else white       # toward more contrast with the text on the accent
    # Neutral controls on the surface: hover and press shade the surface (darker while pressed on
    # light grounds, lighter on dark ones); quiet controls shade the window ground the same way.
    shade = p["fg"]
    d["hover"] = mix(p["surface"], shade, 0.07 if dark else 0.05)
    d["press"] = mix(p["surface"], shade, 0.14 if dark else 0.12)
    d["quiet_hover"] = mix(p["bg"], shade, 0.07 if dark else 0.06)
    d["quiet_press"] = mix(p["bg"], shade, 0.14 if dark else 0.13)
    shaded = grounds + [d["hover"], d["press"], d["quiet_hover"], d["quiet_press"]]
    # Filled accent and danger controls: their text reads on them, their edge shows against the
    # window. Hover and press move away from the text colour (darker under white text, pressed
    # darkest); on dark grounds white-text fills start deeper and lighten on hover instead, so the
    # hovered fill still stands out from the ground (a pressed one keeps its resting rim).
    d["fill"], d["fill_hover"], d["fill_press"] = fills(p["accent"], p["on_accent"], dark)
    d["danger_on"] = white if contrast(p["danger"], white) >= 3 else black
    d["danger_fill"], d["danger_hover"], d["danger_press"] = fills(p["danger"], d["danger_on"], dark)
    d["accent_text"] = reach(p["accent"], shaded, 4.5, ink)
    d["ring"] = reach(p["accent"], grounds, 3.0, ink)
    d["fg"] = reach(p["fg"], shaded, 4.5, ink)
    d["muted"] = reach(p["muted"], shaded, 4.5, ink)
    d["border"] = reach(p["border"], shaded, 3.0, ink)
    d["border_hover"] = mix(d["border"], ink, 0.3)
    d["error"] = reach(p["danger"], shaded, 4.5, ink)
    # Notices: a tint of the status hue with text of the same hue.
    for name, hue in (("info", p["accent"]), ("success", p["ok"]), ("warning", p["warn"]), ("error", p["danger"])):
        tint = mix(p["surface"], hue, 0.22 if dark else 0.12)
        d[f"{name}_bg"] = tint
        d[f"{name}_fg"] = reach(hue, [tint], 4.5, ink)
    d["ok_on"] = white if contrast(p["ok"], white) >= 2.2 else black
    d["ok_fill"] = reach(p["ok"], [d["ok_on"]], 4.5, black if d["ok_on"] == white else white)
    d["warn_fill"] = reach(p["warn"], [black], 4.5, white)
    return d


def colours(theme, scheme, p, forest=False):
    c = {}

    def put(family, pairs):
        for part, value in pairs:
            c[f"--kit-{family}" + (f"-{part}" if part else "")] = value

    dark = scheme == "dark"
    q = derive(p, dark)
    fill, on, bg, surf, raised, fg, muted = q["fill"], p["on_accent"], p["bg"], p["surface"], p["raised"], q["fg"], q["muted"]
    border, line, hover, press, shadow, ring = q["border"], p["line"], q["hover"], q["press"], p["shadow"], q["ring"]
    link = q["accent_text"]
    put("bg", [("", bg)])
    put("fg", [("", fg), ("muted", muted)])
    put("error", [("", q["error"])])
    put("focus", [("ring", ring)])
    put("divider", [("color", line)])
    put("btn1", [("bg", fill), ("fg", on), ("border", fill), ("hover-bg", q["fill_hover"]), ("active-bg", q["fill_press"]),
                 ("focus-ring", ring), ("shadow", shadow if theme != "ios" else "none"), ("disabled-bg", raised),
                 ("disabled-fg", muted), ("hover-fg", on)])
    put("btn2", [("bg", surf), ("fg", fg if theme not in ("ios", "material") else link),
                 ("border", border), ("hover-bg", hover), ("active-bg", press),
                 ("shadow", shadow if theme in ("cupertino", "fluent") else "none"), ("disabled-bg", surf), ("disabled-fg", muted)])
    put("btn3", [("fg", link), ("hover-bg", q["quiet_hover"]), ("active-bg", q["quiet_press"])])
    put("btn4", [("bg", q["danger_fill"]), ("fg", q["danger_on"]), ("border", q["danger_fill"]), ("hover-bg", q["danger_hover"]),
                 ("active-bg", q["danger_press"]), ("shadow", "none")])
    cup = theme in ("cupertino", "ios")
    put("seg", [("bg", raised), ("fg", fg), ("border", border), ("sep", border), ("hover-bg", q["quiet_hover"] if cup else hover),
                ("active-bg", q["quiet_press"] if cup else press),
                ("selected-bg", surf if cup else fill), ("selected-fg", fg if cup else on),
                ("selected-border", border if cup else fill), ("selected-shadow", shadow), ("focus-ring", ring)])
    put("dialog", [("bg", surf), ("fg", fg), ("border", line), ("shadow", "0 10px 30px rgba(0,0,0,0.35)"),
                   ("backdrop", "rgba(0,0,0,0.4)" if not dark else "rgba(0,0,0,0.6)"), ("title-fg", fg)])
    put("slider", [("track", border), ("fill", fill), ("thumb", "#ffffff" if theme in ("cupertino", "ios", "adwaita") else fill)])
    put("tab", [("fg", muted), ("bg", "transparent"), ("hover-bg", q["quiet_hover"]),
                ("active-fg", fg if theme in ("cupertino", "adwaita") else link),
                ("active-bg", surf if theme in ("cupertino", "adwaita") else "transparent"), ("indicator", ring)])
    put("tabs", [("bg", raised if theme in ("cupertino", "adwaita") else "transparent"), ("border", line)])
    put("field", [("bg", surf), ("fg", fg), ("border", border), ("hover-border", q["border_hover"]),
                  ("focus-border", ring), ("focus-ring", ring), ("placeholder", muted), ("disabled-bg", raised), ("disabled-fg", muted),
                  ("error-border", q["error"]), ("label-fg", fg), ("hint-fg", muted),
                  ("shadow", "none" if theme != "cupertino" else "inset 0 1px 1px rgba(0,0,0,0.08)"),
                  ("selection", ring), ("readonly-bg", raised)])
    put("textarea", [("bg", surf), ("border", border)])
    put("switch", [("track", border), ("track-on", fill if theme != "ios" else reach(p["ok"], [bg, surf], 3.0, "#000000" if not dark else "#ffffff")),
                   ("thumb", "#ffffff" if theme != "material" else raised),
                   ("thumb-on", "#ffffff" if theme != "material" else on), ("border", border), ("border-on", fill), ("shadow", shadow),
                   ("disabled-track", raised)])
    put("header", [("bg", raised if theme in ("adwaita", "cupertino") else surf), ("fg", fg), ("border", line), ("shadow", "none")])
    put("li", [("bg", "transparent" if theme != "ios" else surf), ("fg", fg), ("hover-bg", hover), ("active-bg", press),
               ("selected-bg", fill if theme in ("cupertino", "adwaita") else press), ("selected-fg", on if theme in ("cupertino", "adwaita") else fg),
               ("border", line), ("muted-fg", muted)])
    put("list", [("bg", surf), ("border", line), ("divider", line)])
    put("menu", [("bg", surf), ("fg", fg), ("border", line), ("shadow", "0 6px 18px rgba(0,0,0,0.25)"),
                 ("hover-bg", fill if theme == "cupertino" else hover), ("hover-fg", on if theme == "cupertino" else fg)])
    put("nav", [("bg", raised if theme != "material" else surf), ("fg", fg), ("border", line), ("hover-bg", q["quiet_hover"]),
                ("active-bg", q["quiet_press"]), ("active-fg", link if theme in ("fluent", "material") else fg), ("muted-fg", muted)])
    put("badge", [("bg", fill), ("fg", on)])
    put("badge2", [("bg", q["ok_fill"]), ("fg", q["ok_on"])])
    put("badge3", [("bg", q["warn_fill"]), ("fg", "#000000")])
    put("calendar", [("bg", surf), ("fg", fg), ("today", link), ("selected-bg", fill)])
    put("chip", [("bg", surf), ("fg", fg), ("border", border), ("hover-bg", hover),
                 ("active-bg", press), ("selected-bg", fill), ("selected-fg", on), ("selected-border", fill), ("remove-fg", muted)])
    put("popup", [("bg", surf), ("border", line), ("shadow", "0 6px 18px rgba(0,0,0,0.25)")])
    put("check", [("bg", surf), ("border", border), ("hover-border", q["border_hover"]), ("on-bg", fill), ("on-border", fill),
                  ("focus-ring", ring), ("disabled-bg", raised), ("label-fg", fg)])
    put("radio", [("border", border), ("on-bg", fill), ("dot", on)])
    put("alert", [("info-bg", q["info_bg"]), ("info-fg", q["info_fg"]), ("success-bg", q["success_bg"]), ("success-fg", q["success_fg"]),
                  ("warning-bg", q["warning_bg"]), ("warning-fg", q["warning_fg"]), ("error-bg", q["error_bg"]), ("error-fg", q["error_fg"])])
    put("progress", [("track", line if not dark else raised), ("fill", fill), ("label", muted)])
    put("card", [("bg", surf), ("border", line), ("shadow", shadow)])
    put("select", [("bg", surf), ("fg", fg), ("border", border), ("hover-border", q["border_hover"]), ("focus-border", ring),
                   ("popup-bg", surf), ("popup-fg", fg), ("popup-border", line), ("popup-highlight", fill),
                   ("popup-highlight-fg", on), ("popup-disabled-fg", muted), ("popup-separator", line),
                   ("popup-shadow", "0 6px 18px rgba(0,0,0,0.25)")])
    put("stepper", [("bg", surf), ("fg", fg), ("border", border), ("hover-bg", hover)])
    put("suggestion", [("highlight-bg", fill), ("highlight-fg", on)])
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
    rule(".kit-row", "display: flex;", "flex-direction: row;", "flex-wrap: wrap;", "align-items: center;", f"gap: {v('row-gap')};")
    rule(".kit-stack", "display: flex;", "flex-direction: column;", f"gap: {v('group-gap')};")
    rule(".kit-muted", f"color: {v('fg-muted')};")
    rule(".kit-title", f"font-size: {v('fs-title')};", f"font-weight: {v('weight-bold')};", "line-height: 1.2;")
    rule(".kit-caption", f"font-size: {v('fs-caption')};", f"font-weight: {v('weight-regular')};", f"color: {v('fg-muted')};")

    # Buttons. The neutral (secondary) look is the default; primary, plain and danger recolour it.
    # Hover and press shade the fill (darker while pressed); a pending button keeps its colours,
    # shows a spinner ring before its label and is not pressable.
    rule(".btn", "display: inline-flex;", "align-items: center;", "justify-content: center;", f"gap: {v('btn-gap')};",
         f"height: {v('btn-h')};", f"min-width: {v('btn-min-w')};", f"padding: {v('btn-pad-y')} {v('btn-pad-x')};",
         f"border-radius: {v('btn-radius')};", f"border: {v('btn-border-w')} solid {v('btn2-border')};",
         f"font-size: {v('btn-fs')};", f"font-weight: {v('btn-weight')};", f"line-height: {v('btn-lh')};",
         f"background-color: {v('btn2-bg')};", f"color: {v('btn2-fg')};", f"box-shadow: {v('btn2-shadow')};",
         "cursor: pointer;", "user-select: none;", "white-space: nowrap;", "opacity: 1;")
    rule(".btn--secondary", f"background-color: {v('btn2-bg')};", f"color: {v('btn2-fg')};", f"border-color: {v('btn2-border')};")
    rule(".btn--regular", f"height: {v('btn-h')};", f"padding: {v('btn-pad-y')} {v('btn-pad-x')};", f"font-size: {v('btn-fs')};",
         f"line-height: {v('btn-lh')};")
    rule(".btn:hover:enabled, .btn.is-hover", f"background-color: {v('btn2-hover-bg')};")
    rule(".btn:active:enabled, .btn.is-active", f"background-color: {v('btn2-active-bg')};", "box-shadow: none;")
    rule(".btn:focus-visible, .btn.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};",
         f"outline-offset: {v('focus-ring-offset')};")
    rule(".btn:disabled, .btn--disabled", f"background-color: {v('btn2-disabled-bg')};", f"color: {v('btn2-disabled-fg')};",
         f"opacity: {v('btn1-disabled-opacity')};", "cursor: default;", "box-shadow: none;")
    rule(".btn--primary", f"background-color: {v('btn1-bg')};", f"color: {v('btn1-fg')};", f"border-color: {v('btn1-border')};",
         f"box-shadow: {v('btn1-shadow')};")
    rule(".btn--primary:hover:enabled, .btn--primary.is-hover", f"background-color: {v('btn1-hover-bg')};",
         f"border-color: {v('btn1-hover-bg')};", f"color: {v('btn1-hover-fg')};")
    rule(".btn--primary:active:enabled, .btn--primary.is-active", f"background-color: {v('btn1-active-bg')};")
    rule(".btn--primary:focus-visible, .btn--primary.is-focus", f"outline-color: {v('btn1-focus-ring')};")
    rule(".btn--primary:disabled, .btn--primary.btn--disabled", f"background-color: {v('btn1-disabled-bg')};",
         f"border-color: {v('btn1-disabled-bg')};", f"color: {v('btn1-disabled-fg')};")
    rule(".btn--plain", "background-color: transparent;", "border-color: transparent;", f"color: {v('btn3-fg')};", "box-shadow: none;")
    rule(".btn--plain:hover:enabled, .btn--plain.is-hover", f"background-color: {v('btn3-hover-bg')};")
    rule(".btn--plain:active:enabled, .btn--plain.is-active", f"background-color: {v('btn3-active-bg')};")
    rule(".btn--plain:disabled, .btn--plain.btn--disabled", "background-color: transparent;")
    rule(".btn--danger", f"background-color: {v('btn4-bg')};", f"color: {v('btn4-fg')};", f"border-color: {v('btn4-border')};",
         f"box-shadow: {v('btn4-shadow')};")
    rule(".btn--danger:hover:enabled, .btn--danger.is-hover", f"background-color: {v('btn4-hover-bg')};",
         f"border-color: {v('btn4-hover-bg')};")
    rule(".btn--danger:active:enabled, .btn--danger.is-active", f"background-color: {v('btn4-active-bg')};")
    rule(".btn--pending, .btn--pending:disabled", "opacity: 1;", "cursor: progress;")
    rule(".btn--primary.btn--pending", f"background-color: {v('btn1-bg')};", f"border-color: {v('btn1-border')};",
         f"color: {v('btn1-fg')};")
    rule(".btn--pending::before, .btn__spinner", "content: '';", "display: inline-block;", "width: 10px;", "height: 10px;",
         "border-radius: 999px;", f"border: 2px solid {v('btn2-fg')};", "border-left-color: transparent;", "flex-shrink: 0;")
    rule(".btn--primary.btn--pending::before, .btn--primary .btn__spinner", f"border-color: {v('btn1-fg')};",
         "border-left-color: transparent;")
    rule(".btn--small", f"height: {v('btn-sm-h')};", f"padding: 0 {v('btn-sm-pad-x')};", f"font-size: {v('btn-sm-fs')};",
         f"line-height: {v('btn-sm-h')};")
    rule(".btn--large", f"height: {v('btn-lg-h')};", f"padding: 0 {v('btn-lg-pad-x')};", f"line-height: {v('btn-lg-h')};")
    rule(".btn--block", "display: flex;", "width: 100%;")
    rule(".btn__icon", f"width: {v('btn-icon')};", f"height: {v('btn-icon')};", "flex-shrink: 0;")
    rule(".btn__label", "display: inline;", "white-space: nowrap;")

    # Check boxes: the kit's box with one of the two ticks; a native input may lie over the box,
    # transparent, to take the clicks and the focus (its focus ring is the box's).
    rule(".check", "display: inline-flex;", "align-items: center;", f"gap: {v('check-gap')};", f"color: {v('check-label-fg')};",
         "cursor: pointer;")
    rule(".check__row", "display: inline-flex;", "align-items: center;", f"gap: {v('check-gap')};")
    rule(".check__control", "display: inline-block;", "position: relative;", f"width: {v('check-size')};",
         f"height: {v('check-size')};", "flex-shrink: 0;")
    rule(".check__box", "display: inline-flex;", "align-items: center;", "justify-content: center;",
         f"width: {v('check-size')};", f"height: {v('check-size')};", f"border-radius: {v('check-radius')};",
         f"border: {v('check-border-w')} solid {v('check-border')};", f"background-color: {v('check-bg')};", "flex-shrink: 0;")
    rule(".check__input", "position: absolute;", "left: 0;", "top: 0;", "width: 100%;", "height: 100%;", "margin: 0;",
         "color: transparent;", "border-color: transparent;", "background-color: transparent;",
         f"border-radius: {v('check-radius')};", "cursor: pointer;")
    rule(".check:hover .check__box, .check.is-hover .check__box", f"border-color: {v('check-hover-border')};",
         f"background-color: {v('btn2-hover-bg')};")
    rule(".check:active .check__box, .check.is-active .check__box", f"border-color: {v('check-hover-border')};",
         f"background-color: {v('btn2-active-bg')};")
    rule(".check--on .check__box, .check--mixed .check__box", f"background-color: {v('check-on-bg')};",
         f"border-color: {v('check-on-border')};")
    rule(".check--on:hover .check__box, .check--on.is-hover .check__box", f"background-color: {v('btn1-hover-bg')};",
         f"border-color: {v('btn1-hover-bg')};")
    rule(".check--on:active .check__box, .check--on.is-active .check__box", f"background-color: {v('btn1-active-bg')};",
         f"border-color: {v('check-on-border')};")
    rule(".check__input:focus-visible, .check.is-focus .check__input", f"outline: {v('focus-ring-w')} solid {v('check-focus-ring')};",
         f"outline-offset: {v('focus-ring-offset')};")
    rule(".check--off .check__tick", "display: none;")
    rule(".check--disabled, .check__input:disabled", f"color: {v('btn2-disabled-fg')};", "cursor: default;")
    rule(".check--disabled .check__box", f"background-color: {v('check-disabled-bg')};", f"opacity: {v('disabled-opacity')};")
    rule(".check__tick", "display: none;", "width: 100%;", "height: 100%;")
    rule(".check--on .check__tick--light", f"display: {v('tick-light')};")
    rule(".check--on .check__tick--dark", f"display: {v('tick-dark')};")
    rule(".check__dash", "display: none;", "width: 60%;", "height: 2px;", "border-radius: 1px;", f"background-color: {v('btn1-fg')};")
    rule(".check--mixed .check__dash", "display: block;")
    rule(".check__label", "display: inline;")

    # Radio buttons.
    rule(".radio-group", "display: flex;", "flex-direction: column;", f"gap: {v('group-gap')};")
    rule(".radio-group--row", "flex-direction: row;", "flex-wrap: wrap;")
    rule(".radio", "display: inline-flex;", "align-items: center;", f"gap: {v('radio-gap')};", "cursor: pointer;")
    rule(".radio__circle", "display: inline-flex;", "align-items: center;", "justify-content: center;",
         f"width: {v('radio-size')};", f"height: {v('radio-size')};", "border-radius: 999px;",
         f"border: {v('radio-border-w')} solid {v('radio-border')};", f"background-color: {v('check-bg')};", "flex-shrink: 0;")
    rule(".radio:hover .radio__circle, .radio.is-hover .radio__circle", f"border-color: {v('check-hover-border')};",
         f"background-color: {v('btn2-hover-bg')};")
    rule(".radio:active .radio__circle, .radio.is-active .radio__circle", f"background-color: {v('btn2-active-bg')};")
    rule(".radio:focus-visible .radio__circle, .radio.is-focus .radio__circle", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};",
         f"outline-offset: {v('focus-ring-offset')};")
    rule(".radio--on .radio__circle", f"background-color: {v('radio-on-bg')};", f"border-color: {v('radio-on-bg')};")
    rule(".radio--on:hover .radio__circle, .radio--on.is-hover .radio__circle", f"background-color: {v('btn1-hover-bg')};",
         f"border-color: {v('btn1-hover-bg')};")
    rule(".radio--on:active .radio__circle, .radio--on.is-active .radio__circle", f"background-color: {v('btn1-active-bg')};",
         f"border-color: {v('radio-on-bg')};")
    rule(".radio__dot", "display: none;", f"width: {v('radio-dot-size')};", f"height: {v('radio-dot-size')};", "border-radius: 999px;",
         f"background-color: {v('radio-dot')};")
    rule(".radio--on .radio__dot", "display: block;")
    rule(".radio--disabled", f"color: {v('btn2-disabled-fg')};", "cursor: default;")
    rule(".radio--disabled .radio__circle", f"background-color: {v('check-disabled-bg')};", f"opacity: {v('disabled-opacity')};")
    rule(".radio__label", "display: inline;")

    # Switches.
    rule(".switch", "display: inline-flex;", "align-items: center;", f"gap: {v('switch-gap')};", f"font-size: {v('switch-fs')};", "cursor: pointer;")
    rule(".switch__track", "display: block;", "position: relative;", f"width: {v('switch-w')};", f"height: {v('switch-h')};",
         f"border-radius: {v('switch-radius')};", f"background-color: {v('switch-track')};",
         f"border: {v('switch-border-w')} solid {v('switch-border')};", "flex-shrink: 0;")
    rule(".switch__thumb", "display: block;", "position: absolute;", f"top: {v('switch-inset')};", f"left: {v('switch-inset')};",
         f"width: {v('switch-thumb-size')};", f"height: {v('switch-thumb-size')};", f"border-radius: {v('switch-thumb-radius')};",
         f"background-color: {v('switch-thumb')};", f"box-shadow: {v('switch-shadow')};")
    rule(".switch:hover .switch__track, .switch.is-hover .switch__track", f"background-color: {v('check-hover-border')};")
    rule(".switch:active .switch__thumb, .switch.is-active .switch__thumb", f"width: calc({v('switch-thumb-size')} + 4px);")
    rule(".switch:focus-visible .switch__track, .switch.is-focus .switch__track",
         f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", f"outline-offset: {v('focus-ring-offset')};")
    rule(".switch--on .switch__track", f"background-color: {v('switch-track-on')};", f"border-color: {v('switch-border-on')};")
    rule(".switch--on:hover .switch__track, .switch--on.is-hover .switch__track", f"background-color: {v('btn1-hover-bg')};")
    rule(".switch--on .switch__thumb", "left: auto;", f"right: {v('switch-inset')};", f"background-color: {v('switch-thumb-on')};")
    rule(".switch--disabled", f"color: {v('btn2-disabled-fg')};", "cursor: default;")
    rule(".switch--disabled .switch__track", f"background-color: {v('switch-disabled-track')};", f"opacity: {v('disabled-opacity')};")
    rule(".switch__label", "display: inline;")

    # Text fields.
    rule(".field", "display: flex;", "flex-direction: column;", f"gap: {v('field-gap')};", f"min-width: {v('field-min-w')};")
    rule(".field__label", f"color: {v('field-label-fg')};", f"font-size: {v('fs-small')};", f"font-weight: {v('weight-medium')};")
    rule(".field__input", f"height: {v('field-h')};", f"padding: {v('field-pad-y')} {v('field-pad-x')};",
         f"border: {v('field-border-w')} solid {v('field-border')};", f"border-radius: {v('field-radius')};",
         f"background-color: {v('field-bg')};", f"color: {v('field-fg')};", f"font-size: {v('field-fs')};",
         f"line-height: {v('field-lh')};", f"box-shadow: {v('field-shadow')};", f"-ulvo-placeholder-color: {v('field-placeholder')};",
         "-ulvo-scrollbar-width: 6px;", "-ulvo-scrollbar-visibility: scrolling;")
    rule(".field__input:hover, .field__input.is-hover", f"border-color: {v('field-hover-border')};")
    rule(".field__input:active, .field__input.is-active", f"border-color: {v('field-focus-border')};")
    rule(".field__input:focus, .field__input.is-focus", f"border-color: {v('field-focus-border')};",
         f"outline: {v('focus-ring-w')} solid {v('field-focus-ring')};", "outline-offset: -1px;")
    rule(".field__input:disabled, .field--disabled .field__input", f"background-color: {v('field-disabled-bg')};",
         f"color: {v('field-disabled-fg')};", f"opacity: {v('disabled-opacity')};")
    rule(".field--disabled .field__label", f"color: {v('field-disabled-fg')};")
    rule(".field__input[contenteditable=true]", "cursor: text;", "user-select: text;")
    rule(".field--error .field__input", f"border-color: {v('field-error-border')};")
    rule(".field--error .field__input:focus", f"outline-color: {v('field-error-border')};")
    rule(".field--readonly .field__input", f"background-color: {v('field-readonly-bg')};", f"outline-color: {v('field-selection')};")
    rule(".field__hint", f"color: {v('field-hint-fg')};", f"font-size: {v('fs-caption')};")
    rule(".field__error", f"color: {v('error')};", f"font-size: {v('fs-caption')};")
    rule(".field__counter", f"color: {v('field-hint-fg')};", f"font-size: {v('fs-caption')};", "text-align: right;")
    rule(".field__textarea", f"min-height: {v('textarea-min-h')};", f"padding: {v('textarea-pad-y')} {v('textarea-pad-x')};",
         f"line-height: {v('textarea-lh')};", f"background-color: {v('textarea-bg')};", f"border: 1px solid {v('textarea-border')};",
         f"border-radius: {v('field-radius')};", f"color: {v('field-fg')};", "-ulvo-scrollbar-width: 8px;", "-ulvo-scrollbar-radius: 4px;")
    rule(".field__textarea:hover, .field__textarea.is-hover", f"border-color: {v('field-hover-border')};")
    rule(".field__textarea:focus, .field__textarea.is-focus", f"border-color: {v('field-focus-border')};",
         f"outline: {v('focus-ring-w')} solid {v('field-focus-ring')};", "outline-offset: -1px;")

    # Number fields and steppers.
    rule(".number-field", "display: inline-flex;", "align-items: stretch;", f"height: {v('field-h')};")
    rule(".number-field__input", "flex-grow: 1;", "width: 64px;", f"padding: 0 {v('field-pad-x')};", f"border: 1px solid {v('field-border')};",
         f"border-radius: {v('field-radius')};", f"background-color: {v('field-bg')};", f"color: {v('field-fg')};")
    rule(".number-field__input:hover", f"border-color: {v('field-hover-border')};")
    rule(".number-field__input:focus", f"border-color: {v('field-focus-border')};",
         f"outline: {v('focus-ring-w')} solid {v('field-focus-ring')};", "outline-offset: -1px;")
    rule(".number-field__unit", "display: inline-flex;", "align-items: center;", f"padding: 0 {v('field-gap')};",
         f"color: {v('field-hint-fg')};")
    rule(".number-field--disabled", f"opacity: {v('disabled-opacity')};")
    rule(".stepper", "display: inline-flex;", "flex-direction: column;", f"border: 1px solid {v('stepper-border')};",
         "border-left: none;", f"border-radius: {v('field-radius')};",
         f"background-color: {v('stepper-bg')};", f"color: {v('stepper-fg')};")
    rule(".stepper__button", "flex-grow: 1;", "padding: 0 6px;", "cursor: pointer;", "text-align: center;",
         "background-color: transparent;", f"color: {v('stepper-fg')};", "border: none;", f"font-size: {v('fs-caption')};",
         "line-height: 1;")
    rule(".stepper__button:hover:enabled, .stepper__button.is-hover", f"background-color: {v('stepper-hover-bg')};")
    rule(".stepper__button:active:enabled, .stepper__button.is-active", f"background-color: {v('btn2-active-bg')};")
    rule(".stepper__button:focus-visible, .stepper__button.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};")
    rule(".stepper__button:disabled", f"opacity: {v('disabled-opacity')};", "cursor: default;")
    rule(".stepper__button--up", f"border-radius: {v('radius-sm')};")
    rule(".stepper__button--down", f"border-radius: {v('radius-sm')};")
    rule(".stepper__sep", f"height: {v('divider-w')};", f"background-color: {v('stepper-border')};")
    rule(".stepper__value", "display: inline-flex;", "align-items: center;", f"padding: 0 {v('field-pad-x')};",
         f"font-size: {v('field-fs')};")
    rule(".stepper--disabled", f"opacity: {v('disabled-opacity')};")

    # Selects.
    rule(".select", "display: inline-flex;", "align-items: center;", f"gap: {v('field-gap')};", f"height: {v('field-h')};",
         f"padding: 0 {v('field-pad-x')};",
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
    rule(".select:hover:enabled, .select.is-hover", f"border-color: {v('select-hover-border')};")
    rule(".select:active:enabled, .select.is-active", f"background-color: {v('btn2-active-bg')};")
    rule(".select:focus-visible, .select.is-focus", f"border-color: {v('select-focus-border')};",
         f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", f"outline-offset: {v('focus-ring-offset')};")
    rule(".select:open", f"border-color: {v('select-focus-border')};")
    rule(".select:disabled, .select--disabled", f"opacity: {v('disabled-opacity')};", "cursor: default;")
    rule(".select--invalid", f"border-color: {v('field-error-border')};")
    rule(".select__value", "flex-grow: 1;", "overflow: hidden;", "text-overflow: ellipsis;", "white-space: nowrap;")
    rule(".select__placeholder", f"color: {v('field-placeholder')};")
    rule(".select__icon", "width: 16px;", "height: 16px;", "flex-shrink: 0;")
    rule(".select__chevron", "width: 12px;", "height: 12px;", "margin-left: auto;")
    rule("[data-theme=cupertino] .select, [data-theme=ios] .select", "-ulvo-select-popup-selection: checkmark;")

    # Segmented controls.
    rule(".segmented-group", "display: flex;", "flex-direction: column;", f"gap: {v('seg-group-gap')};", f"padding: {v('seg-group-pad')};")
    rule(".segmented-group__label", f"color: {v('fg-muted')};", f"font-size: {v('fs-small')};")
    rule(".segmented", "display: inline-flex;", "align-items: stretch;", f"gap: {v('seg-gap')};", f"height: {v('seg-h')};",
         f"padding: {v('seg-inset')};", f"border-radius: {v('seg-radius')};", f"border: {v('seg-border-w')} solid {v('seg-border')};",
         f"background-color: {v('seg-bg')};")
    rule(".segmented--block", "display: flex;", "width: 100%;")
    rule(".segmented--block .seg", "flex-grow: 1;")
    rule(".seg", "display: inline-flex;", "align-items: center;", "justify-content: center;", f"gap: {v('seg-label-gap')};",
         f"min-width: {v('seg-min-w')};", f"padding: {v('seg-pad-y')} {v('seg-pad-x')};", f"border-radius: {v('seg-item-radius')};",
         f"font-size: {v('seg-fs')};", f"font-weight: {v('seg-weight')};", f"line-height: {v('seg-lh')};", f"color: {v('seg-fg')};",
         "background-color: transparent;", "border: none;", "cursor: pointer;")
    rule(".seg:hover:not(.seg--selected), .seg.is-hover", f"background-color: {v('seg-hover-bg')};")
    rule(".seg:active:not(.seg--selected), .seg.is-active", f"background-color: {v('seg-active-bg')};")
    rule(".seg--selected", f"background-color: {v('seg-selected-bg')};", f"color: {v('seg-selected-fg')};",
         f"border: {v('seg-border-w')} solid {v('seg-selected-border')};", f"box-shadow: {v('seg-selected-shadow')};")
    rule(".seg:focus-visible, .seg.is-focus", f"outline: {v('focus-ring-w')} solid {v('seg-focus-ring')};")
    rule(".seg:disabled, .seg--disabled", f"opacity: {v('seg-disabled-opacity')};", "cursor: default;")
    rule(".seg__icon", f"width: {v('seg-icon')};", f"height: {v('seg-icon')};")
    rule(".seg__label", "overflow: hidden;", "text-overflow: ellipsis;", "white-space: nowrap;")
    rule(".seg__sep", f"display: {v('seg-display-sep')};", f"width: {v('seg-sep-w')};", f"height: {v('seg-sep-h')};",
         f"background-color: {v('seg-sep')};", "align-self: center;")
    rule(".seg:last-child .seg__sep", "display: none;")

    # Lists and list items.
    rule(".list", "display: flex;", "flex-direction: column;", f"gap: {v('list-gap')};", f"padding: {v('list-pad')};",
         f"border-radius: {v('list-radius')};", f"border: 1px solid {v('list-border')};", f"background-color: {v('list-bg')};",
         "overflow-y: auto;", "-ulvo-scrollbar-width: 8px;", "-ulvo-scrollbar-hit-width: 14px;", "-ulvo-scrollbar-radius: 4px;",
         "-ulvo-scrollbar-visibility: scrolling;", f"-ulvo-scrollbar-thumb-color: {v('fg-muted')};", "-ulvo-scrollbar-track-color: transparent;",
         "-ulvo-scrollbar-inset: 2px;")
    rule(".list--inset", f"margin: 0 {v('page-pad')};")
    rule(".list-item", "display: flex;", "align-items: center;", f"gap: {v('li-gap')};", f"min-height: {v('li-h')};",
         f"padding: {v('li-pad-y')} {v('li-pad-x')};", f"border-radius: {v('li-radius')};", f"font-size: {v('li-fs')};",
         f"line-height: {v('li-lh')};", f"background-color: {v('li-bg')};", f"color: {v('li-fg')};",
         f"border-bottom: 1px solid {v('li-border')};")
    rule(".list-item:last-child", "border-bottom: none;")
    rule(".list-item:hover, .list-item.is-hover", f"background-color: {v('li-hover-bg')};")
    rule(".list-item:active, .list-item.is-active", f"background-color: {v('li-active-bg')};")
    rule(".list-item:focus-visible, .list-item.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", "outline-offset: -2px;")
    rule(".list-item--selected, .list-item--selected:hover", f"background-color: {v('li-selected-bg')};", f"color: {v('li-selected-fg')};")
    rule(".list-item--selected .list-item__detail, .list-item--selected .list-item__subtitle", f"color: {v('li-selected-fg')};")
    rule(".list-item--disabled", f"opacity: {v('disabled-opacity')};", "cursor: default;")
    rule(".list-item__icon", f"width: {v('li-icon')};", f"height: {v('li-icon')};", "flex-shrink: 0;")
    rule(".list-item__title", "flex-grow: 1;", "overflow: hidden;", "text-overflow: ellipsis;", "white-space: nowrap;")
    rule(".list-item__subtitle", f"color: {v('li-muted-fg')};", f"font-size: {v('fs-small')};")
    rule(".list-item__detail", f"color: {v('li-muted-fg')};", "margin-left: auto;")
    rule(".divider", f"height: {v('divider-w')};", f"background-color: {v('divider-color')};", "flex-shrink: 0;")
    rule(".divider--vertical", f"width: {v('divider-w')};", "height: auto;", "align-self: stretch;")
    rule(".list .divider", f"background-color: {v('list-divider')};")

    # Menus and popups.
    rule(".popup-surface", f"padding: {v('popup-pad')};", f"border-radius: {v('popup-radius')};",
         f"border: {v('popup-border-w')} solid {v('popup-border')};", f"background-color: {v('popup-bg')};",
         f"box-shadow: {v('popup-shadow')};", f"max-height: {v('popup-max-h')};", "overflow-y: auto;",
         "-ulvo-scrollbar-width: 6px;", "-ulvo-scrollbar-placement: overlay;")
    rule(".menu", "display: flex;", "flex-direction: column;", f"padding: {v('menu-pad')};", f"border-radius: {v('menu-radius')};",
         f"min-width: {v('menu-min-w')};", f"border: 1px solid {v('menu-border')};", f"background-color: {v('menu-bg')};",
         f"color: {v('menu-fg')};", f"box-shadow: {v('menu-shadow')};")
    rule(".menu-item", "display: flex;", "align-items: center;", "text-align: left;", f"gap: {v('row-gap')};", f"height: {v('menu-item-h')};",
         f"padding: 0 {v('menu-item-pad-x')};", f"border-radius: {v('menu-item-radius')};", "cursor: default;")
    rule(".menu-item:hover:not(:disabled), .menu-item.is-hover", f"background-color: {v('menu-hover-bg')};", f"color: {v('menu-hover-fg')};")
    rule(".menu-item:active:not(:disabled), .menu-item.is-active", f"background-color: {v('btn1-active-bg')};", f"color: {v('btn1-fg')};")
    rule(".menu-item:focus-visible, .menu-item.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", "outline-offset: -2px;")
    rule(".menu-item:disabled", f"opacity: {v('disabled-opacity')};")
    rule(".menu-item--danger", f"color: {v('error')};")
    rule(".menu-item--danger:hover:not(:disabled), .menu-item--danger.is-hover", f"background-color: {v('btn4-bg')};", f"color: {v('btn4-fg')};")
    rule(".menu-item__icon", "width: 16px;", "height: 16px;", "flex-shrink: 0;")
    rule(".menu-item__label", "flex-grow: 1;")
    rule(".menu-item__shortcut", f"color: {v('fg-muted')};", f"font-size: {v('fs-small')};", "margin-left: auto;")
    rule(".menu-item:hover .menu-item__shortcut, .menu-item.is-hover .menu-item__shortcut", f"color: {v('menu-hover-fg')};")
    rule(".menu-item:active .menu-item__shortcut, .menu-item.is-active .menu-item__shortcut", f"color: {v('btn1-fg')};")
    rule(".menu-separator", f"height: {v('divider-w')};", f"margin: 4px {v('menu-item-pad-x')};", f"background-color: {v('divider-color')};")

    # Navigation.
    rule(".nav", "display: flex;", "flex-direction: column;", f"width: {v('nav-w')};", f"padding: {v('nav-pad')};",
         f"gap: {v('nav-gap')};", f"background-color: {v('nav-bg')};", f"color: {v('nav-fg')};", f"border-right: 1px solid {v('nav-border')};")
    rule(".nav__section", "display: flex;", "flex-direction: column;", f"gap: {v('nav-gap')};", f"margin-top: {v('group-gap')};")
    rule(".nav__title", f"padding: 0 {v('nav-item-pad-x')};", f"color: {v('nav-muted-fg')};", f"font-size: {v('fs-caption')};",
         f"font-weight: {v('weight-bold')};")
    rule(".nav-item", "display: flex;", "align-items: center;", f"gap: {v('row-gap')};", f"height: {v('nav-item-h')};",
         f"padding: 0 {v('nav-item-pad-x')};", f"border-radius: {v('nav-item-radius')};", "cursor: pointer;")
    rule(".nav-item:hover, .nav-item.is-hover", f"background-color: {v('nav-hover-bg')};")
    rule(".nav-item:active, .nav-item.is-active", f"background-color: {v('nav-active-bg')};")
    rule(".nav-item:focus-visible, .nav-item.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", "outline-offset: -2px;")
    rule(".nav-item--active", f"background-color: {v('nav-active-bg')};", f"color: {v('nav-active-fg')};", f"font-weight: {v('weight-medium')};")
    rule(".nav-item--disabled", f"opacity: {v('disabled-opacity')};", "cursor: default;")
    rule(".nav-item__count", "margin-left: auto;", f"color: {v('nav-muted-fg')};", f"font-size: {v('fs-small')};")

    # Tabs.
    rule(".tabs", "display: flex;", "flex-direction: row;", f"gap: {v('tabs-gap')};", f"padding: {v('tabs-pad')};",
         f"background-color: {v('tabs-bg')};", f"border-bottom: 1px solid {v('tabs-border')};")
    rule(".tabs--vertical", "flex-direction: column;", "border-bottom: none;", f"border-right: 1px solid {v('tabs-border')};")
    rule(".tab", "display: inline-flex;", "align-items: center;", "justify-content: center;", f"gap: {v('tab-gap')};",
         f"height: {v('tab-h')};", f"min-width: {v('tab-min-w')};", f"padding: {v('tab-pad-y')} {v('tab-pad-x')};",
         f"border-radius: {v('tab-radius')};", f"font-size: {v('tab-fs')};", f"font-weight: {v('tab-weight')};",
         f"line-height: {v('tab-lh')};", f"color: {v('tab-fg')};", f"background-color: {v('tab-bg')};",
         f"border-bottom: {v('tab-indicator-h')} solid transparent;", "cursor: pointer;")
    rule(".tab:hover, .tab.is-hover", f"background-color: {v('tab-hover-bg')};", f"color: {v('fg')};")
    rule(".tab:active, .tab.is-active", f"background-color: {v('nav-active-bg')};")
    rule(".tab--active, .tab--active:hover", f"color: {v('tab-active-fg')};", f"background-color: {v('tab-active-bg')};",
         f"border-bottom: {v('tab-indicator-h')} solid {v('tab-indicator')};")
    rule(".tab:focus-visible, .tab.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", "outline-offset: -2px;")
    rule(".tab--disabled", f"opacity: {v('disabled-opacity')};", "cursor: default;")
    rule(".tab__label", "white-space: nowrap;")
    rule(".tab-panel", f"padding: {v('page-pad')};")
    rule(".tab-panel:focus-visible", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", "outline-offset: -2px;")
    rule(".tab-panel[hidden]", "display: none;")

    # Dialogs.
    rule(".dialog", "display: flex;", "flex-direction: column;", f"gap: {v('dialog-gap')};", f"width: {v('dialog-w')};",
         f"max-width: {v('dialog-max-w')};", f"padding: {v('dialog-pad')};", f"border-radius: {v('dialog-radius')};",
         f"border: {v('dialog-border-w')} solid {v('dialog-border')};", f"background-color: {v('dialog-bg')};",
         f"color: {v('dialog-fg')};", f"box-shadow: {v('dialog-shadow')};", f"font-size: {v('dialog-body-fs')};")
    rule(".dialog__header", "display: flex;", "align-items: center;", f"gap: {v('dialog-header-gap')};")
    rule(".dialog__title", f"font-size: {v('dialog-title-fs')};", f"font-weight: {v('dialog-title-weight')};",
         f"line-height: {v('dialog-title-lh')};", f"color: {v('dialog-title-fg')};", "flex-grow: 1;")
    rule(".dialog__body", "display: flex;", "flex-direction: column;", f"gap: {v('row-gap')};")
    rule(".dialog__close", "margin-left: auto;", f"color: {v('fg-muted')};", "cursor: pointer;")
    rule(".dialog__actions", "display: flex;", "justify-content: flex-end;", f"gap: {v('dialog-actions-gap')};",
         f"padding-top: {v('dialog-actions-pad-top')};")
    rule(".dialog__backdrop", f"background-color: {v('dialog-backdrop')};")

    # Alerts: a tint of the status colour with text in a deep shade of it, edged in that colour.
    rule(".alert", "display: flex;", "align-items: flex-start;", f"gap: {v('alert-gap')};", f"padding: {v('alert-pad')};",
         f"border-radius: {v('alert-radius')};", f"background-color: {v('alert-info-bg')};", f"color: {v('alert-info-fg')};",
         f"border: 1px solid {v('alert-info-fg')};")
    rule(".alert--info", f"background-color: {v('alert-info-bg')};", f"color: {v('alert-info-fg')};", f"border-color: {v('alert-info-fg')};")
    rule(".alert--success", f"background-color: {v('alert-success-bg')};", f"color: {v('alert-success-fg')};",
         f"border-color: {v('alert-success-fg')};")
    rule(".alert--warning", f"background-color: {v('alert-warning-bg')};", f"color: {v('alert-warning-fg')};",
         f"border-color: {v('alert-warning-fg')};")
    rule(".alert--error, .alert--danger", f"background-color: {v('alert-error-bg')};", f"color: {v('alert-error-fg')};",
         f"border-color: {v('error')};")
    rule(".alert__content", "display: flex;", "flex-direction: column;", f"gap: {v('field-gap')};", "flex-grow: 1;", "min-width: 0;")
    rule(".alert__tone, .alert__title", "display: block;", f"font-weight: {v('weight-bold')};")
    rule(".alert__body", "display: block;", "flex-grow: 1;", f"color: {v('fg')};")
    rule(".alert__actions", "display: flex;", "flex-wrap: wrap;", "align-items: center;", f"gap: {v('row-gap')};",
         f"margin-top: {v('field-gap')};")
    rule(".alert__dismiss", "flex-shrink: 0;", "cursor: pointer;", f"border-radius: {v('radius-sm')};")
    rule(".alert__dismiss:hover, .alert__dismiss.is-hover", f"background-color: {v('btn3-hover-bg')};")

    # Badges and chips.
    rule(".badge", "display: inline-flex;", "align-items: center;", f"height: {v('badge-h')};", f"padding: 0 {v('badge-pad-x')};",
         f"border-radius: {v('badge-radius')};", f"font-size: {v('badge-fs')};", f"font-weight: {v('badge-weight')};",
         f"background-color: {v('badge-bg')};", f"color: {v('badge-fg')};")
    rule(".badge--success", f"background-color: {v('badge2-bg')};", f"color: {v('badge2-fg')};")
    rule(".badge--warning", f"background-color: {v('badge3-bg')};", f"color: {v('badge3-fg')};")
    rule(".badge--danger", f"background-color: {v('btn4-bg')};", f"color: {v('btn4-fg')};")
    rule(".badge--neutral", f"background-color: {v('seg-bg')};", f"color: {v('fg')};")
    rule(".chip", "display: inline-flex;", "align-items: center;", f"gap: {v('chip-gap')};", f"height: {v('chip-h')};",
         f"padding: 0 {v('chip-pad-x')};", f"border-radius: {v('chip-radius')};", f"font-size: {v('chip-fs')};",
         f"background-color: {v('chip-bg')};", f"color: {v('chip-fg')};", f"border: 1px solid {v('chip-border')};", "cursor: pointer;")
    rule(".chip:hover, .chip.is-hover", f"background-color: {v('chip-hover-bg')};")
    rule(".chip:active, .chip.is-active", f"background-color: {v('chip-active-bg')};")
    rule(".chip:focus-visible, .chip.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};",
         f"outline-offset: {v('focus-ring-offset')};")
    rule(".chip--selected, .chip--selected:hover", f"background-color: {v('chip-selected-bg')};", f"color: {v('chip-selected-fg')};",
         f"border-color: {v('chip-selected-border')};")
    rule(".chip--disabled", f"opacity: {v('disabled-opacity')};", "cursor: default;")
    rule(".chip__remove", f"color: {v('chip-remove-fg')};", f"border-radius: {v('radius-sm')};", "cursor: pointer;")
    rule(".chip--selected .chip__remove", f"color: {v('chip-selected-fg')};")

    # Sliders and progress.
    rule(".slider", "display: flex;", "align-items: center;", f"gap: {v('slider-gap')};", f"height: {v('slider-h')};",
         f"min-width: {v('slider-min-w')};")
    rule(".slider__input", "flex-grow: 1;", f"height: {v('slider-h')};", f"-ulvo-range-track-color: {v('slider-track')};",
         f"-ulvo-range-fill-color: {v('slider-fill')};", f"-ulvo-range-thumb-color: {v('slider-thumb')};",
         f"-ulvo-range-track-height: {v('slider-track-h')};", f"-ulvo-range-thumb-width: {v('slider-thumb-w')};",
         f"-ulvo-range-thumb-height: {v('slider-thumb-h')};", f"-ulvo-range-thumb-radius: {v('slider-thumb-radius')};",
         f"-ulvo-range-track-inset: {v('slider-inset')};", f"-ulvo-range-track-offset-y: {v('slider-track-offset')};",
         "-ulvo-range-thumb-shadow: 0 1px 3px rgba(0,0,0,0.3);")
    rule(".slider__input:hover, .slider__input.is-hover", f"-ulvo-range-fill-color: {v('btn1-hover-bg')};")
    rule(".slider__input:active, .slider__input.is-active", f"-ulvo-range-fill-color: {v('btn1-active-bg')};")
    rule(".slider__input:focus-visible, .slider__input.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};",
         f"outline-offset: {v('focus-ring-offset')};", f"border-radius: {v('radius-sm')};")
    rule(".slider__input:disabled", f"opacity: {v('disabled-opacity')};")
    rule(".slider__track", f"border-radius: {v('slider-track-radius')};")
    rule(".slider__label", f"color: {v('fg')};")
    rule(".slider__value", f"color: {v('fg-muted')};", f"font-size: {v('fs-small')};", "min-width: 3em;", "text-align: right;")
    rule(".progress", "display: block;", f"height: {v('progress-h')};", f"border-radius: {v('progress-radius')};",
         f"background-color: {v('progress-track')};", "overflow: hidden;")
    rule(".progress__bar", "display: block;", "height: 100%;", f"background-color: {v('progress-fill')};", f"border-radius: {v('progress-radius')};")
    rule(".progress--indeterminate .progress__bar", "width: 30%;", "margin-left: 35%;")
    rule(".progress__label", f"color: {v('progress-label')};", f"font-size: {v('fs-caption')};")

    # Cards and the calendar.
    rule(".card", "display: flex;", "flex-direction: column;", f"gap: {v('card-gap')};", f"padding: {v('card-pad')};",
         f"border-radius: {v('card-radius')};", f"background-color: {v('card-bg')};", f"border: 1px solid {v('card-border')};",
         f"box-shadow: {v('card-shadow')};")
    rule(".card__title", f"font-size: {v('fs-large')};", f"font-weight: {v('weight-bold')};")
    rule(".card__body", f"color: {v('fg')};")
    rule(".card__footer", "display: flex;", "justify-content: flex-end;", f"gap: {v('row-gap')};")
    rule(".calendar", "display: grid;", "grid-template-columns: repeat(7, 1fr);", f"gap: {v('calendar-gap')};",
         f"padding: {v('popup-pad')};", f"border-radius: {v('radius-lg')};",
         f"background-color: {v('calendar-bg')};", f"color: {v('calendar-fg')};", f"font-size: {v('calendar-fs')};")
    rule(".calendar__header", "display: flex;", "align-items: center;", "grid-column: 1 / 8;", f"font-size: {v('calendar-header-fs')};",
         f"font-weight: {v('weight-bold')};")
    rule(".calendar__title", "flex-grow: 1;")
    rule(".calendar__nav", "display: flex;", f"gap: {v('calendar-gap')};")
    rule(".calendar__nav-button", "padding: 0 6px;", f"border-radius: {v('radius-sm')};", f"color: {v('calendar-today')};",
         "cursor: pointer;")
    rule(".calendar__nav-button:hover, .calendar__nav-button.is-hover", f"background-color: {v('li-hover-bg')};")
    rule(".calendar__weekday", "text-align: center;", f"color: {v('fg-muted')};", f"font-size: {v('fs-caption')};")
    rule(".calendar__day", "display: flex;", "align-items: center;", "justify-content: center;", f"height: {v('calendar-cell')};",
         f"border-radius: {v('calendar-radius')};", "cursor: pointer;")
    rule(".calendar__day:hover, .calendar__day.is-hover", f"background-color: {v('li-hover-bg')};")
    rule(".calendar__day:active, .calendar__day.is-active", f"background-color: {v('li-active-bg')};")
    rule(".calendar__day:focus-visible, .calendar__day.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};")
    rule(".calendar__day--today", f"color: {v('calendar-today')};", f"font-weight: {v('weight-bold')};")
    rule(".calendar__day--selected, .calendar__day--selected:hover", f"background-color: {v('calendar-selected-bg')};", f"color: {v('btn1-fg')};")
    rule(".calendar__day--outside", f"color: {v('fg-muted')};")
    rule(".calendar__day--disabled", f"opacity: {v('disabled-opacity')};", "cursor: default;")
    rule(".calendar__wheel", "display: flex;", "flex-direction: column;", "align-items: center;")
    rule(".wheel-group", "display: flex;", "flex-direction: row;", "justify-content: center;", f"gap: {v('row-gap')};")
    rule(".wheel-group__column", "display: flex;", "flex-direction: column;", "align-items: center;")
    rule(".wheel-group__band", f"height: {v('menu-item-h')};", f"border-radius: {v('radius-md')};")
    rule(".time-list", "display: flex;", "flex-direction: column;", "overflow-y: auto;", f"max-height: {v('popup-max-h')};",
         "-ulvo-scrollbar-width: 4px;")
    rule(".time-list__item", f"padding: 2px {v('li-pad-x')};", "text-align: center;", f"border-radius: {v('radius-sm')};", "cursor: pointer;")
    rule(".time-list__item:hover, .time-list__item.is-hover", f"background-color: {v('li-hover-bg')};")
    rule(".time-list__item--selected", f"background-color: {v('calendar-selected-bg')};", f"color: {v('btn1-fg')};")

    # Suggestion fields.
    rule(".suggestion-field", "display: flex;", "flex-direction: column;", "position: relative;")
    rule(".suggestion-field__input", f"padding: 0 {v('field-h')} 0 {v('field-pad-x')};")
    rule(".suggestion-field__clear", "position: absolute;", "right: 4px;", "top: 4px;", f"color: {v('fg-muted')};", "cursor: pointer;")
    rule(".suggestion-list", "display: flex;", "flex-direction: column;", f"padding: {v('popup-pad')};",
         f"border-radius: {v('popup-radius')};", f"background-color: {v('popup-bg')};", f"border: 1px solid {v('popup-border')};",
         f"box-shadow: {v('popup-shadow')};")
    rule(".suggestion-list__empty", f"padding: 4px {v('field-pad-x')};", f"color: {v('fg-muted')};")
    rule(".suggestion-option", f"padding: 4px {v('field-pad-x')};", f"border-radius: {v('menu-item-radius')};", "cursor: pointer;")
    rule(".suggestion-option--highlighted, .suggestion-option:hover, .suggestion-option.is-hover",
         f"background-color: {v('suggestion-highlight-bg')};", f"color: {v('suggestion-highlight-fg')};")
    rule(".suggestion-option:active, .suggestion-option.is-active", f"background-color: {v('btn1-active-bg')};",
         f"color: {v('btn1-fg')};")
    rule(".suggestion-option__match", f"font-weight: {v('weight-bold')};")

    # Header bars, toolbars, status bars, window chrome.
    rule(".headerbar", "display: flex;", "align-items: center;", f"gap: {v('header-gap')};", f"min-height: {v('header-h')};",
         f"padding: {v('header-pad-y')} {v('header-pad-x')};", f"background-color: {v('header-bg')};", f"color: {v('header-fg')};",
         f"border-bottom: {v('header-border-w')} solid {v('header-border')};", f"box-shadow: {v('header-shadow')};",
         f"font-size: {v('header-fs')};")
    rule(".headerbar__title", f"font-size: {v('header-title-fs')};", f"font-weight: {v('header-weight')};", "flex-grow: 1;", "text-align: center;")
    rule(".headerbar__subtitle", f"font-size: {v('fs-small')};", f"color: {v('fg-muted')};", "text-align: center;")
    rule(".toolbar", "display: flex;", "align-items: center;", f"gap: {v('row-gap')};", f"padding: {v('header-pad-y')} {v('header-pad-x')};")
    rule(".toolbar__group", "display: flex;", "align-items: center;", f"gap: {v('seg-gap')};")
    rule(".toolbar__spacer, .status-bar__spacer", "flex-grow: 1;")
    rule(".status-bar", "display: flex;", "align-items: center;", f"gap: {v('row-gap')};", f"padding: 2px {v('header-pad-x')};",
         f"font-size: {v('fs-caption')};", f"color: {v('fg-muted')};", f"border-top: 1px solid {v('divider-color')};")
    rule(".status-bar__item", "white-space: nowrap;")
    COMMENTS[".window-chrome"] = "/* Host-owned desktop window operations; content remains ordinary kit controls. */"
    rule(".window-chrome", "display: flex;", "align-items: center;", f"height: {v('header-h')};", f"padding: 0 {v('header-pad-x')};",
         f"background-color: {v('header-bg')};", f"color: {v('header-fg')};", "user-select: none;")
    rule(".window-chrome__title", "flex-grow: 1;", "text-align: center;", f"font-weight: {v('weight-medium')};")
    rule(".window-chrome__controls", "display: flex;", "align-items: center;", "flex-shrink: 0;")
    rule(".window-chrome__button", "width: 12px;", "height: 12px;", "border-radius: 999px;", f"margin-right: {v('seg-label-gap')};",
         f"background-color: {v('check-border')};", "cursor: default;")
    rule(".window-chrome__button:hover, .window-chrome__button.is-hover", f"background-color: {v('check-hover-border')};")
    rule(".window-chrome__button--close", f"background-color: {v('btn4-bg')};")
    rule(".window-chrome__button--minimize", f"background-color: {v('badge3-bg')};")
    rule(".workspace-frame", "display: flex;", "flex-direction: row;", "height: 100%;", f"background-color: {v('bg')};")
    rule(".workspace-frame__sidebar", "flex-shrink: 0;", f"border-right: 1px solid {v('divider-color')};")
    rule(".workspace-frame__header", f"padding: {v('header-pad-y')} {v('page-pad')};", f"border-bottom: 1px solid {v('divider-color')};")
    rule(".workspace-frame__content", "flex-grow: 1;", "overflow: auto;", f"padding: {v('page-pad')};")
    rule(".command-palette", "display: flex;", "flex-direction: column;", f"width: {v('dialog-w')};",
         f"padding: {v('popup-pad')};", f"border-radius: {v('dialog-radius')};", f"background-color: {v('popup-bg')};",
         f"box-shadow: {v('popup-shadow')};")
    rule(".command-palette__input", f"height: {v('field-h')};", f"padding: 0 {v('field-pad-x')};", f"font-size: {v('fs-large')};",
         "border: none;", "background-color: transparent;", f"color: {v('fg')};")
    rule(".command-palette__item", f"padding: 4px {v('field-pad-x')};", f"border-radius: {v('menu-item-radius')};")
    rule(".command-palette__item:hover, .command-palette__item.is-hover", f"background-color: {v('suggestion-highlight-bg')};",
         f"color: {v('suggestion-highlight-fg')};")

    # Trees and accordions.
    rule(".tree-shell", "display: flex;", "flex-direction: column;", "overflow: auto;", f"padding: {v('list-pad')};")
    rule(".tree", "display: flex;", "flex-direction: column;")
    rule(".tree__row", "display: flex;", "align-items: center;", f"gap: {v('li-gap')};", f"height: {v('li-h')};",
         f"padding: 0 {v('li-pad-x')};", f"border-radius: {v('li-radius')};", "cursor: default;")
    rule(".tree__row:hover, .tree__row.is-hover", f"background-color: {v('li-hover-bg')};")
    rule(".tree__row:active, .tree__row.is-active", f"background-color: {v('li-active-bg')};")
    rule(".tree__row:focus-visible, .tree__row.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};", "outline-offset: -2px;")
    rule(".tree__row--selected, .tree__row--selected:hover", f"background-color: {v('li-selected-bg')};", f"color: {v('li-selected-fg')};")
    rule(".tree__toggle::before", "content: '';", "display: inline-block;", "width: 6px;", "height: 6px;",
         f"border-right: 2px solid {v('fg-muted')};", f"border-bottom: 2px solid {v('fg-muted')};")
    rule(".tree__toggle--open::before", f"border-right: 2px solid {v('fg')};", f"border-bottom: 2px solid {v('fg')};")
    rule(".tree__label", "flex-grow: 1;", "overflow: hidden;", "text-overflow: ellipsis;", "white-space: nowrap;")
    rule(".tree__icon", f"width: {v('li-icon')};", f"height: {v('li-icon')};", "flex-shrink: 0;")
    rule(".tree__children", f"padding-left: {v('li-icon')};")
    rule(".tree__children[hidden]", "display: none;")
    rule(".tree-feedback", f"padding: {v('li-pad-y')} {v('li-pad-x')};", f"color: {v('fg-muted')};", f"font-size: {v('fs-small')};")
    rule(".tree-feedback::after", "content: '';", "display: block;", f"height: {v('divider-w')};", f"background-color: {v('divider-color')};")
    COMMENTS[".accordion"] = "/* Coordinated disclosures retain body nodes while collapsed. */"
    rule(".accordion", "display: flex;", "flex-direction: column;", f"border: 1px solid {v('list-border')};", f"border-radius: {v('list-radius')};",
         f"background-color: {v('list-bg')};")
    rule(".accordion__item", f"border-bottom: 1px solid {v('list-divider')};")
    rule(".accordion__item:last-child", "border-bottom: none;")
    rule(".accordion__header", "display: flex;", "align-items: center;", f"gap: {v('li-gap')};", f"padding: {v('li-pad-y')} {v('li-pad-x')};",
         f"font-weight: {v('weight-medium')};", "cursor: pointer;")
    rule(".accordion__header:hover, .accordion__header.is-hover", f"background-color: {v('li-hover-bg')};")
    rule(".accordion__header:active, .accordion__header.is-active", f"background-color: {v('li-active-bg')};")
    rule(".accordion__header:focus-visible, .accordion__header.is-focus", f"outline: {v('focus-ring-w')} solid {v('focus-ring')};",
         "outline-offset: -2px;")
    rule(".accordion__chevron", "margin-left: auto;", "width: 12px;", "height: 12px;")
    rule(".accordion__header--open .accordion__chevron", "margin-top: 2px;")
    rule(".accordion__body", f"padding: {v('li-pad-y')} {v('li-pad-x')};")
    rule(".accordion__body[hidden]", "display: none;")

    # Theme-specific overrides.
    rule("[data-theme=ios] .stepper", f"border-radius: {v('radius-md')};", "flex-direction: row;", f"border: 1px solid {v('stepper-border')};")
    rule("[data-theme=ios] .stepper__button", "padding: 0 12px;")
    rule("[data-theme=ios] .stepper__button--up", f"border-radius: {v('radius-md')};")
    rule("[data-theme=ios] .stepper__button--down", f"border-radius: {v('radius-md')};")
    rule("[data-theme=ios] .stepper__sep", f"width: {v('divider-w')};", "height: auto;")
    rule("[data-theme=ios] .number-field", f"gap: {v('row-gap')};")
    rule("[data-theme=ios] .number-field__input", f"border-radius: {v('radius-md')};")
    rule("[data-theme=ios] .select", f"background-color: {v('seg-bg')};")
    rule("[data-theme=ios] .select:focus-visible", f"border-color: {v('select-focus-border')};")
    rule("[data-theme=ios] .calendar__day--selected", f"border-radius: {v('radius-lg')};")
    rule("[data-theme=ios] .calendar__wheel", f"font-size: {v('fs-large')};")
    rule("[data-theme=ios] .wheel-group", f"background-color: {v('wheel-band-bg')};", f"border-radius: {v('radius-md')};")
    rule("[data-theme=ios] .wheel-group__band", f"background-color: {v('wheel-band-bg')};")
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
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    out = Path(args[0] if args else "kit.css")
    components()
    IOS_RULES.extend(r for r in RULES if r[0].startswith("[data-theme=ios] "))
    RULES[:] = [r for r in RULES if not r[0].startswith("[data-theme=ios] ")]
    parts = []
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
    if check:
        if out.read_text() != text:
            sys.exit(f"{out} differs from what {Path(__file__).name} writes: run it again and commit the sheet")
        return
    out.write_text(text)
    print(out, len(text.encode()), "bytes,", text.count("\n"), "lines,", len(declared), "custom properties")


if __name__ == "__main__":
    main()
