#!/usr/bin/python3
"""Reads the program's window over AT-SPI, as a screen reader does, and checks what it finds.

Run by tests/e2e/accessibility_e2e inside a private session bus: --pid is the program's process.
"""
import argparse
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# PyGObject calls the Action methods of libatspi 2.46 deprecated; they are its only action API.
warnings.filterwarnings("ignore", category=DeprecationWarning)

SITE = "https://quelm.gg"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def application(pid, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                    return app
            except GLib.Error:
                pass
        time.sleep(0.2)
    return None


def tree(root):
    """Every object under root as (role, name, description, states, object)."""
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            states = node.get_state_set()
            found.append((node.get_role_name(), node.get_name() or "", node.get_description() or "",
                          states, node))
            stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
        except GLib.Error:
            continue
    return found


def find(objects, role, name=None, prefix=None):
    for entry in objects:
        if entry[0] != role:
            continue
        if name is not None and entry[1] == name:
            return entry
        if prefix is not None and entry[1].startswith(prefix):
            return entry
    return None


def wait_for(app, role, names, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        objects = tree(app)
        for name in names:
            entry = find(objects, role, name=name)
            if entry:
                return objects, entry
        time.sleep(0.3)
    return tree(app), None


def press(entry):
    node = entry[4]
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i).lower() == "press":
            return Atspi.Action.do_action(node, i)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--names-only", action="store_true")
    options = parser.parse_args()

    Atspi.init()
    app = application(options.pid, 40)
    if app is None:
        print("no accessible application of process %d on the AT-SPI bus" % options.pid,
              file=sys.stderr)
        return 1

    statuses = ["Install Tavro", "Update Tavro", "Reinstall Tavro"]
    if options.names_only:
        objects, _ = wait_for(app, "push button", ["Choose the game installation"], 20)
    else:
        objects, _ = wait_for(app, "push button", statuses, 40)

    print("%d accessible objects:" % len(objects))
    for role, name, description, states, _ in objects:
        print("  %-14s %-40r %r" % (role, name, description.replace("\n", " | ")))

    check(find(objects, "frame", prefix="Quelm Client v"), "the window is a frame 'Quelm Client v…'")
    buttons = [
        ("Tavro changelog", SITE + "/tavro#changelog"),
        ("Quelm changelog", SITE + "/quelm#changelog"),
        ("Discord community", "https://discord.gg/quelm"),
        ("Patreon page", "https://www.patreon.com/quelm"),
    ]
    for name, description in buttons:
        entry = find(objects, "push button", name=name)
        check(entry is not None, "a push button named %r" % name)
        if entry:
            check(entry[2] == description, "%r is described as %r, not %r" % (name, description, entry[2]))
            check(entry[3].contains(Atspi.StateType.FOCUSABLE), "%r can take the focus" % name)
    gear = find(objects, "push button", name="Choose the game installation")
    check(gear is not None, "a push button named 'Choose the game installation'")
    # Its description is its tooltip, which the first evaluation of the addons writes.
    if gear and not options.names_only:
        check("Ctrl + Shift + B" in gear[2], "the gear's description names its keyboard shortcut")
    for name in ("Tavro", "Quelm"):
        check(find(objects, "image", name=name) is not None, "an image named %r" % name)
    status = [entry for entry in objects if entry[0] == "notification" and entry[2] == "Status"]
    check(len(status) == 1, "one notification described as 'Status' (the status line)")

    if options.names_only:
        return report()

    tavro = find(objects, "push button", name="Install Tavro")
    check(tavro is not None, "Tavro's main button is named 'Install Tavro' (not in every flavor)")
    if tavro:
        check("Retail: Update available" in tavro[2] and "Classic Era: Not installed" in tavro[2],
              "Tavro's main button is described by its flavors: %r" % tavro[2])
    quelm = find(objects, "push button", name="Install Quelm")
    check(quelm is not None, "Quelm's main button is named 'Install Quelm'")
    check(find(objects, "notification", prefix="Tavro: Not installed") is not None,
          "a notification tells Tavro's state")
    if not tavro:
        return report()

    # Press it as a screen reader user would, and listen to what is announced.
    heard = []
    loop = GLib.MainLoop()

    def on_showing(event):
        try:
            if event.detail1 and event.source.get_role_name() == "notification":
                heard.append(event.source.get_name())
                if any(text.startswith("Tavro: Up-to-date") for text in heard):
                    loop.quit()
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_showing)
    listener.register("object:state-changed:showing")
    GLib.timeout_add(500, lambda: press(tavro) and False)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    listener.deregister("object:state-changed:showing")
    print("announced: %r" % heard)
    for text in ("Updating Tavro...", "Tavro update was completed successfully!"):
        check(text in heard, "%r is announced" % text)
    check(any(text.startswith("Tavro: Up-to-date") for text in heard),
          "Tavro's new state is announced")
    objects = tree(app)
    check(find(objects, "push button", name="Reinstall Tavro") is not None,
          "the main button is named 'Reinstall Tavro' after the update")
    return report()


def report():
    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
