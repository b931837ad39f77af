# The peer of the accessibility benchmark: the clickable-element list of one application, walked with
# python3-pyatspi doing the same work as glimmerbay-a11y's walk (see AccessibilityBenchmark.cpp).
#
#   pyatspi_peer.py PID DISPLAY_X DISPLAY_Y DISPLAY_W DISPLAY_H SHOT_W SHOT_H
#
# The first line on standard input is the role table (JSON): per AT-SPI role, what the project's
# vocabulary says of it without context. Then each line "walk" asks for one walk, answered by one JSON
# line {"ms", "visited", "elements", "asked"}. A role read in its context, an action name and an
# element's kind words are asked of the benchmark once per distinct context ({"role": ...},
# {"action": ...} or {"kind": ...} on standard output, answered on standard input) and remembered: the
# benchmark answers with the project's own functions, so their rules are never written twice.
import json
import sys
import time
import unicodedata

import pyatspi
from gi.repository import Atspi

VISIT_BUDGET = 2500
MAXIMUM_DEPTH = 30
MAXIMUM_LISTED = 150
DUPLICATE_DISTANCE = 12
MAXIMUM_NAME_LENGTH = 40
TEXT_READ_LIMIT = 1024
POPUP_WINDOW_LIMIT = 16
POPUP_CHILD_LIMIT = 64
MENU_BAR_ITEM_CHILDREN = 4
FIRST_CHILD_TEXT_CHILDREN = 6

LISTED = {"AXButton", "AXMenuItem", "AXMenuBarItem", "AXMenuButton", "AXPopUpButton", "AXCheckBox",
          "AXRadioButton", "AXLink", "AXDisclosureTriangle", "AXComboBox", "AXTextField", "AXTextArea",
          "AXSearchField", "AXSlider", "AXRow", "AXCell", "AXTab", "AXSegment", "AXColorWell"}
PRESSABLE = {"AXGroup", "AXImage", "AXStaticText"}
TEXT_ENTRY = {"AXTextField", "AXSearchField", "AXComboBox", "AXTextArea"}

pid = int(sys.argv[1])
dx, dy, dw, dh = (float(v) for v in sys.argv[2:6])
sw, sh = float(sys.argv[6]), float(sys.argv[7])
roles = json.loads(sys.stdin.readline())

app = next(a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid)
# LibreOffice reports its own widgets as if its native menu bar were not above them: as the helper
# does, a child as large as its holder but placed elsewhere is moved onto it, with all below it.
with open("/proc/%d/comm" % pid) as comm:
    REANCHORS = comm.read().strip() == "soffice.bin"
PLACE_TOLERANCE = 1.5

known_roles = {}
known_actions = {}
known_kinds = {}
asked = 0


def ask(question):
    global asked
    asked += 1
    print(json.dumps(question), flush=True)
    return json.loads(sys.stdin.readline())["answer"]


def role_name(node):
    try:
        return Atspi.role_get_name(node.get_role())
    except Exception:
        return ""


def first_children(accessible, limit):
    try:
        count = min(accessible.childCount, limit)
        return [c for c in (accessible.getChildAtIndex(i) for i in range(count)) if c is not None]
    except Exception:
        return []


def entry(name):
    return roles.get(name, {})


class Node:
    """One element as the helper holds it: each fact read at most once per walk."""

    __slots__ = ("accessible", "_role", "_states", "_children", "_ax", "_actions", "_name", "_description",
                 "_frame", "shift")

    def __init__(self, accessible):
        self.accessible = accessible
        self._role = None
        self._states = None
        self._children = None
        self._ax = None
        self._actions = None
        self._name = None
        self._description = None
        self._frame = False
        self.shift = (0.0, 0.0)

    def role(self):
        if self._role is None:
            self._role = role_name(self.accessible)
        return self._role

    def states(self):
        if self._states is None:
            try:
                self._states = frozenset(s.value_nick for s in self.accessible.get_state_set().get_states())
            except Exception:
                self._states = frozenset()
        return self._states

    def showing(self):
        return "showing" in self.states()

    # Nothing below an element that is not on screen (hidden pages, closed popovers and menus).
    def children(self, count=None):
        if not self.showing():
            return []
        if self._children is None:
            # The count once, then each child: iterating the accessible would ask the count again
            # for every child.
            self._children = [Node(c) for c in first_children(self.accessible, sys.maxsize)]
        return self._children if count is None else self._children[:count]

    def raw_actions(self):
        if self._actions is None:
            try:
                action = self.accessible.queryAction()
                self._actions = tuple(n for n in (action.getName(i) for i in range(action.nActions)) if n)
            except Exception:
                self._actions = ()
        return self._actions

    def name(self):
        if self._name is None:
            try:
                self._name = self.accessible.name or ""
            except Exception:
                self._name = ""
        return self._name

    def description(self):
        if self._description is None:
            try:
                self._description = self.accessible.description or ""
            except Exception:
                self._description = ""
        return self._description

    # As the helper reads it: only what is showing has a frame (hidden elements report absurd extents).
    def frame(self):
        if self._frame is False:
            self._frame = None
            if self.showing():
                try:
                    e = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    if e.x != -2147483648 and e.y != -2147483648 and e.width >= 0 and e.height >= 0:
                        self._frame = (float(e.x) + self.shift[0], float(e.y) + self.shift[1], float(e.width),
                                       float(e.height))
                except Exception:
                    pass
        return self._frame


class Walk:
    def __init__(self):
        self.visited = 0
        self.found = []
        self.windows_above = []
        self.popup_owners = None

    def budget_exhausted(self):
        return self.visited > VISIT_BUDGET - 1

    # Elements a popover opens from: GTK 3 relates each popover (a child of its window) to its owner.
    def opens_popover(self, node):
        if self.popup_owners is None:
            self.popup_owners = set()
            for window in first_children(app, POPUP_WINDOW_LIMIT):
                for child in first_children(window, POPUP_CHILD_LIMIT):
                    try:
                        relations = child.getRelationSet()
                    except Exception:
                        continue
                    for relation in relations:
                        if relation.getRelationType() != pyatspi.RELATION_POPUP_FOR:
                            continue
                        for t in range(relation.getNTargets()):
                            target = relation.getTarget(t)
                            if target is not None:
                                self.popup_owners.add(target.path)
        return node.accessible.path in self.popup_owners

    def opens_popup(self, node):
        first = node.children(1)
        if first and entry(first[0].role()).get("menuItem"):
            return True
        return self.opens_popover(node)

    # The reader reads every role with its states, and with the parent's role, the actions or the
    # popup where the vocabulary says the role depends on them.
    def ax_role(self, node, parent):
        if node._ax is not None:
            return node._ax
        name = node.role()
        if not name:
            node._ax = ""
            return ""
        facts = entry(name)
        key = (name, node.states(),
               (parent.role() if parent is not None else "") if facts.get("dependsOnParent") else None,
               node.raw_actions() if facts.get("dependsOnActions") else None,
               self.opens_popup(node) if facts.get("dependsOnPopup") else None)
        if key not in known_roles:
            context = {"role": name, "states": sorted(key[1])}
            if key[2] is not None:
                context["parentRole"] = key[2]
            if key[3] is not None:
                context["actions"] = list(key[3])
            if key[4] is not None:
                context["opensPopup"] = key[4]
            known_roles[key] = ask({"role": context})
        node._ax = known_roles[key]
        return node._ax

    def text_content(self, node):
        try:
            text = node.accessible.queryText()
            n = text.characterCount
            return text.getText(0, min(n, TEXT_READ_LIMIT)) if n > 0 else None
        except Exception:
            return None

    def value(self, node):
        facts = entry(node.role())
        if facts.get("checkable") or facts.get("secure") or not facts.get("textValue"):
            return None
        content = self.text_content(node)
        if content:
            return content
        if facts.get("plain") == "AXStaticText":
            return node.name() or None
        return None

    def placeholder(self, node):
        try:
            return node.accessible.get_attributes().get("placeholder-text") or None
        except Exception:
            return None

    def first_child_text(self, node, levels):
        if levels <= 0:
            return None
        for child in node.children(FIRST_CHILD_TEXT_CHILDREN):
            if self.ax_role(child, node) == "AXStaticText":
                v = self.value(child)
                if v:
                    return v
            if child.name():
                return child.name()
            found = self.first_child_text(child, levels - 1)
            if found:
                return found
        return None

    def element_name(self, node, role):
        text = node.name() or node.description()
        if not text:
            if role in TEXT_ENTRY:
                text = self.placeholder(node) or self.value(node)
            elif role == "AXStaticText":
                text = self.value(node)
            else:
                text = self.first_child_text(node, 3)
        if not text:
            return None
        text = text.replace("\n", " ").strip()
        if not text:
            return None
        return cut(text)

    def clickable(self, node, role):
        if role in LISTED:
            return True
        if role in PRESSABLE:
            return any(self.action_name(a) == "AXPress" for a in node.raw_actions())
        return False

    # The kind words ("checkbox on", "tab selected", "button disabled") from the role, the states and,
    # where the subrole depends on them, the actions.
    def kind(self, node, role):
        facts = entry(node.role())
        key = (node.role(), role, node.states(),
               node.raw_actions() if facts.get("subroleDependsOnActions") else None)
        if key not in known_kinds:
            context = {"role": key[0], "axRole": role, "states": sorted(key[2])}
            if key[3] is not None:
                context["actions"] = list(key[3])
            known_kinds[key] = ask({"kind": context})
        return known_kinds[key]

    def action_name(self, action):
        if action not in known_actions:
            known_actions[action] = ask({"action": action})
        return known_actions[action]

    # A menu bar item is open while selected or expanded, or while its menu is on screen.
    def menu_bar_item_open(self, node):
        s = node.states()
        if "selected" in s or "expanded" in s:
            return True
        return any(c.role() in ("menu", "popup menu") and c.showing()
                   for c in node.children(MENU_BAR_ITEM_CHILDREN))

    def covered_at(self, x, y):
        return any(contains_point(above, x, y) for above in self.windows_above)

    def covered_whole(self, f):
        return any(contains_rect(above, f) for above in self.windows_above)

    def collect(self, node, parent, depth, clip):
        if depth > MAXIMUM_DEPTH or self.budget_exhausted():
            return
        self.visited += 1
        role = self.ax_role(node, parent)
        f = node.frame()
        if f is not None:
            x, y, w, h = f
            if w > 0 and h > 0 and (intersection(f, clip) is None or self.covered_whole(f)):
                return
            cx, cy = x + w / 2.0, y + h / 2.0
            if (w > 1 and h > 1 and contains_point(clip, cx, cy) and not self.covered_at(cx, cy)
                    and self.clickable(node, role)):
                name = self.element_name(node, role)
                if name:
                    self.found.append((name, round_half_away((cx - dx) * sw / dw),
                                       round_half_away((cy - dy) * sh / dh), self.kind(node, role)))
        if role == "AXMenuBarItem" and not self.menu_bar_item_open(node):
            return
        remaining = max(VISIT_BUDGET - self.visited, 0)
        for child in node.children(remaining):
            if self.budget_exhausted():
                break
            place_beside(child, node)
            self.collect(child, node, depth + 1, clip)


def place_beside(child, holder):
    child.shift = holder.shift
    if not REANCHORS:
        return
    holder_frame, frame = holder.frame(), child.frame()
    if holder_frame is None or frame is None or frame[2] <= 1 or frame[3] <= 1:
        return
    if abs(frame[2] - holder_frame[2]) > PLACE_TOLERANCE or abs(frame[3] - holder_frame[3]) > PLACE_TOLERANCE:
        return
    move = (holder_frame[0] - frame[0], holder_frame[1] - frame[1])
    if abs(move[0]) <= PLACE_TOLERANCE and abs(move[1]) <= PLACE_TOLERANCE:
        return
    child.shift = (child.shift[0] + move[0], child.shift[1] + move[1])
    child._frame = False


# The user sees at most 40 characters of a name; a character is what the user sees as one.
def cut(text):
    taken = 0
    for i, c in enumerate(text):
        if not joins_previous(c):
            if taken == MAXIMUM_NAME_LENGTH:
                return text[:i] + "\u2026"
            taken += 1
    return text


def joins_previous(c):
    return unicodedata.combining(c) != 0 or c in "\u200d\ufe0e\ufe0f"


def round_half_away(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


# Rectangles that only touch still intersect; an intersection can have zero width.
def intersection(a, b):
    left, top = max(a[0], b[0]), max(a[1], b[1])
    right, bottom = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    if right < left or bottom < top:
        return None
    return (left, top, right - left, bottom - top)


def contains_point(r, x, y):
    return r[0] <= x < r[0] + r[2] and r[1] <= y < r[1] + r[3]


def contains_rect(outer, inner):
    return (outer[0] <= inner[0] and inner[0] + inner[2] <= outer[0] + outer[2] and outer[1] <= inner[1]
            and inner[1] + inner[3] <= outer[1] + outer[3])


def read():
    walk = Walk()
    display = (dx, dy, dw, dh)
    # The helper walks the windows topmost first by the window system's stack, and also asks the
    # window system whether a window is minimized; gtk3-widget-factory shows one window, on screen,
    # so the tree's order and its "iconified" state give the same walk. (GTK 4's window-relative
    # extents do not arise with GTK 3.)
    application = Node(app)
    for window in (Node(w) for w in first_children(app, sys.maxsize)):
        if walk.budget_exhausted():
            break
        f = window.frame()
        if f is None or "iconified" in window.states():
            continue
        clip = intersection(f, display)
        if clip is None or clip[2] == 0 or clip[3] == 0:
            continue
        walk.collect(window, application, 0, clip)
        walk.windows_above.append(f)
    taken = []
    for name, x, y, kind in walk.found:
        if len(taken) >= MAXIMUM_LISTED:
            break
        if any(n == name and abs(x - tx) < DUPLICATE_DISTANCE and abs(y - ty) < DUPLICATE_DISTANCE
               for n, tx, ty, _ in taken):
            continue
        taken.append((name, x, y, kind))
    return walk.visited, taken


for line in sys.stdin:
    asked = 0
    start = time.perf_counter()
    visited, taken = read()
    ms = (time.perf_counter() - start) * 1000
    print(json.dumps({"ms": ms, "visited": visited, "elements": taken, "asked": asked}), flush=True)
