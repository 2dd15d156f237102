"""Reads a page of every kit control (kit-controls.xml, shown by ulvo-view) through AT-SPI and
checks what each control is to a screen reader: its role, its name, the states it must and must
not have, its text or value; then ticks and unticks through the Action interface."""
import atspi_client as at

# role, name, states it has, states it must not have
CONTROLS = [
    ("heading", "Kit controls", {"enabled"}, {"focusable"}),
    ("push button", "Save", {"enabled", "sensitive", "focusable"}, {"busy"}),
    ("push button", "Saving", {"busy"}, {"enabled", "sensitive", "focusable"}),
    ("check box", "Ticked", {"checkable", "checked", "focusable"}, {"indeterminate"}),
    ("check box", "Some", {"checkable", "indeterminate", "focusable"}, {"checked"}),
    ("radio button", "Small", {"checkable", "checked", "focusable"}, set()),
    ("radio button", "Large", {"checkable", "focusable"}, {"checked"}),
    ("toggle button", "Wi-Fi", {"checkable", "checked", "focusable"}, set()),
    ("entry", "User", {"editable", "focusable", "required", "single line"}, {"multi line"}),
    ("password text", "Password", {"editable", "focusable", "single line"}, set()),
    ("entry", "Code", {"read only", "focusable"}, {"editable"}),
    ("entry", "Notes", {"editable", "multi line"}, {"single line"}),
    ("combo box", "Colour", {"focusable", "has popup"}, set()),
    ("list box", "Fruits", {"focusable", "multiselectable"}, set()),
    ("slider", "Volume", {"focusable"}, set()),
    ("progress bar", "Loading", set(), {"focusable"}),
    ("page tab list", "", set(), set()),
    ("page tab", "General", {"selectable", "selected", "focusable"}, set()),
    ("page tab", "More", {"selectable", "focusable"}, {"selected"}),
    ("panel", "General panel", set(), set()),
    ("menu", "", set(), set()),
    ("menu item", "Open", {"focusable"}, set()),
    ("check menu item", "Wrap", {"checkable", "checked"}, set()),
    ("radio menu item", "Left", {"checkable"}, {"checked"}),
    ("tree", "", set(), set()),
    ("tree item", "Folder", {"expandable", "collapsed"}, {"expanded"}),
    ("list", "", set(), set()),
    ("list item", "First", set(), set()),
    ("separator", "", set(), set()),
    ("link", "Top", {"focusable"}, set()),
    ("push button", "More details", {"focusable"}, set()),
    ("alert", "", set(), set()),
    ("status bar", "", set(), set()),
]

frame = at.window("Kit controls")
at.listen()
at.pump(10, lambda: at.find(frame, "status bar") is not None)
problems = []
for role, name, has, lacks in CONTROLS:
    found = at.find(frame, role, name)
    if found is None:
        problems.append("no %s %r" % (role, name))
        continue
    states = set(at.states(found))
    if not has <= states or states & lacks:
        problems.append("%s %r: %s" % (role, name, sorted(states)))
if problems:
    at.fail("\n".join(problems) + "\n" + at.dump(frame))

heading = at.find(frame, "heading", "Kit controls")
if at.attributes(at.find(frame, "heading", "Third level")).get("level") != "3":
    at.fail("the h3 has no level 3")
if at.find(frame, "entry", "User").queryText().getText(0, -1) != "ann":
    at.fail("the field's text is not its value")
if at.find(frame, "password text", "Password").queryText().getText(0, -1) != "":
    at.fail("a password field shows its text")
if at.find(frame, "slider", "Volume").queryValue().currentValue != 3:
    at.fail("the slider's value is not 3")
if at.find(frame, "alert").getChildAtIndex(0).name != "Broken" or \
        at.attributes(at.find(frame, "alert")).get("live") != "assertive":
    at.fail("the alert is not an assertive live region saying Broken")
extents = at.find(frame, "push button", "Save").queryComponent().getExtents(0)
window = frame.queryComponent().getExtents(0)
if not (extents.width > 0 and extents.height > 0 and window.x <= extents.x and extents.x + extents.width <= window.x + window.width):
    at.fail("the button's extents %r lie outside the window's %r" % (extents, window))

# Unticked and ticked again by the Action interface; each change is heard.
box = at.find(frame, "check box", "Ticked")
at.act(box, "toggle")
if not at.pump(10, lambda: "checked" not in at.states(box)):
    at.fail("the checkbox stays ticked")
at.act(box, "toggle")
if not at.pump(10, lambda: "checked" in at.states(box)):
    at.fail("the checkbox stays unticked")
# A state read can answer before the change's event is delivered: wait for both events.
def checked_events():
    return [e for e in at.events() if e[0] == "object:state-changed:checked"]
at.pump(10, lambda: len(checked_events()) >= 2)
heard = checked_events()
if [e[1] for e in heard] != [0, 1]:
    at.fail("checked events heard: %r" % heard)
