"""Installs through the installer's window the way a screen reader's user does, by AT-SPI only:
finds the window by its name, reads its tree in each phase, unticks the PATH box, presses
Install, then Close, and hears the focus, state and children events on the way.
    atspi_install.py DUMPS   (each phase's tree is written to DUMPS/<phase>.txt)"""
import os
import sys

import atspi_client as at

dumps = sys.argv[1]
os.makedirs(dumps, exist_ok=True)


def phase(name, frame):
    text = at.dump(frame)
    with open(os.path.join(dumps, name + ".txt"), "w") as out:
        out.write(text)
    return text


def need(condition, text, frame):
    if not condition:
        at.fail(text + "\n" + at.dump(frame))


at.listen()
frame = at.window("Install brae")
at.pump(30, lambda: at.find(frame, "push button", "Install") is not None)
offer = phase("offer", frame)
heading = at.find(frame, "heading")
need(heading is not None and at.attributes(heading).get("level") == "1", "no heading of level 1", frame)
box = at.find(frame, "check box")
need(box is not None and "PATH" in box.name and "checked" in at.states(box), "no ticked PATH box", frame)
need(at.find(frame, "push button", "Cancel") is not None, "no Cancel button", frame)
for role in ("image", "label"):
    for a, _ in at.walk(frame):
        need(not (a.getRoleName() == role and a.name == ""), "an empty %s" % role, frame)

at.act(box, "toggle")
need(at.pump(10, lambda: "checked" not in at.states(box)), "the PATH box stays ticked", frame)
need(at.pump(5, lambda: any(e[0].startswith("object:state-changed:checked") and e[1] == 0 for e in at.events())),
     "no checked event", frame)
need(at.pump(5, lambda: any(e[0].startswith("focus") or e[0] == "object:state-changed:focused" for e in at.events())),
     "no focus event", frame)

at.act(at.find(frame, "push button", "Install"), "press")
need(at.pump(60, lambda: at.find(frame, "push button", "Close") is not None), "the install never ended", frame)
done = phase("done", frame)
need(any(e[0].startswith("object:children-changed") for e in at.events()), "no children event", frame)
steps = at.find(frame, "list")
need(steps is not None and steps.childCount > 0 and
     all(steps.getChildAtIndex(i).getRoleName() == "list item" for i in range(steps.childCount)),
     "the steps are no list of items", frame)
need(at.find(frame, "status bar") is not None, "no success notice", frame)
with open(os.path.join(dumps, "events.txt"), "w") as out:
    out.write("\n".join("%s %s %s '%s'" % e for e in at.events()) + "\n")
at.act(at.find(frame, "push button", "Close"), "press")
