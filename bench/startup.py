#!/usr/bin/env python3
"""Start-up of the real program under Xvfb, against the local catalogue service and the demo
installation: time from process start to the window shown (its map event on the X server) and
to both addon statuses evaluated (the "<addon> status:" log lines), and the memory of the
process once it is idle (one second after the statuses: its resident size, and its peak so far).

    startup.py --client EXE --server EXE --demo-data SCRIPT --work DIR [-n 5]

Measured for a first start of the day (an empty configuration folder: the program also starts
one backup per flavor of the demo installation) and for a later start of the same day (today's
backups exist). Prints one line per run and the medians; with --json, the medians as JSON on
the last line. Python 3 standard library and
libX11 (through ctypes) only.
"""
import argparse
import ctypes
import datetime
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
LOG_TIME = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3})\] \[INFO\] (Tavro|Quelm) status:")


class XWatch:
    """Map events of top-level windows on a display."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.dpy, 1)  # drop what came before
        self.event = ctypes.create_string_buffer(256)

    def wait_for_map(self, deadline):
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, self.event)
                if ctypes.c_int.from_buffer(self.event).value == MAP_NOTIFY:
                    return time.monotonic()
            time.sleep(0.0005)
        return None


def start_xvfb():
    for number in range(90, 140):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            p = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(200):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    return p, f":{number}"
                time.sleep(0.02)
            p.kill()
    raise RuntimeError("no free display for Xvfb")


def start_server(server, root):
    out = tempfile.NamedTemporaryFile("w+", delete=False)
    p = subprocess.Popen([server, "--root", root, "--port", "0"], stdout=out, stderr=subprocess.DEVNULL)
    for _ in range(200):
        with open(out.name) as f:
            url = f.readline().strip()
        if url:
            return p, url
        time.sleep(0.02)
    p.kill()
    raise RuntimeError("the catalogue service did not start")


def status_times(config):
    """Wall-clock times of the first Tavro and Quelm status lines of the log, when both are there."""
    found = {}
    for log in glob.glob(os.path.join(config, "**", "log.txt"), recursive=True):
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = LOG_TIME.match(line)
                if m and m.group(2) not in found:
                    found[m.group(2)] = datetime.datetime.strptime(
                        m.group(1), "%Y-%m-%d %H:%M:%S,%f").timestamp()
    return found if len(found) == 2 else None


def memory_mib(pid):
    """The resident size and its peak so far (VmRSS, VmHWM) of a process, in MiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024
    return values["VmRSS"], values["VmHWM"]


def one_run(a, display, url, demo, watch, config=None):
    """A start with `config` as the configuration folder (kept), or with a fresh one."""
    fresh = config is None
    config = config or tempfile.mkdtemp(prefix="quelm-startup-")
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config, QUELMCLIENT_API_URL=url,
               QUELMCLIENT_CA_BUNDLE=os.path.join(demo, "catalogue", "tls", "cert.pem"))
    env.pop("QT_QPA_PLATFORM", None)
    wall0 = time.time()
    t0 = time.monotonic()
    p = subprocess.Popen([a.client], cwd=os.path.join(demo, "World of Warcraft"), env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        mapped = watch.wait_for_map(t0 + 30)
        statuses = None
        deadline = time.monotonic() + 30
        while statuses is None and time.monotonic() < deadline:
            statuses = status_times(config)
            time.sleep(0.01)
        if mapped is None or statuses is None:
            raise RuntimeError("the window or the statuses did not appear within 30 s")
        time.sleep(1)
        rss, peak = memory_mib(p.pid)
        return (mapped - t0) * 1000, (max(statuses.values()) - wall0) * 1000, rss, peak
    finally:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        if fresh:
            shutil.rmtree(config, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--demo-data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("-n", type=int, default=5)
    ap.add_argument("--json", action="store_true")
    a = ap.parse_args()
    a.client, a.server, a.demo_data = map(os.path.abspath, (a.client, a.server, a.demo_data))
    demo = os.path.join(os.path.abspath(a.work), "demo")
    if not os.path.isdir(os.path.join(demo, "World of Warcraft")):
        subprocess.run([a.demo_data, demo], check=True, stdout=subprocess.DEVNULL)
    xvfb, display = start_xvfb()
    server, url = start_server(a.server, os.path.join(demo, "catalogue"))
    kept = tempfile.mkdtemp(prefix="quelm-startup-kept-")
    try:
        watch = XWatch(display)
        one_run(a, display, url, demo, watch)  # warm-up
        one_run(a, display, url, demo, watch, kept)  # today's backups made
        result = {}
        # A first start of the day backs up every flavor, and the status line shows one queue
        # message per 100 ms tick, so the statuses wait behind the backup messages; a later
        # start of the same day makes no backup.
        for name, config in (("first", None), ("later", kept)):
            shown, evaluated, idle, peaks = [], [], [], []
            for i in range(a.n):
                s, e, rss, peak = one_run(a, display, url, demo, watch, config)
                shown.append(s)
                evaluated.append(e)
                idle.append(rss)
                peaks.append(peak)
                print(f"    {name} start of the day, run {i + 1}/{a.n}: window shown {s:.0f} ms,"
                      f" statuses {e:.0f} ms, idle {rss:.1f} MiB (peak {peak:.1f} MiB)", flush=True)
            result[name] = dict(shown_ms=statistics.median(shown), shown_max_ms=max(shown),
                                statuses_ms=statistics.median(evaluated),
                                statuses_max_ms=max(evaluated),
                                idle_rss_mib=statistics.median(idle),
                                peak_rss_mib=statistics.median(peaks))
        print(json.dumps(result) if a.json else result)
    finally:
        shutil.rmtree(kept, ignore_errors=True)
        server.terminate()
        xvfb.terminate()
        server.wait()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
