#!/usr/bin/env python3
"""Times quelm-bench against the reference tools on the same workloads, in alternating runs.

    run_bench.py --build DIR --work DIR [--size medium|large] [-n 5]
                 [--rows backup1,backup4,nextday4,untouched1,install,restore,detect,settings,poll,
                         share,startup,update,idle]
                 [--python] [--results FILE]

The workloads come from bench/workload/make_workloads.py (seed 1) and the reference commands from
bench/reference, so nothing beside the repository is needed.

For every row the commands run in turn (ours, reference, [more references], ours, ...): one
warm-up run of each, then -n counted runs. Per run: wall time (monotonic clock around start
and reap), user and system seconds and the peak resident memory of the process, from wait4().
Medians are quoted; ratios are ours / reference taken run pair by run pair. A spread is called
wide when the pair ratios' max - min exceeds 20 % of their median. Python 3 standard library
only.
"""
import argparse
import datetime
import glob
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FLAVORS = ["_retail_", "_classic_", "_classic_era_", "_anniversary_"]
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
WIDE = 0.20
HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "reference")
GENERATOR = os.path.join(HERE, "workload", "make_workloads.py")
# The days of the next-day rows: archives of DAY_ONE are written once, then DAY_TWO is timed.
DAY_ONE, DAY_TWO = "2026-06-01", "2026-06-02"


def run(cmd):
    with tempfile.TemporaryFile() as out:
        t = time.monotonic()
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
        err = p.stderr.read().decode("utf-8", "replace")
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.monotonic() - t
        rc = os.waitstatus_to_exitcode(status)
        if rc != 0:
            out.seek(0)
            lines = out.read().decode("utf-8", "replace").splitlines()
            log = "\n".join(line for line in lines if "[INFO]" not in line)[-4000:]
            sys.exit(f"failed ({rc}): {shlex.join(cmd)}\n{err}\n{log}")
    figures = {}
    for line in err.splitlines():
        if line.startswith("BENCH "):
            figures = dict(kv.split("=", 1) for kv in line.split()[1:])
    return dict(wall=wall, user=ru.ru_utime, sys=ru.ru_stime, peak_mib=ru.ru_maxrss / 1024,
                figures=figures)


def alternate(cmds, n, warmup=1):
    """cmds: name -> argv. Returns name -> list of run results."""
    for _ in range(warmup):
        for c in cmds.values():
            run(c)
    res = {k: [] for k in cmds}
    for i in range(n):
        for k, c in cmds.items():
            res[k].append(run(c))
        print(f"    run {i + 1}/{n}: " + "  ".join(
            f"{k} {res[k][-1]['wall']:.3f}s" for k in cmds), flush=True)
    return res


def med(rs, f):
    return statistics.median(r[f] for r in rs)


def ratios(a, b, f="wall"):
    return [x[f] / y[f] for x, y in zip(a, b) if y[f] > 0]


def spread_note(rs):
    m = statistics.median(rs)
    wide = (max(rs) - min(rs)) > WIDE * m
    return f"{min(rs):.2f}-{max(rs):.2f}" + (" WIDE" if wide else "")


class Bench:
    def __init__(self, a):
        self.a = a
        self.exe = os.path.join(a.build, "quelm-bench")
        self.rows = []      # table rows
        self.notes = []
        self.commands = []

    def workload(self, size):
        w = os.path.join(self.a.work, size)
        kept = os.path.join(w, "day-one")
        if os.path.isdir(kept):
            # A next-day run that did not end: day one is put back.
            shutil.rmtree(os.path.join(w, "World of Warcraft"), ignore_errors=True)
            os.rename(kept, os.path.join(w, "World of Warcraft"))
        if not os.path.exists(os.path.join(w, "manifest.json")):
            print(f"generating the {size} workload in {w}", flush=True)
            os.makedirs(w, exist_ok=True)
            cmd = [PYTHON, GENERATOR, "--size", size, "--out", w, "--force"]
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        return w

    def row(self, name, data, ours, refs, goal=None, extra=""):
        """ours: run list; refs: list of (label, run list); the first ref is the yardstick."""
        ref_label, ref = refs[0]
        rs = ratios(ours, ref)
        r = statistics.median(rs)
        cells = [name, data,
                 f"{med(ours, 'wall'):.3f} s", f"{med(ours, 'peak_mib'):.1f} MiB"]
        refcell = "; ".join(f"{lab} {med(x, 'wall'):.3f} s / {med(x, 'peak_mib'):.1f} MiB"
                            for lab, x in refs)
        verdict = ""
        if goal is not None:
            verdict = "met" if r <= goal else "MISSED"
            verdict = f"≤ {goal:.2f}: {verdict}"
        self.rows.append(cells + [refcell, f"**{r:.3f}** ({spread_note(rs)}) vs {ref_label}",
                                  verdict, extra])
        print(f"  => {name}: ours {med(ours, 'wall'):.3f} s, {ref_label} {med(ref, 'wall'):.3f} s,"
              f" ratio {r:.3f} [{spread_note(rs)}] {verdict} {extra}", flush=True)

    # ---- rows -------------------------------------------------------------------------------
    def backup(self, size, flavors, goal):
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        out = os.path.join(self.a.work, f"out-{size}")
        sel = flavors or []
        cmds = {"ours": [self.exe, "backup", g, os.path.join(out, "ours")] + sel}
        if self.a.compare_priority:
            cmds["ours, normal priority"] = [self.exe, "backup", "--normal-priority", g,
                                             os.path.join(out, "ours-normal")] + sel
        cmds["zip"] = ["sh", os.path.join(REFERENCE, "zip_backup.sh"), g,
                       os.path.join(out, "zip")] + sel
        if self.a.python:
            cmds["python"] = [PYTHON, os.path.join(REFERENCE, "zipfile_backup.py"), g,
                              os.path.join(out, "python")] + sel
        self.commands += [shlex.join(c) for c in cmds.values()]
        label = f"backup, {len(sel) or 4} flavor{'s' if not sel else ''}"
        print(f"{label} ({size})", flush=True)
        res = alternate(cmds, self.a.n)
        ours_bytes = int(res["ours"][-1]["figures"].get("archive_bytes", 0))
        zip_bytes = sum(os.path.getsize(os.path.join(out, "zip", f[1:-1] + ".zip"))
                        for f in (sel or FLAVORS))
        extra = (f"archives {ours_bytes / 1e6:.2f} MB vs zip {zip_bytes / 1e6:.2f} MB"
                 f" ({'no larger' if ours_bytes <= zip_bytes else 'LARGER'});"
                 f" cpu {med(res['ours'], 'user') + med(res['ours'], 'sys'):.1f} s vs zip"
                 f" {med(res['zip'], 'user') + med(res['zip'], 'sys'):.1f} s")
        refs = [("zip -9", res["zip"])]
        if "python" in res:
            refs.append(("Python zipfile", res["python"]))
        wtf = sum(self.wtf_bytes(g, f) for f in (sel or FLAVORS))
        self.row(label, f"{size}, {wtf / 1e6:.0f} MB", res["ours"], refs, goal, extra)
        if "ours, normal priority" in res:
            normal = res["ours, normal priority"]
            self.row(label + ", compression at normal priority", f"{size}", normal, refs, goal,
                     f"cpu {med(normal, 'user') + med(normal, 'sys'):.1f} s")
        return res

    def next_day(self, size, goal4, goal1, rows):
        """Day two after day one: the workload's next-day step on a hard-linked copy of day one
        (kept aside and put back at the end), our backup of the four flavors and of an untouched
        one, each taking unchanged files over from day one's archives, against zip -9 run the
        same way."""
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        out = os.path.join(self.a.work, f"out-{size}")
        days = os.path.join(out, "days")
        shutil.rmtree(days, ignore_errors=True)
        day_one = [self.exe, "backup", "--day", DAY_ONE, g, days]
        self.commands.append(shlex.join(day_one) + "  # once, before the next-day step")
        print(f"next day ({size}): day one's archives", flush=True)
        run(day_one)
        kept = os.path.join(w, "day-one")
        shutil.rmtree(kept, ignore_errors=True)
        subprocess.run(["cp", "-al", g, kept], check=True)
        try:
            step = [PYTHON, GENERATOR, "--next-day", "1", "--out", w]
            self.commands.append(shlex.join(step))
            subprocess.run(step, check=True)
            zip_out = os.path.join(out, "zip-days")
            if "nextday4" in rows:
                cmds = {"ours": [self.exe, "backup", "--day", DAY_TWO, g, days],
                        "zip": ["sh", os.path.join(REFERENCE, "zip_backup.sh"), g, zip_out]}
                self.commands += [shlex.join(c) for c in cmds.values()]
                print(f"next-day backup, 4 flavors ({size})", flush=True)
                res = alternate(cmds, self.a.n)
                wtf = sum(self.wtf_bytes(g, f) for f in FLAVORS)
                self.row("next-day backup, 4 flavors (one played)", f"{size}, {wtf / 1e6:.0f} MB",
                         res["ours"], [("zip -9", res["zip"])], goal4,
                         f"cpu {med(res['ours'], 'user') + med(res['ours'], 'sys'):.1f} s vs zip"
                         f" {med(res['zip'], 'user') + med(res['zip'], 'sys'):.1f} s;"
                         f" archives {int(res['ours'][-1]['figures'].get('archive_bytes', 0)) / 1e6:.2f} MB")
            if "untouched1" in rows:
                flavor = "_classic_"
                cmds = {"ours": [self.exe, "backup", "--day", DAY_TWO, g, days, flavor],
                        "zip": ["sh", os.path.join(REFERENCE, "zip_backup.sh"), g, zip_out,
                                flavor]}
                self.commands += [shlex.join(c) for c in cmds.values()]
                print(f"untouched flavor ({size})", flush=True)
                res = alternate(cmds, self.a.n)
                self.row("backup of a flavor untouched since its last archive", f"{size},"
                         f" {self.wtf_bytes(g, flavor) / 1e6:.0f} MB", res["ours"],
                         [("zip -9", res["zip"])], goal1,
                         f"cpu {med(res['ours'], 'user') + med(res['ours'], 'sys'):.1f} s vs zip"
                         f" {med(res['zip'], 'user') + med(res['zip'], 'sys'):.1f} s")
        finally:
            shutil.rmtree(g)
            os.rename(kept, g)
            manifest = os.path.join(w, "manifest.json")
            with open(manifest) as f:
                figures = json.load(f)
            figures["day"] = 0
            with open(manifest, "w") as f:
                json.dump(figures, f, indent=1)

    def wtf_bytes(self, g, flavor):
        total = 0
        for root, _d, files in os.walk(os.path.join(g, flavor, "WTF"), followlinks=True):
            for f in files:
                total += os.path.getsize(os.path.join(root, f))
        return total

    def install(self, size, goal):
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        pkg = os.path.join(w, "packages", "Tavro-13.74.zip")
        tree = os.path.join(self.a.work, "extracted")
        if not os.path.isdir(tree):
            subprocess.run(["unzip", "-q", pkg, "-d", tree], check=True)
        cmds = {
            "ours": [self.exe, "install", pkg, g],
            "python": [PYTHON, os.path.join(REFERENCE, "zipfile_install.py"), pkg, g],
            "unzip": ["sh", os.path.join(REFERENCE, "unzip_install.sh"), pkg, g],
            "cp -r": ["sh", os.path.join(REFERENCE, "copy_install.sh"), tree, g],
        }
        self.commands += [shlex.join(c) for c in cmds.values()]
        print(f"install x4 ({size})", flush=True)
        res = alternate(cmds, self.a.n)
        pkg_mib = os.path.getsize(pkg) / 2**20
        peak = med(res["ours"], "peak_mib")
        floor = statistics.median(ratios(res["ours"], res["cp -r"]))
        extra = (f"vs cp -r floor {floor:.2f}; peak {peak:.1f} MiB vs package {pkg_mib:.1f} MiB"
                 f" + 40 = {pkg_mib + 40:.1f} ({'met' if peak <= pkg_mib + 40 else 'MISSED'})")
        self.row("install x4", f"{size}, package {pkg_mib:.1f} MiB", res["ours"],
                 [("Python", res["python"]), ("unzip", res["unzip"]), ("cp -r", res["cp -r"])],
                 goal, extra)

    def restore(self, size, goal):
        """The whole WTF of the largest flavor brought back from its archive (the state it replaces
        archived first, from the archive's unchanged entries where they match) against `unzip -o`
        of the same archive into an emptied folder."""
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        flavor = os.path.join(g, "_retail_")
        backups = os.path.join(self.a.work, f"restore-{size}")
        archive = os.path.join(backups, "retail_" + datetime.date.fromisoformat(DAY_ONE)
                               .strftime("%d%m%y") + ".zip")
        if not os.path.exists(archive):
            subprocess.run([self.exe, "backup", "--day", DAY_ONE, g, backups, "_retail_"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cmds = {
            "ours": [self.exe, "restore", flavor, archive, backups],
            "unzip": ["sh", os.path.join(REFERENCE, "unzip_restore.sh"), archive,
                      os.path.join(self.a.work, "unzip-restore")],
        }
        self.commands += [shlex.join(c) for c in cmds.values()]
        print(f"restore ({size})", flush=True)
        res = alternate(cmds, self.a.n)
        figures = res["ours"][-1]["figures"]
        extra = (f"{figures.get('files', '?')} files; before-restore archive"
                 f" {int(figures.get('kept_bytes', 0)) / 1e6:.1f} MB; cpu"
                 f" {med(res['ours'], 'user') + med(res['ours'], 'sys'):.1f} s vs unzip"
                 f" {med(res['unzip'], 'user') + med(res['unzip'], 'sys'):.1f} s")
        self.row("restore of a whole flavor (`_retail_`)",
                 f"{size}, archive {os.path.getsize(archive) / 1e6:.0f} MB, WTF"
                 f" {self.wtf_bytes(g, '_retail_') / 1e6:.0f} MB", res["ours"],
                 [("unzip -o", res["unzip"])], goal, extra)

    def detect(self, size):
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        cmds = {"ours": [self.exe, "detect", "--repeat", "50", g],
                "python": [PYTHON, os.path.join(REFERENCE, "zipfile_detect.py"), g]}
        self.commands += [shlex.join(c) for c in cmds.values()]
        print(f"detection ({size})", flush=True)
        res = alternate(cmds, max(self.a.n, 10))
        first = statistics.median(float(r["figures"]["first_ms"]) for r in res["ours"])
        again = statistics.median(float(r["figures"]["median_ms"]) for r in res["ours"])
        extra = (f"parse_clients in process: first call {first:.2f} ms, repeated {again:.2f} ms"
                 f" (goal < 5 ms: {'met' if first < 5 else 'MISSED'})")
        self.row("detection (whole process)", f"{size}, 4 flavors x 2 addons", res["ours"],
                 [("Python", res["python"])], None, extra)

    def settings(self, size, goal):
        """The settings check of every flavor against its daily archives (made once, untimed),
        against cat reading the same SavedVariables files."""
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        backups = os.path.join(self.a.work, f"settings-{size}")
        if not os.path.isdir(backups):
            run([self.exe, "backup", g, backups])
        files = sorted(glob.glob(os.path.join(g, "*", "WTF", "Account", "*", "SavedVariables",
                                              "*.lua")) +
                       glob.glob(os.path.join(g, "*", "WTF", "Account", "*", "*", "*",
                                              "SavedVariables", "*.lua")))
        cmds = {"ours": [self.exe, "settings", g, backups],
                "cat": ["sh", "-c", 'cat "$@" >/dev/null', "cat"] + files}
        self.commands += [shlex.join(cmds["ours"]), "cat <every SavedVariables/*.lua> >/dev/null"]
        print(f"settings check ({size})", flush=True)
        res = alternate(cmds, max(self.a.n, 5))
        total = sum(os.path.getsize(f) for f in files)
        self.row("settings check, 4 flavors", f"{size}, {len(files)} files, {total / 1e6:.0f} MB",
                 res["ours"], [("cat", res["cat"])], goal,
                 f"findings {res['ours'][-1]['figures'].get('findings', '?')}")

    def poll(self, size):
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        out = os.path.join(self.a.work, f"out-{size}")
        cmds = {"lowered": [self.exe, "backup", "--poll", g, os.path.join(out, "poll")],
                "normal": [self.exe, "backup", "--poll", "--normal-priority", g,
                           os.path.join(out, "poll-normal")]}
        self.commands += [shlex.join(c) for c in cmds.values()]
        print(f"queue poll lateness during four backups ({size})", flush=True)
        res = alternate(cmds, self.a.n, warmup=0)
        for name, rs in res.items():
            p99 = statistics.median(float(r["figures"]["poll_late_p99_ms"]) for r in rs)
            mx = max(float(r["figures"]["poll_late_max_ms"]) for r in rs)
            p50 = statistics.median(float(r["figures"]["poll_late_p50_ms"]) for r in rs)
            verdict = f"p99 < 50 ms: {'met' if p99 < 50 else 'MISSED'}"
            self.rows.append([
                f"100 ms poll on the main thread during four backups, compression {name}",
                f"{size}", f"{med(rs, 'wall'):.3f} s", f"{med(rs, 'peak_mib'):.1f} MiB", "-",
                f"late p50 {p50:.1f} ms, p99 {p99:.1f} ms, max {mx:.1f} ms (median of runs;"
                f" max of all)", verdict, "the poll thread runs at normal priority"])
            print(f"  => {name}: poll lateness p50 {p50:.1f} ms p99 {p99:.1f} ms max {mx:.1f} ms",
                  flush=True)

    def share(self, size):
        """What four backups leave of the processor to another program at normal priority."""
        w = self.workload(size)
        g = os.path.join(w, "World of Warcraft")
        out = os.path.join(self.a.work, f"out-{size}")
        spin = [self.exe, "spin", "3", "2"]
        backups = {"lowered": [self.exe, "backup", g, os.path.join(out, "share")],
                   "normal": [self.exe, "backup", "--normal-priority", g,
                              os.path.join(out, "share-normal")]}
        self.commands += [shlex.join(spin)] + [shlex.join(c) + "  # with spin beside"
                                               for c in backups.values()]
        print(f"a program computing on 2 threads beside four backups ({size})", flush=True)
        alone, beside = [], {k: [] for k in backups}
        for i in range(self.a.n):
            alone.append(float(run(spin)["figures"]["rounds_per_s"]))
            for name, cmd in backups.items():
                p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.5)
                beside[name].append(float(run(spin)["figures"]["rounds_per_s"]))
                p.wait()
            print(f"    run {i + 1}/{self.a.n}: alone {alone[-1]:.0f}/s, " + ", ".join(
                f"beside {k} {v[-1]:.0f}/s" for k, v in beside.items()), flush=True)
        base = statistics.median(alone)
        for name, rates in beside.items():
            kept = statistics.median(rates) / base
            self.rows.append([
                f"a program at normal priority computing on 2 threads beside four backups,"
                f" compression {name}", size, "-", "-", "-",
                f"keeps {kept:.0%} of its speed alone (median of {len(rates)} runs)", "report",
                "3 s of computing that starts 0.5 s after the backups"])
            print(f"  => compression {name}: the other program keeps {kept:.0%} of its speed",
                  flush=True)

    def demo_script(self, script, title):
        """Runs one of the demo installation's measuring scripts; its last line's JSON."""
        cmd = [PYTHON, os.path.join(HERE, script),
               "--client", os.path.join(self.a.build, "quelm-client"),
               "--server", os.path.join(self.a.build, "tools", "catalogue-server", "catalogue-server"),
               "--demo-data", os.path.join(HERE, "..", "scripts", "demo-data"),
               "--work", self.a.work, "-n", str(self.a.n), "--json"]
        self.commands.append(shlex.join(cmd))
        print(title, flush=True)
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        print(out, end="", flush=True)
        return json.loads(out.strip().splitlines()[-1])

    def startup(self):
        runs = self.demo_script("startup.py",
                                "start-up under Xvfb (demo installation, local catalogue service)")
        for name, what in (("first", "first start of the day: backups start too"),
                           ("later", "later start of the same day: no backup")):
            r = runs[name]
            self.rows.append([
                f"window shown, from process start ({name} start)", "demo",
                f"{r['shown_ms']:.0f} ms", "-", "-", f"max {r['shown_max_ms']:.0f} ms",
                f"< 300 ms: {'met' if r['shown_ms'] < 300 else 'MISSED'}",
                f"map event of the window on Xvfb; {what}"])
            self.rows.append([
                f"statuses evaluated, from process start ({name} start)", "demo",
                f"{r['statuses_ms']:.0f} ms", "-", "-", f"max {r['statuses_max_ms']:.0f} ms",
                "report", "the later of the Tavro and Quelm status log lines; the queue poll"
                " shows one message per 100 ms tick"])

    def update(self):
        r = self.demo_script("update_run.py",
                             "--update and the window's click (demo installation cut to two flavors)")
        self.rows.append([
            "--update with nothing to do, process start to exit", "demo, 2 flavors",
            f"{r['nothing']:.0f} ms", "-", "-", f"max {r['nothing_max']:.0f} ms", "report",
            "catalogue asked, every addon current: nothing downloaded or written"])
        self.rows.append([
            "--update of two flavors, process start to exit", "demo, 2 flavors",
            f"{r['two']:.0f} ms", "-", f"window's click path {r['click']:.0f} ms",
            f"{r['two'] / r['click']:.2f} (max {r['two_max']:.0f} vs {r['click_max']:.0f} ms)",
            "report", "Tavro 13.74 -> 13.80 in both; the window: from the click on Tavro's button"
            " to the evaluation after the install (download and install, no start-up)"])

    def idle(self):
        r = self.demo_script("idle.py", "10 minutes left alone, AutoUpdate on: in the tray and shown")
        tray, shown = r["tray"], r["window"]
        for what, key, goal, unit in (
                ("CPU time per 10 min", "cpu_per_10min", 1.0, "s"),
                ("wake-ups per second (context switches of every thread)", "wakeups_per_s", 1.0, "/s")):
            met = "met" if tray[key] <= goal else "MISSED"
            self.rows.append([
                f"idle in the tray: {what}", "demo", f"{tray[key]:.2f} {unit}", "-",
                f"window shown {shown[key]:.2f} {unit}",
                f"{tray[key] / shown[key]:.2f}" if shown[key] else "-",
                f"<= {goal:g} {unit}: {met}", "minute 1 to minute 10, both programs at once"])
        growth = tray["rss_last"] - tray["rss_first"]
        self.rows.append([
            "idle in the tray: VmRSS minute 1 -> 10", "demo",
            f"{tray['rss_first']:.1f} -> {tray['rss_last']:.1f} MiB", "-",
            f"window shown {shown['rss_first']:.1f} -> {shown['rss_last']:.1f} MiB", "-",
            f"no growth: {'met' if growth <= 0.5 else 'MISSED'}",
            f"VmHWM {tray['hwm_first']:.1f} -> {tray['hwm_last']:.1f} MiB"])

    # ---- report -----------------------------------------------------------------------------
    def table(self):
        head = ["operation", "data", "ours (median wall)", "ours peak RSS",
                "reference(s) median wall / peak RSS", "ratio ours/ref (pair min-max)", "goal",
                "notes"]
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        for r in self.rows:
            lines.append("| " + " | ".join(r) + " |")
        return "\n".join(lines)


def sh(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return "?"


def machine():
    cpu = re.search(r"Model name:\s*(.*)", sh(["lscpu"]))
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    deb = open("/etc/debian_version").read().strip() if os.path.exists("/etc/debian_version") else "?"
    return [
        f"CPU: {cpu.group(1) if cpu else '?'}, {os.cpu_count()} logical CPUs",
        f"memory: {mem:.1f} GiB; OS: Debian {deb}, kernel {platform.release()}",
        f"compiler: {sh(['c++', '--version']).splitlines()[0]}, Release -O2",
        f"libraries: libzip {sh(['pkg-config', '--modversion', 'libzip'])},"
        f" libdeflate {sh(['pkg-config', '--modversion', 'libdeflate']) or 'absent'},"
        f" zlib {sh(['pkg-config', '--modversion', 'zlib'])}",
        f"references: {sh(['zip', '-v']).splitlines()[1].strip() if sh(['zip', '-v']) else '?'};"
        f" {sh([PYTHON, '--version'])} ({PYTHON})",
    ]


BEGIN, END = "<!-- latest run: begin -->", "<!-- latest run: end -->"


def write_results(path, run_text):
    """Replaces the latest run in `path`, keeping the hand-written text around it."""
    text = open(path).read() if os.path.exists(path) else ""
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        tail = rest.split(END, 1)[1]
    else:
        head, tail = "# Benchmark results\n\n", "\n"
    with open(path, "w") as f:
        f.write(head + BEGIN + "\n" + run_text + END + tail)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--size", default="large", choices=["medium", "large"])
    ap.add_argument("-n", type=int, default=5)
    ap.add_argument("--rows", default="backup1,backup4,nextday4,untouched1,install,restore,detect,settings,"
                    "poll,share,startup,update")
    ap.add_argument("--python", action="store_true",
                    help="also time Python's zipfile backup beside zip")
    ap.add_argument("--compare-priority", action="store_true",
                    help="also time our backups with the compression threads at normal priority")
    ap.add_argument("--results", help="write the table and the machine here (Markdown)")
    a = ap.parse_args()
    b = Bench(a)
    rows = a.rows.split(",")
    load_before = os.getloadavg()
    started = datetime.datetime.now()
    if "backup1" in rows:
        b.backup(a.size, ["_retail_"], 0.40)
    if "backup4" in rows:
        b.backup(a.size, None, 0.60)
    if "nextday4" in rows or "untouched1" in rows:
        b.next_day(a.size, 0.12, 0.05, rows)
    if "install" in rows:
        b.install("medium", 0.50)
    if "restore" in rows:
        b.restore(a.size, 1.2)
    if "detect" in rows:
        b.detect("medium")
    if "settings" in rows:
        b.settings(a.size, 1.5)
    if "poll" in rows:
        b.poll("medium")
    if "share" in rows:
        b.share("medium")
    if "startup" in rows:
        b.startup()
    if "update" in rows:
        b.update()
    if "idle" in rows:
        b.idle()
    load_after = os.getloadavg()
    table = b.table()
    print()
    print(table)
    if a.results:
        lines = [
            "## Run of " + started.strftime("%Y-%m-%d %H:%M"),
            "",
            *[f"- {m}" for m in machine()],
            f"- load average (1/5/15 min) before: {load_before[0]:.1f}/{load_before[1]:.1f}/"
            f"{load_before[2]:.1f}, after: {load_after[0]:.1f}/{load_after[1]:.1f}/"
            f"{load_after[2]:.1f} (2 CPUs; above 2 means other work shared the machine)",
            f"- {a.n} counted runs per command after one warm-up run, alternating; medians",
            "",
            table,
            "",
            "Commands (each run in turn by bench/run_bench.py):",
            "",
            "```",
            *b.commands,
            "```",
            "",
        ]
        write_results(a.results, "\n".join(lines))
        print(f"\nwritten to {a.results}")


if __name__ == "__main__":
    main()
