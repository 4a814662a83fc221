# An assistive client that activates a button as a screen reader does when
# its user presses it: it finds the application and its push button by
# name and calls the button's press action over the accessibility bus.
#
#   display_press.py APPLICATION BUTTON
#
# Standard output: "FOUND" once the button is there, then one line
# "PRESSED ok=True|False seconds=S" with how long the action call took to
# answer, or "PRESSED error=... seconds=S" when it failed. Then it ends.
import sys
import time

import pyatspi


def find(node, role, name, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.getRole() == role and node.name == name:
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), role, name, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def find_button(application, button):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.name != application:
                continue
        except Exception:
            continue
        found = find(app, pyatspi.ROLE_PUSH_BUTTON, button)
        if found is not None:
            return found
    return None


def main():
    application, button_name = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + 60
    button = None
    while button is None and time.monotonic() < deadline:
        button = find_button(application, button_name)
        if button is None:
            time.sleep(0.2)
    if button is None:
        print("PRESSED error=no-button seconds=0", flush=True)
        return 1
    action = button.queryAction()
    index = -1
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            index = i
    if index < 0:
        print("PRESSED error=no-press-action seconds=0", flush=True)
        return 1
    print("FOUND", flush=True)
    start = time.monotonic()
    try:
        ok = action.doAction(index)
        print("PRESSED ok=%s seconds=%.3f" % (bool(ok), time.monotonic() - start), flush=True)
    except Exception as e:
        reason = str(e).split("\n")[0].replace(" ", "_")[:80]
        print("PRESSED error=%s seconds=%.3f" % (reason, time.monotonic() - start), flush=True)
    return 0


sys.exit(main())
