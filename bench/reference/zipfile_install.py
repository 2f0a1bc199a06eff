#!/usr/bin/env python3
"""The install as a Python program would do it:  zipfile_install.py PACKAGE.zip GAME_DIR

Reads the package into memory once; then for each client folder with Interface/AddOns, in turn:
removes the addon's folders (Tavro, Tavro_Options, Tavro_Libraries), extracts the package there
with zipfile, removes what the program removes after an install (Tavro_OptionsUI, .github,
top-level .md files) and reads the installed version back from Tavro's *Mainline.toc. Exit
status 1 when a flavor ends without a version.
"""
import glob
import io
import os
import shutil
import sys
import zipfile

from zipfile_detect import installed_version

FLAVORS = ["_retail_", "_classic_", "_classic_era_", "_anniversary_"]
FOLDERS = ["Tavro", "Tavro_Options", "Tavro_Libraries"]


def remove_folder(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)


def main(arguments):
    if len(arguments) != 2:
        sys.exit(__doc__)
    with open(arguments[0], "rb") as f:
        package = f.read()
    status = 0
    for flavor in FLAVORS:
        addons = os.path.join(arguments[1], flavor, "Interface", "AddOns")
        if not os.path.isdir(addons):
            continue
        for folder in FOLDERS:
            remove_folder(os.path.join(addons, folder))
        with zipfile.ZipFile(io.BytesIO(package)) as archive:
            archive.extractall(addons)
        remove_folder(os.path.join(addons, "Tavro_OptionsUI"))
        remove_folder(os.path.join(addons, ".github"))
        for text in glob.glob(os.path.join(glob.escape(addons), "*.md")):
            if os.path.isfile(text):
                os.remove(text)
        if installed_version(os.path.join(addons, "Tavro")) is None:
            print(f"{flavor}: no version after the install", file=sys.stderr)
            status = 1
    sys.exit(status)


if __name__ == "__main__":
    main(sys.argv[1:])
