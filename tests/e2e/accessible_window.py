#!/usr/bin/python3
"""Reads the program's window over AT-SPI, as a screen reader does, and checks what it finds.

Run by tests/e2e/accessibility_e2e inside a private session bus, before the program: it listens
first, so that the program hears of its listener when it starts, and touches PID_FILE.ready;
the caller then starts the program and writes its process id to PID_FILE.

By default it checks the window and presses Tavro's main button; with --end it then sends the
program SIGTERM while still listening and asking, as a screen reader does, and the program must
end within END_TIME seconds. With --end-when-file PATTERN it checks nothing of the window: it
sends SIGTERM, listening and asking the same way, the moment a file matching PATTERN exists.
"""
import argparse
import glob
import os
import signal
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# PyGObject calls the Action methods of libatspi 2.46 deprecated; they are its only action API.
warnings.filterwarnings("ignore", category=DeprecationWarning)

SITE = "https://quelm.gg"
END_TIME = 5.0
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


class Heard:
    """Counts the notifications that become showing (what Orca reads out) and takes, at each,
    the texts the program says it announced: a development build writes them, as it announces
    them, to the file RECORD (QUELMCLIENT_ANNOUNCEMENTS). The label is not asked for its name
    afterwards, when the program may already have moved on to its next text (and Qt's name
    change events carry no name)."""

    def __init__(self, record, on_event=lambda heard: None):
        self.record = record
        self.on_event = on_event
        self.showings = 0
        self.announced = []
        self.listener = Atspi.EventListener.new(self.event)
        self.listener.register("object:state-changed:showing")

    def stop(self):
        self.listener.deregister("object:state-changed:showing")

    def read_record(self):
        try:
            with open(self.record, encoding="utf-8") as file:
                return file.read().splitlines()
        except OSError:
            return []

    def event(self, event):
        try:
            if not event.detail1 or event.source.get_role_name() != "notification":
                return
        except GLib.Error:
            return
        self.showings += 1
        self.announced = self.read_record()
        self.on_event(self)


def application(pid, timeout):
    """The program's application object on the bus, looked for once and then every 0.2 s until
    `timeout` seconds have passed."""
    end = time.monotonic() + timeout
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                    return app
            except GLib.Error:
                pass
        if time.monotonic() >= end:
            return None
        time.sleep(0.2)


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


def wait_for(app, ready, timeout):
    """The first snapshot of the tree for which ready(snapshot) holds, or the last one taken.

    The checks read the snapshot that ended the wait: what they find is what was waited for.
    """
    end = time.monotonic() + timeout
    while True:
        objects = tree(app)
        if ready(objects) or time.monotonic() >= end:
            return objects
        time.sleep(0.3)


def press(entry):
    node = entry[4]
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i).lower() == "press":
            return Atspi.Action.do_action(node, i)
    return False


def window_failures(objects, names_only):
    """What is wrong with the window in the snapshot `objects`: nothing once it is all there."""
    wrong = []

    def expect(condition, message):
        if not condition:
            wrong.append(message)

    expect(find(objects, "frame", prefix="Quelm Client v"), "the window is a frame 'Quelm Client v…'")
    buttons = [
        ("Tavro changelog", SITE + "/tavro#changelog"),
        ("Quelm changelog", SITE + "/quelm#changelog"),
        ("Discord community", "https://discord.gg/quelm"),
        ("Patreon page", "https://www.patreon.com/quelm"),
    ]
    for name, description in buttons:
        entry = find(objects, "push button", name=name)
        expect(entry is not None, "a push button named %r" % name)
        if entry:
            expect(entry[2] == description,
                   "%r is described as %r, not %r" % (name, description, entry[2]))
            expect(entry[3].contains(Atspi.StateType.FOCUSABLE), "%r can take the focus" % name)
    gear = find(objects, "push button", name="Choose the game installation")
    expect(gear is not None, "a push button named 'Choose the game installation'")
    for name in ("Tavro", "Quelm"):
        expect(find(objects, "image", name=name) is not None, "an image named %r" % name)
    status = [entry for entry in objects if entry[0] == "notification" and entry[2] == "Status"]
    expect(len(status) == 1, "one notification described as 'Status' (the status line)")
    if names_only:
        return wrong

    # What the first evaluation of the addons writes.
    if gear:
        expect("Ctrl + Shift + B" in gear[2], "the gear's description names its keyboard shortcut")
    tavro = find(objects, "push button", name="Install Tavro")
    expect(tavro is not None, "Tavro's main button is named 'Install Tavro' (not in every flavor)")
    if tavro:
        expect("Retail: Update available" in tavro[2] and "Classic Era: Not installed" in tavro[2],
               "Tavro's main button is described by its flavors: %r" % tavro[2])
    expect(find(objects, "push button", name="Install Quelm") is not None,
           "Quelm's main button is named 'Install Quelm'")
    expect(find(objects, "notification", prefix="Tavro: Not installed") is not None,
           "a notification tells Tavro's state")
    return wrong


def ended(pid):
    """Whether the process has ended (gone, or a zombie its parent has not collected yet)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def end_with_sigterm(pid):
    """Sends SIGTERM while this reader listens and keeps asking for the window, as Orca does
    when it reads a window out; the program must end within END_TIME seconds."""
    loop = GLib.MainLoop()
    app = [None]
    gone = [False]

    def ask():
        try:
            app[0] = app[0] or application(pid, 0)
            if app[0] is not None:
                tree(app[0])
        except GLib.Error:
            pass
        return True

    def watch():
        gone[0] = ended(pid)
        if gone[0] or time.monotonic() > deadline:
            loop.quit()
            return False
        return True

    os.kill(pid, signal.SIGTERM)
    start = time.monotonic()
    deadline = start + END_TIME
    GLib.timeout_add(50, ask)
    GLib.timeout_add(20, watch)
    loop.run()
    print("SIGTERM: the program %s after %.2f s" % ("ended" if gone[0] else "still ran",
                                                   time.monotonic() - start))
    check(gone[0], "the program ends within %g s of SIGTERM with a reader attached" % END_TIME)


def program_id(pid_file, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(pid_file) as file:
                return int(file.read())
        except (OSError, ValueError):
            time.sleep(0.1)
    return None


def end_when_file(pattern, pid):
    """Sends SIGTERM the moment a file matching `pattern` exists, listening meanwhile."""
    loop = GLib.MainLoop()
    seen = []

    def look():
        seen.extend(glob.glob(pattern))
        if seen:
            loop.quit()
            return False
        return True

    GLib.timeout_add(5, look)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    check(bool(seen), "a file %s appeared" % pattern)
    if seen:
        print("SIGTERM once %s appeared" % os.path.basename(seen[0]))
        end_with_sigterm(pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid-file", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--names-only", action="store_true")
    parser.add_argument("--end", action="store_true")
    parser.add_argument("--end-when-file")
    options = parser.parse_args()

    Atspi.init()
    heard = Heard(options.record)
    with open(options.pid_file + ".ready", "w"):
        pass
    pid = program_id(options.pid_file, 20)
    if pid and options.end_when_file:
        end_when_file(options.end_when_file, pid)
        heard.stop()
        return report()
    app = application(pid, 40) if pid else None
    if app is None:
        print("no accessible application of process %s on the AT-SPI bus" % pid, file=sys.stderr)
        return 1
    objects = wait_for(app, lambda objects: not window_failures(objects, options.names_only), 40)
    print("%d accessible objects:" % len(objects))
    for role, name, description, states, _ in objects:
        print("  %-14s %-40r %r" % (role, name, description.replace("\n", " | ")))
    for message in window_failures(objects, options.names_only):
        check(False, message)
    tavro = find(objects, "push button", name="Install Tavro")
    if tavro and not options.names_only:
        check_settings_dialog(app, objects)
        press_and_listen(heard, app, tavro)
    if options.end:
        end_with_sigterm(pid)
    heard.stop()
    return report()


SETTINGS_SWITCHES = (
    "Update addons automatically",
    "Keep weekly and monthly backups",
    "Start with the system",
    "Keep running in the notification area when the window is closed",
    "Add to the applications menu",
    "Check for new versions of Quelm Client",
)


def check_settings_dialog(app, objects):
    """Opens the settings dialog from its button, reads its switches and closes it again."""
    button = find(objects, "push button", name="Settings…")
    check(button is not None, "a push button named 'Settings…'")
    if button is None:
        return
    check(button[3].contains(Atspi.StateType.FOCUSABLE), "'Settings…' can take the focus")
    check(press(button), "'Settings…' can be pressed")

    def dialog_ready(objects):
        return all(find(objects, "check box", name=name) for name in SETTINGS_SWITCHES)

    objects = wait_for(app, dialog_ready, 20)
    for name in SETTINGS_SWITCHES:
        entry = find(objects, "check box", name=name)
        check(entry is not None, "a check box named %r" % name)
        if entry:
            check(entry[3].contains(Atspi.StateType.FOCUSABLE), "%r can take the focus" % name)
            check(len(entry[2]) > 20, "%r is described: %r" % (name, entry[2]))
    # No notification area on this display: the switch says why it cannot be used.
    tray = find(objects, "check box", name=SETTINGS_SWITCHES[3])
    if tray:
        check(not tray[3].contains(Atspi.StateType.ENABLED), "the notification-area switch is off")
        check("no notification area" in tray[2], "its description says why: %r" % tray[2])
    close = find(objects, "push button", name="Close")
    check(close is not None and press(close), "the settings dialog closes from its Close button")
    objects = wait_for(app, lambda objects: not find(objects, "check box", name=SETTINGS_SWITCHES[0]),
                       20)
    check(not find(objects, "check box", name=SETTINGS_SWITCHES[0]), "the settings dialog is gone")


def press_and_listen(heard, app, tavro):
    """Presses Tavro's main button as a screen reader user would, and listens until Tavro's new
    state is announced and a notification was shown for every announcement since the press."""
    loop = GLib.MainLoop()
    announced, showings = len(heard.read_record()), heard.showings

    def done(heard):
        new = heard.announced[announced:]
        return (any(text.startswith("Tavro: Up-to-date") for text in new) and
                heard.showings - showings >= len(new))

    heard.on_event = lambda heard: done(heard) and loop.quit()
    check(press(tavro), "Tavro's main button can be pressed")
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    new = heard.announced[announced:]
    print("announced: %r" % new)
    for text in ("Updating Tavro...", "Tavro update was completed successfully!"):
        check(text in new, "%r is announced" % text)
    check(any(text.startswith("Tavro: Up-to-date") for text in new),
          "Tavro's new state is announced")
    check(heard.showings - showings >= len(new),
          "a notification became showing for each of the %d announcements" % len(new))
    objects = wait_for(app, lambda objects: find(objects, "push button", name="Reinstall Tavro"), 20)
    check(find(objects, "push button", name="Reinstall Tavro") is not None,
          "the main button is named 'Reinstall Tavro' after the update")


def report():
    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
