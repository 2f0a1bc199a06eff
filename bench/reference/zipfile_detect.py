#!/usr/bin/env python3
"""Detection as a Python program would do it:  zipfile_detect.py GAME_DIR

For each client folder of GAME_DIR (a name beginning with "_" that has Interface/AddOns), reads
the version of Tavro and Quelm from the first "## Version:" line of the one *Mainline.toc in the
addon's folder, and prints "<flavor> <addon> <version or none>".
"""
import glob
import os
import re
import sys


def installed_version(folder):
    tocs = glob.glob(os.path.join(glob.escape(folder), "*Mainline.toc"))
    if len(tocs) != 1 or not os.path.isfile(tocs[0]):
        return None
    with open(tocs[0], encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("## Version:"):
                found = re.search(r"[0-9.]+", line)
                return found.group(0) if found else "0"
    return None


def main(arguments):
    if len(arguments) != 1:
        sys.exit(__doc__)
    for entry in sorted(os.listdir(arguments[0])):
        addons = os.path.join(arguments[0], entry, "Interface", "AddOns")
        if entry.startswith("_") and os.path.isdir(addons):
            for addon in ("Tavro", "Quelm"):
                print(entry.strip("_"), addon,
                      installed_version(os.path.join(addons, addon)) or "none")


if __name__ == "__main__":
    main(sys.argv[1:])
