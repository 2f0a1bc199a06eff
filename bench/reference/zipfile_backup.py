#!/usr/bin/env python3
"""The backup as a Python program would write it:  zipfile_backup.py GAME_DIR OUT_DIR [FLAVOR ...]

One thread per client folder (default: those of the four that exist), all at once: os.walk of
its WTF folder (links to folders followed, names beginning with "." left out) into
OUT_DIR/<flavor>.zip with zipfile at deflate level 9, entry names being the path without its
leading "/". The archive is always written anew.
"""
import os
import sys
import threading
import zipfile

FLAVORS = ["_retail_", "_classic_", "_classic_era_", "_anniversary_"]


def write_archive(wtf, archive):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as out:
        for root, _folders, files in os.walk(wtf, followlinks=True):
            for name in files:
                if not name.startswith("."):
                    path = os.path.join(root, name)
                    out.write(path, path.lstrip("/"))


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__)
    game, out = os.path.abspath(arguments[0]), os.path.abspath(arguments[1])
    flavors = arguments[2:] or [f for f in FLAVORS if os.path.isdir(os.path.join(game, f))]
    os.makedirs(out, exist_ok=True)
    failures = []

    def backup(flavor):
        try:
            write_archive(os.path.join(game, flavor, "WTF"),
                          os.path.join(out, flavor.strip("_") + ".zip"))
        except Exception as failure:
            failures.append(f"{flavor}: {failure!r}")

    threads = [threading.Thread(target=backup, args=(f,)) for f in flavors]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main(sys.argv[1:])
