"""What the AT-SPI clients of the tests share: finding a window by name, reading its tree, doing
actions and hearing events, all through pyatspi (the desktop's own client library)."""
import sys
import time

import pyatspi
from gi.repository import GLib

_events = []


def _heard(event):
    try:
        source = event.source
        _events.append((event.type, event.detail1, source.getRoleName(), source.name))
    except Exception:  # the object may be gone already
        _events.append((event.type, event.detail1, "", ""))


def listen():
    for kind in ("object:state-changed", "object:children-changed", "object:property-change:accessible-name",
                 "object:text-changed", "focus:"):
        pyatspi.Registry.registerEventListener(_heard, kind)


def events():
    return list(_events)


def pump(seconds, until=None):
    """Runs the client's main loop for up to `seconds`, or until `until()` holds."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        if until is not None:
            try:
                if until():
                    return True
            except Exception:
                pass
        time.sleep(0.02)
    return until is None


def fail(text):
    print("client: " + text, file=sys.stderr)
    sys.exit(1)


def frames():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for i in range(app.childCount):
            yield app.getChildAtIndex(i)


def window(name, seconds=30):
    """The frame named `name`, once an application shows it."""
    found = []

    def look():
        for frame in frames():
            if frame is not None and frame.name == name:
                found.append(frame)
                return True
        return False

    if not pump(seconds, look):
        fail("no window named %r; there are %r" % (name, [f.name for f in frames() if f is not None]))
    return found[0]


def states(acc):
    return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())


def attributes(acc):
    out = {}
    for item in acc.getAttributes():
        key, _, value = item.partition(":")
        out[key] = value
    return out


def walk(acc, depth=0):
    yield acc, depth
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def line(acc):
    text = "%s '%s'" % (acc.getRoleName(), acc.name)
    level = attributes(acc).get("level")
    if level:
        text += " level=" + level
    shown = [s for s in states(acc) if s not in ("enabled", "sensitive", "showing", "visible")]
    if shown:
        text += " " + " ".join(shown)
    return text


def dump(acc):
    return "\n".join("  " * depth + line(a) for a, depth in walk(acc)) + "\n"


def find(acc, role, name=None):
    for a, _ in walk(acc):
        if a.getRoleName() == role and (name is None or a.name == name):
            return a
    return None


def act(acc, action):
    """Does the named action of `acc` through the Action interface."""
    actions = acc.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            if not actions.doAction(i):
                fail("%s refused %s" % (line(acc), action))
            return
    fail("%s has no action %s" % (line(acc), action))
