#!/usr/bin/env python3
"""Writes the kit gallery (ulvo-kit/tests/data/gallery.xml): every kit component, the interactive
ones at rest, hovered, pressed, focused and disabled (the kit's is-hover, is-active and is-focus
classes stand in for the pointer and the keyboard), then the static ones.

    python3 ulvo-kit/tools/make_gallery.py ulvo-kit/tests/data/gallery.xml

The page's root carries data-theme="cupertino" data-scheme="light"; the kit's tests restyle it
with every theme and scheme, and ulvo-shot draws it (tools/shoot_gallery.sh)."""
import sys
from pathlib import Path

STATES = ["rest", "hover", "pressed", "focus", "disabled"]
STATE_CLASS = {"rest": "", "hover": " is-hover", "pressed": " is-active", "focus": " is-focus", "disabled": ""}


def tick_box():
    return ("<span class='check__box'><img class='check__tick check__tick--light' src='kit-tick-light' alt=''/>"
            "<img class='check__tick check__tick--dark' src='kit-tick-dark' alt=''/></span>")


def check(state, on):
    s = STATE_CLASS[state] + (" check--disabled" if state == "disabled" else "")
    dis = " disabled=''" if state == "disabled" else ""
    checked = " checked=''" if on else ""
    return (f"<label class='check {'check--on' if on else 'check--off'}{s}'><span class='check__row'>"
            f"<span class='check__control'>{tick_box()}<input class='check__input' type='checkbox'{checked}{dis}/></span>"
            f"<span class='check__label'>{'On' if on else 'Off'}</span></span></label>")


def button(kind, label):
    def make(state):
        dis = " disabled=''" if state == "disabled" else ""
        return f"<button type='button' class='btn btn--{kind} btn--regular{STATE_CLASS[state]}'{dis}><span class='btn__label'>{label}</span></button>"
    return make


def dis(state):
    return " disabled=''" if state == "disabled" else ""


def disabled_mod(block, state):
    return f" {block}--disabled" if state == "disabled" else ""


ROWS = [
    ("Button", button("secondary", "Cancel")),
    ("Primary", button("primary", "Install")),
    ("Plain", button("plain", "Details")),
    ("Danger", button("danger", "Remove")),
    ("Pending", lambda s: "<button type='button' class='btn btn--primary btn--regular btn--pending' disabled='' aria-busy='true'>"
                          "<span class='btn__label'>Working\u2026</span></button>" if s == "rest" else
                          "<button type='button' class='btn btn--secondary btn--regular btn--pending' disabled='' aria-busy='true'>"
                          "<span class='btn__label'>Checking\u2026</span></button>" if s == "hover" else ""),
    ("Checkbox", lambda s: check(s, False)),
    ("Checked", lambda s: check(s, True)),
    ("Radio", lambda s: f"<span class='radio{STATE_CLASS[s]}{disabled_mod('radio', s)}'><span class='radio__circle'>"
                        f"<span class='radio__dot'/></span><span class='radio__label'>Off</span></span>"),
    ("Radio on", lambda s: f"<span class='radio radio--on{STATE_CLASS[s]}{disabled_mod('radio', s)}'><span class='radio__circle'>"
                           f"<span class='radio__dot'/></span><span class='radio__label'>On</span></span>"),
    ("Switch", lambda s: f"<span class='switch{STATE_CLASS[s]}{disabled_mod('switch', s)}'><span class='switch__track'>"
                         f"<span class='switch__thumb'/></span><span class='switch__label'>Off</span></span>"),
    ("Switch on", lambda s: f"<span class='switch switch--on{STATE_CLASS[s]}{disabled_mod('switch', s)}'><span class='switch__track'>"
                            f"<span class='switch__thumb'/></span><span class='switch__label'>On</span></span>"),
    ("Text field", lambda s: f"<input type='text' class='field__input{STATE_CLASS[s]}' value='Ada'"
                             f"{dis(s)}/>"),
    ("Select", lambda s: f"<select class='select{STATE_CLASS[s]}'{dis(s)}>"
                         f"<option>Automatic</option><option>Manual</option></select>"),
    ("Number", lambda s: f"<span class='number-field{disabled_mod('number-field', s)}'><input type='text' "
                         f"class='number-field__input' value='3'{dis(s)}/><span class='stepper'><button type='button' "
                         f"class='stepper__button stepper__button--up{STATE_CLASS[s]}'{dis(s)}>+</button><span class='stepper__sep'/>"
                         f"<button type='button' class='stepper__button stepper__button--down'{dis(s)}>-</button></span></span>"),
    ("Segmented", lambda s: f"<span class='segmented'><span class='seg seg--selected'>Day<span class='seg__sep'/></span>"
                            f"<span class='seg{STATE_CLASS[s]}{disabled_mod('seg', s)}'>Week<span class='seg__sep'/></span></span>"),
    ("Chip", lambda s: f"<span class='chip{STATE_CLASS[s]}{disabled_mod('chip', s)}'>Fonts</span>"
                       f" <span class='chip chip--selected'>Icons</span>"),
    ("Tab", lambda s: f"<span class='tabs'><span class='tab tab--active'>One</span>"
                      f"<span class='tab{STATE_CLASS[s]}{disabled_mod('tab', s)}'>Two</span></span>"),
    ("List item", lambda s: f"<div class='list'><div class='list-item{STATE_CLASS[s]}{disabled_mod('list-item', s)}'>"
                            f"<span class='list-item__title'>Item</span><span class='list-item__detail'>2</span></div>"
                            f"<div class='list-item list-item--selected'>Chosen</div></div>"),
    ("Menu item", lambda s: f"<div class='menu'><button type='button' class='menu-item{STATE_CLASS[s]}'"
                            f"{dis(s)}><span class='menu-item__label'>Open</span>"
                            f"<span class='menu-item__shortcut'>Ctrl+O</span></button></div>"),
    ("Nav item", lambda s: f"<div class='nav'><span class='nav-item{STATE_CLASS[s]}{disabled_mod('nav-item', s)}'>Library"
                           f"<span class='nav-item__count'>4</span></span><span class='nav-item nav-item--active'>Updates</span></div>"),
    ("Tree row", lambda s: f"<div class='tree'><div class='tree__row{STATE_CLASS[s]}'><span class='tree__toggle'/>"
                           f"<span class='tree__label'>src</span></div><div class='tree__row tree__row--selected'>"
                           f"<span class='tree__label'>main.cpp</span></div></div>"),
    ("Accordion", lambda s: f"<div class='accordion'><div class='accordion__item'><div class='accordion__header{STATE_CLASS[s]}'>"
                            f"Details</div><div class='accordion__body' hidden=''>Body</div></div></div>"),
    ("Day", lambda s: f"<span class='kit-row'><span class='calendar__day{STATE_CLASS[s]}{' calendar__day--disabled' if s == 'disabled' else ''}'>14</span>"
                      f"<span class='calendar__day calendar__day--today'>15</span>"
                      f"<span class='calendar__day calendar__day--selected'>16</span></span>"),
    ("Slider", lambda s: f"<span class='slider'><input type='range' class='slider__input{STATE_CLASS[s]}' value='40'"
                         f"{dis(s)}/></span>"),
    ("Suggestion", lambda s: f"<div class='suggestion-list'><div class='suggestion-option{STATE_CLASS[s]}'>"
                             f"<span class='suggestion-option__match'>de</span>mo</div></div>"),
]


def static_part():
    return """
  <div class='kit-stack'>
    <span class='kit-title'>Notices and badges</span>
    <div class='alert alert--info'><div class='alert__content'><strong class='alert__tone'>Note</strong><div class='alert__body'>An update is ready.</div></div></div>
    <div class='alert alert--success'><div class='alert__content'><strong class='alert__tone'>Success</strong><div class='alert__body'>Demo is ready: run `demo`</div></div></div>
    <div class='alert alert--warning'><div class='alert__content'><strong class='alert__tone'>Warning</strong><div class='alert__body'>The disk is almost full.</div></div></div>
    <div class='alert alert--danger'><div class='alert__content'><strong class='alert__tone'>Error</strong><div class='alert__body'>The download failed.</div></div></div>
    <div class='kit-row'><span class='badge'>3</span><span class='badge badge--success'>New</span><span class='badge badge--warning'>Beta</span><span class='badge badge--danger'>2</span><span class='badge badge--neutral'>v1.0</span>
      <div class='progress' style='width: 200px'><div class='progress__bar' style='width: 60%'/></div><span class='progress__label'>60%</span></div>
    <div class='kit-row'>
      <div class='field field--error'><span class='field__label'>Name</span><input type='text' class='field__input' value=''/><span class='field__error'>A name is needed.</span></div>
      <div class='field'><span class='field__label'>Notes</span><textarea class='field__textarea'>Two lines</textarea><span class='field__hint'>Optional.</span></div>
      <div class='card'><span class='card__title'>Card</span><span class='card__body'>Text on a card.</span><span class='kit-caption'>A caption.</span></div>
    </div>
    <div class='headerbar'><span class='headerbar__title'>Header bar</span></div>
    <div class='toolbar'><button type='button' class='btn btn--plain btn--small'>Back</button><span class='toolbar__spacer'/><span class='kit-muted'>Toolbar</span></div>
    <div class='status-bar'><span class='status-bar__item'>Status bar</span><span class='status-bar__spacer'/><span class='status-bar__item'>Ready</span></div>
  </div>"""


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "gallery.xml")
    lines = ["<div class='kit-page gallery' data-theme='cupertino' data-scheme='light'>",
             "  <style>.gallery__row { display: flex; flex-direction: row; align-items: center; gap: 12px; }"
             " .gallery__name { width: 88px; flex-shrink: 0; }"
             " .gallery__cell { width: 176px; flex-shrink: 0; display: flex; align-items: center; }</style>",
             "  <div class='gallery__row kit-caption'><span class='gallery__name'/>" +
             "".join(f"<span class='gallery__cell'>{s}</span>" for s in STATES) + "</div>"]
    for name, make in ROWS:
        cells = "".join(f"<span class='gallery__cell'>{make(s)}</span>" for s in STATES)
        lines.append(f"  <div class='gallery__row'><span class='gallery__name kit-muted'>{name}</span>{cells}</div>")
    lines.append(static_part())
    lines.append("</div>")
    out.write_text("\n".join(lines) + "\n")
    print(out)


if __name__ == "__main__":
    main()
