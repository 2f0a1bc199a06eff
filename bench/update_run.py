#!/usr/bin/env python3
"""quelm-client --update against the local catalogue service and the demo installation, cut to
two flavors (_retail_ and _classic_, Tavro 13.74 in both): time from process start to exit with
nothing to do, and with both flavors to update; and the same install through the window's click
path (under Xvfb: a click on Tavro's button, to the evaluation after the install), in the same
run. Today's backups exist in every case, so none of them archives anything.

    update_run.py --client EXE --server EXE --demo-data SCRIPT --work DIR [-n 5]

Prints one line per run and the medians; with --json, the medians as JSON on the last line.
Python 3 standard library and xdotool only.
"""
import argparse
import datetime
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import start_server, start_xvfb  # noqa: E402

TAVRO_STATUS = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3})\] \[INFO\] Tavro status:")
# Tavro's main button, from the window's top left corner.
TAVRO_BUTTON = (158, 231)


def reset_world(pristine, demo):
    world = os.path.join(demo, "World of Warcraft")
    shutil.rmtree(world, ignore_errors=True)
    shutil.copytree(pristine, world, symlinks=True)
    return world


def environment(demo, config, display=None):
    env = dict(os.environ, XDG_CONFIG_HOME=config, QUELMCLIENT_API_URL=demo["url"],
               QUELMCLIENT_CA_BUNDLE=os.path.join(demo["dir"], "catalogue", "tls", "cert.pem"),
               QUELMCLIENT_DISABLE_UPDATE="1")
    env.pop("QT_QPA_PLATFORM", None)
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def timed_update(a, demo, config, expect):
    t0 = time.monotonic()
    p = subprocess.run([a.client, "--update"], env=environment(demo, config),
                       capture_output=True, text=True, check=False)
    ms = (time.monotonic() - t0) * 1000
    if p.returncode != 0 or expect not in p.stdout:
        raise RuntimeError(f"--update ended with {p.returncode}: {p.stdout}{p.stderr}")
    return ms


def tavro_statuses(config):
    times = []
    with open(os.path.join(config, "QuelmClient", "log.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TAVRO_STATUS.match(line)
            if m:
                times.append(datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S,%f").timestamp())
    return times


def wait(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.005)
    raise RuntimeError("timed out")


def timed_click(a, demo, config, display, world):
    # The window empties the log as it starts; the lines of the --update runs must not count.
    os.remove(os.path.join(config, "QuelmClient", "log.txt"))
    p = subprocess.Popen([a.client], cwd=world, env=environment(demo, config, display),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait(lambda: os.path.exists(os.path.join(config, "QuelmClient", "log.txt"))
             and len(tavro_statuses(config)) >= 1)
        window = wait(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^Quelm Client"], env={"DISPLAY": display},
            capture_output=True, text=True).stdout.split())[0]
        click = time.time()
        subprocess.run(["xdotool", "mousemove", "--window", window, *map(str, TAVRO_BUTTON),
                        "click", "1"], env={"DISPLAY": display}, check=True)
        after = wait(lambda: tavro_statuses(config)[1] if len(tavro_statuses(config)) >= 2 else None)
        return (after - click) * 1000
    finally:
        p.terminate()
        p.wait(timeout=30)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--demo-data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("-n", type=int, default=5)
    ap.add_argument("--json", action="store_true")
    a = ap.parse_args()
    a.client = os.path.abspath(a.client)

    root = os.path.join(a.work, "update-run")
    shutil.rmtree(root, ignore_errors=True)
    subprocess.run(["bash", a.demo_data, root], check=True, stdout=subprocess.DEVNULL)
    pristine = os.path.join(root, "pristine")
    shutil.copytree(os.path.join(root, "World of Warcraft"), pristine, symlinks=True)
    for flavor in ("_classic_era_", "_anniversary_", "_ptr_"):
        shutil.rmtree(os.path.join(pristine, flavor))
    server, url = start_server(a.server, os.path.join(root, "catalogue"))
    xvfb, display = start_xvfb()
    demo = {"dir": root, "url": url}
    config = os.path.join(root, "config")
    runs = {"nothing": [], "two": [], "click": []}
    try:
        world = reset_world(pristine, root)
        os.makedirs(os.path.join(config, "QuelmClient"), exist_ok=True)
        with open(os.path.join(config, "QuelmClient", "config.ini"), "w") as f:
            f.write(f"[Main]\nWowPath = {world}\nPTRSupport = False\n")
        # Warm-up: today's backups are made, the caches filled.
        timed_update(a, demo, config, "now")
        for i in range(a.n):
            reset_world(pristine, root)
            two = timed_update(a, demo, config, "Tavro 13.74 -> 13.80")
            nothing = timed_update(a, demo, config, "Every addon is up to date.")
            reset_world(pristine, root)
            click = timed_click(a, demo, config, display, world)
            runs["two"].append(two)
            runs["nothing"].append(nothing)
            runs["click"].append(click)
            print(f"run {i + 1}: --update nothing to do {nothing:.0f} ms, two flavors {two:.0f} ms;"
                  f" window click to evaluation {click:.0f} ms", flush=True)
    finally:
        server.terminate()
        xvfb.terminate()
    medians = {k: statistics.median(v) for k, v in runs.items()}
    maxima = {k + "_max": max(v) for k, v in runs.items()}
    print(f"median: nothing {medians['nothing']:.0f} ms, two flavors {medians['two']:.0f} ms,"
          f" click {medians['click']:.0f} ms")
    if a.json:
        print(json.dumps({**medians, **maxima}))


if __name__ == "__main__":
    main()
