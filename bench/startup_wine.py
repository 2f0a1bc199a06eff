#!/usr/bin/env python3
"""Start-up of the Windows program, QuelmClient.exe, under wine on Xvfb, against the local
catalogue service and the demo installation: time from process start to the window shown (its
map event on the X server), to both addon statuses evaluated, and the program's peak memory once
it is idle (VmHWM of its process two seconds after the statuses). The window is looked for by
its title with xdotool about every 20 ms, so its time is that much coarser than the Linux row's.

    startup_wine.py --client QuelmClient.exe --server EXE --demo-data SCRIPT --work DIR [-n 5]

Measured under wine, with the wine server of the prefix already running (a warm start: the
first start of wine itself in a fresh prefix takes seconds more), every run a later start of the
same day (the first run, not counted, makes the day's backups). The figures say what the program
costs under wine; Windows itself may differ. Prints one line per run and the medians; with
--json, the medians as JSON on the last line.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import start_server, start_xvfb, status_times  # noqa: E402


def wine_env(prefix, display):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=display,
               WINEDLLOVERRIDES="mscoree,mshtml=", HOME=prefix + ".home")
    env.pop("QT_QPA_PLATFORM", None)
    return env


def windows_path(env, path):
    return subprocess.run(["winepath", "-w", path], env=env, capture_output=True, text=True,
                          check=True).stdout.strip()


def program_pid(exe_name, started_after):
    """The process wine runs the program in: its command line names the executable."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if exe_name in cmdline and "winepath" not in cmdline and int(entry) >= started_after:
            return int(entry)
    return None


def wait_for_window(env, deadline):
    """When the program's own window is visible. Wine maps windows of its own first (the
    desktop's, input methods'), so the map events of the display cannot tell; xdotool looks for
    the window by its title, about every 20 ms."""
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quelm Client v"],
                               env=env, capture_output=True, text=True).stdout.strip()
        if found:
            return time.monotonic()
        time.sleep(0.01)
    return None


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def one_run(a, env, url, ca, demo, prefix):
    env = dict(env, QUELMCLIENT_API_URL=url, QUELMCLIENT_CA_BUNDLE=ca)
    # The log of the run before would give its statuses before this run has written a line.
    for root, _, files in os.walk(os.path.join(prefix, "drive_c", "users")):
        if "log.txt" in files and root.endswith("QuelmClient"):
            os.remove(os.path.join(root, "log.txt"))
    t0 = time.monotonic()
    wall0 = time.time()
    p = subprocess.Popen(["wine", a.client], cwd=os.path.join(demo, "World of Warcraft"), env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        mapped = wait_for_window(env, t0 + 60)
        statuses = None
        deadline = time.monotonic() + 60
        while statuses is None and time.monotonic() < deadline:
            statuses = status_times(os.path.join(prefix, "drive_c", "users"))
            time.sleep(0.01)
        if mapped is None or statuses is None:
            raise RuntimeError("no window or no statuses within 60 s")
        time.sleep(2)
        pid = program_pid(os.path.basename(a.client), p.pid)
        peak = peak_memory_kib(pid) if pid else None
        return (mapped - t0) * 1000, (max(statuses.values()) - wall0) * 1000, peak
    finally:
        subprocess.run(["wine", "taskkill", "/im", os.path.basename(a.client)], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--demo-data", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("-n", type=int, default=5)
    parser.add_argument("--json", action="store_true")
    a = parser.parse_args()
    a.client = os.path.abspath(a.client)

    demo = os.path.join(os.path.abspath(a.work), "wine-startup-demo")
    prefix = os.path.join(os.path.abspath(a.work), "wine-startup-prefix")
    subprocess.run(["bash", a.demo_data, demo], check=True, stdout=subprocess.DEVNULL)
    xvfb, display = start_xvfb()
    server, url = start_server(a.server, os.path.join(demo, "catalogue"))
    env = wine_env(prefix, display)
    os.makedirs(env["HOME"], exist_ok=True)
    # The certificate names localhost beside 127.0.0.1; curl's Schannel code matches names only.
    url = url.replace("127.0.0.1", "localhost")
    keeper = None
    try:
        subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        keeper = subprocess.Popen(["wineserver", "-p", "-f"], env=env)
        ca = windows_path(env, os.path.join(demo, "catalogue", "tls", "cert.pem"))
        one_run(a, env, url, ca, demo, prefix)  # the day's backups; not counted
        runs = []
        for i in range(a.n):
            shown, statuses, peak = one_run(a, env, url, ca, demo, prefix)
            runs.append((shown, statuses, peak))
            print(f"run {i + 1}: window shown {shown:.0f} ms, statuses {statuses:.0f} ms, "
                  f"peak memory at idle {peak / 1024 if peak else float('nan'):.1f} MiB")
        medians = {
            "window_shown_ms": statistics.median(r[0] for r in runs),
            "window_shown_max_ms": max(r[0] for r in runs),
            "statuses_ms": statistics.median(r[1] for r in runs),
            "peak_idle_mib": statistics.median(r[2] for r in runs if r[2]) / 1024,
            "exe_bytes": os.path.getsize(a.client),
        }
        print("medians: window shown {window_shown_ms:.0f} ms (max {window_shown_max_ms:.0f}), "
              "statuses {statuses_ms:.0f} ms, peak memory at idle {peak_idle_mib:.1f} MiB, "
              "executable {exe_bytes} bytes".format(**medians))
        if a.json:
            print(json.dumps(medians))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        if keeper:
            keeper.wait()
        server.terminate()
        xvfb.terminate()


if __name__ == "__main__":
    main()
