#!/usr/bin/env python3
"""The program left alone with AutoUpdate on: in the notification area (--minimized, trayer as
the notification area under Xvfb) against the same program with its window shown, both started at
once on the demo installation and the local catalogue service. Each is read from /proc at minute 1
and at the end: CPU time (utime+stime of /proc/<pid>/stat), context switches of every thread
(voluntary and not, /proc/<pid>/task/*/status) as wake-ups per second, VmRSS and VmHWM.

    idle.py --client EXE --server EXE --demo-data SCRIPT --work DIR [--minutes 10] [--json]

Python 3 standard library, Xvfb and trayer.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import start_server, start_xvfb  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    switches = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass
    memory = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                memory[key] = int(value.split()[0]) / 1024
    return dict(time=time.monotonic(), cpu=cpu, switches=switches, **memory)


def start(a, name, demo_url, minimized, display):
    home = os.path.join(a.work, name)
    shutil.rmtree(home, ignore_errors=True)
    world = os.path.join(home, "World of Warcraft")
    shutil.copytree(os.path.join(a.work, "demo", "World of Warcraft"), world, symlinks=True)
    config = os.path.join(home, "config", "QuelmClient")
    os.makedirs(config)
    with open(os.path.join(config, "config.ini"), "w") as f:
        f.write(f"[Main]\nWowPath = {world}\nAutoUpdate = True\nKeepInTray = True\n")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.dirname(config), HOME=home, DISPLAY=display,
               QUELMCLIENT_API_URL=demo_url, QUELMCLIENT_DISABLE_UPDATE="1",
               QUELMCLIENT_CA_BUNDLE=os.path.join(a.work, "demo", "catalogue", "tls", "cert.pem"))
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("QUELMCLIENT_CHECK_INTERVAL_SECONDS", None)
    args = [a.client] + (["--minimized"] if minimized else [])
    return subprocess.Popen(args, cwd=world, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--demo-data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("-n", type=int, default=1, help="ignored: one run of each")
    ap.add_argument("--json", action="store_true")
    a = ap.parse_args()
    a.client = os.path.abspath(a.client)
    os.makedirs(a.work, exist_ok=True)
    subprocess.run([a.demo_data, os.path.join(a.work, "demo")], check=True,
                   stdout=subprocess.DEVNULL)
    xvfb, display = start_xvfb()
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "request", "--height", "24"], env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server, url = start_server(a.server, os.path.join(a.work, "demo", "catalogue"))
    time.sleep(2)
    programs = {}
    try:
        programs["tray"] = start(a, "tray", url, True, display)
        programs["window"] = start(a, "window", url, False, display)
        time.sleep(60)
        first = {name: sample(p.pid) for name, p in programs.items()}
        time.sleep(a.minutes * 60 - 60)
        last = {name: sample(p.pid) for name, p in programs.items()}
    finally:
        for p in list(programs.values()) + [server, tray, xvfb]:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
    result = {}
    for name in programs:
        f, l = first[name], last[name]
        span = l["time"] - f["time"]
        result[name] = dict(
            cpu_per_10min=(l["cpu"] - f["cpu"]) / span * 600,
            wakeups_per_s=(l["switches"] - f["switches"]) / span,
            rss_first=f["VmRSS"], rss_last=l["VmRSS"], hwm_first=f["VmHWM"], hwm_last=l["VmHWM"],
            minutes=a.minutes)
        r = result[name]
        print(f"{name}: {r['cpu_per_10min']:.2f} CPU-s per 10 min, {r['wakeups_per_s']:.2f} "
              f"wake-ups/s, VmRSS {r['rss_first']:.1f} -> {r['rss_last']:.1f} MiB, VmHWM "
              f"{r['hwm_first']:.1f} -> {r['hwm_last']:.1f} MiB", flush=True)
    if a.json:
        print(json.dumps(result))


if __name__ == "__main__":
    main()
