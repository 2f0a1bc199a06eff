#!/usr/bin/env python3
"""Seeded synthetic game installations for the benchmarks of bench/run_bench.py.

    make_workloads.py --size medium|large --out DIR [--seed N] [--force]
    make_workloads.py --next-day N --out DIR          (after the above)

The first form writes DIR/World of Warcraft with the four client folders _retail_, _classic_,
_classic_era_ and _anniversary_, each with a WTF settings folder (medium: about 1,100 files and
61 MB; large: about 2,700 files and 300 MB, among them saved variables of 46, 33 and 23 MB and
their .lua.bak copies) and Interface/AddOns holding Tavro 13.70, Quelm 2.15 and eight other
addons; and DIR/packages/Tavro-13.74.zip (about 1,500 files, 17 MB unpacked, a fifth of it
random-byte media). The same size and seed give the same names, bytes and modification times.

The second form is a player's next day of play, seeded by the seed and N: in _retail_ the
account-wide saved variables and those of one character are saved anew (about a third of that
flavor's bytes, the largest files among them), a few small files appear and a few go; the other
flavors are left untouched. Files are replaced by new ones renamed over them, never written in
place, so that a hard-linked copy of the tree taken before keeps the day before.

Python 3 standard library only.
"""
import argparse
import io
import json
import multiprocessing
import os
import random
import shutil
import sys
import zipfile

FLAVORS = ["_retail_", "_classic_", "_classic_era_", "_anniversary_"]
GAME = "World of Warcraft"
MANIFEST = "manifest.json"
MB = 1000 * 1000
# June 2025; each file gets a seeded offset within 30 days.
BASE_TIME = 1750000000
DAY = 86400

SIZES = {
    "medium": dict(target=60 * MB, accounts=1, realms=3, chars=4, account_sv=170, char_sv=28,
                   big=[("Details", 9 * MB), ("TradeSkillMaster", 6 * MB),
                        ("Auctionator", 4 * MB)]),
    "large": dict(target=300 * MB, accounts=2, realms=4, chars=5, account_sv=240, char_sv=34,
                  big=[("Details", 46 * MB), ("TradeSkillMaster", 33 * MB),
                       ("Auctionator", 23 * MB)]),
}

ADDONS = ("Details Bagnon BigWigs DBM-Core ElvUI Plater WeakAuras Auctionator TradeSkillMaster "
          "Altoholic DataStore Rarity Recount Skada Bartender4 Dominos Grid2 VuhDo Clique "
          "Masque OmniCC Questie RXPGuides Zygor Pawn SimulationCraft GTFO HandyNotes TomTom "
          "Postal BagSync AllTheThings Mapster MoveAnything Prat Chatter Leatrix_Plus "
          "ClassicAuraDurations NovaWorldBuffs AtlasLoot Hekili MythicDungeonTools Baganator "
          "Syndicator Narcissus Simplicity BtWQuests WorldQuestTracker ").split()
WORDS = ("alpha bravo castle dungeon ember frost glyph honor iron jade kettle lantern mithril "
         "nether obsidian phoenix quartz raven shadow thunder umbral valor willow xenith yew "
         "zephyr anchor beacon cinder dusk eclipse falcon granite harbor ivory jasper").split()
REALMS = ["Silvermoon", "Argent Dawn", "Tarren Mill", "Kazzak", "Ravencrest", "Draenor",
          "Stormscale", "Twisting Nether"]
SYLLABLES = ["ka", "zel", "thor", "mi", "ra", "an", "dor", "el", "li", "sha", "vo", "gar"]
PACKAGE_FOLDERS = ["Tavro", "Tavro_Options", "Tavro_Libraries"]


def rng_for(*parts):
    return random.Random("/".join(str(p) for p in parts))


def line_pool(rng, count):
    """Lines of saved variables: nested keys from a small vocabulary, numbers, strings."""
    keys = [f"{rng.choice(WORDS)}{rng.choice(WORDS).capitalize()}" for _ in range(300)]
    names = [f"{rng.choice(SYLLABLES).capitalize()}{rng.choice(SYLLABLES)}"
             f"{rng.choice(SYLLABLES)}-{rng.choice(REALMS).replace(' ', '')}"
             for _ in range(200)]
    pool = []
    for _ in range(count):
        indent = "\t" * rng.randint(1, 5)
        kind = rng.random()
        key = rng.choice(keys)
        if kind < 0.35:
            value = str(rng.randint(0, 10 ** rng.randint(1, 9)))
        elif kind < 0.55:
            value = f"{rng.uniform(0, 1000):.{rng.randint(1, 6)}f}"
        elif kind < 0.70:
            value = '"' + rng.choice(names) + '"'
        elif kind < 0.80:
            value = rng.choice(["true", "false", "nil"])
        elif kind < 0.90:
            pool.append(f'{indent}["{key}"] = {{\n')
            continue
        else:
            pool.append(f"{indent}}}, -- [{rng.randint(1, 500)}]\n")
            continue
        pool.append(f'{indent}["{key}"] = {value},\n')
    return pool


POOLS = {}


def pools(seed):
    """Sixteen pools of lines, made once per process: lines drawn from 2,000 at random compress
    about six to one, as saved variables do."""
    if seed not in POOLS:
        POOLS[seed] = [line_pool(rng_for(seed, "pool", i), 2000) for i in range(16)]
    return POOLS[seed]


def saved_variables(rng, size, variable, seed):
    """About `size` bytes of a saved-variables file."""
    pool = rng.choice(pools(seed))
    out = [f"\n{variable} = {{\n"]
    written = len(out[0])
    while written < size:
        chunk = "".join(rng.choices(pool, k=2000))
        out.append(chunk)
        written += len(chunk)
    text = "".join(out)[: max(size - 3, 0)] + "\n}\n"
    return text.encode()


def small_text(rng, lines, prefix):
    return "".join(f"{prefix} {rng.choice(WORDS)}{i} \"{rng.randint(0, 99999)}\"\n"
                   for i in range(lines)).encode()


def wtf_plan(size, seed, flavor):
    """(path below WTF, kind, bytes) of every file of one flavor's settings folder."""
    preset = SIZES[size]
    rng = rng_for(seed, size, flavor, "plan")
    plan = [("Config.wtf", "config", 120)]
    saved = []
    big_bytes = 0
    characters = 0
    for a in range(preset["accounts"]):
        account = f"Account/{rng.randrange(10 ** 7, 10 ** 8)}#{a + 1}"
        plan += [(f"{account}/config-cache.wtf", "config", 400),
                 (f"{account}/bindings-cache.wtf", "config", 200),
                 (f"{account}/macros-cache.txt", "macros", 40)]
        if a == 0:
            for name, nbytes in preset["big"]:
                for suffix, share in ((".lua", 1.0), (".lua.bak", 0.97)):
                    plan.append((f"{account}/SavedVariables/{name}{suffix}", "saved",
                                 int(nbytes * share)))
                    big_bytes += int(nbytes * share)
        big_names = {name for name, _ in preset["big"]} if a == 0 else set()
        for i in range(preset["account_sv"] // (1 if a == 0 else 3)):
            name = ADDONS[i] if i < len(ADDONS) else f"{rng.choice(ADDONS)}_{rng.choice(WORDS)}{i}"
            if name not in big_names:
                saved.append(f"{account}/SavedVariables/{name}")
        for realm in rng.sample(REALMS, preset["realms"]):
            for c in range(preset["chars"] if a == 0 else 2):
                character = f"{account}/{realm}/{rng.choice(SYLLABLES).capitalize()}" \
                            f"{rng.choice(SYLLABLES)}{c}"
                characters += 1
                plan += [(f"{character}/config-cache.wtf", "config", 150),
                         (f"{character}/macros-cache.txt", "macros", 12),
                         (f"{character}/layout-local.txt", "config", 300),
                         (f"{character}/AddOns.txt", "config", 60),
                         (f"{character}/chat-cache.txt", "config", 30)]
                for name in rng.sample(ADDONS, min(preset["char_sv"], len(ADDONS))):
                    saved.append(f"{character}/SavedVariables/{name}")
    # What is left of the size goes to the small saved variables, spread log-normally.
    budget = preset["target"] - big_bytes - 40_000 * characters - 150_000
    weights = [rng.lognormvariate(0, 1.6) for _ in saved]
    scale = budget / 2 / sum(weights)
    cap = preset["target"] / 60
    for path, weight in zip(saved, weights):
        nbytes = max(300, min(cap, int(weight * scale)))
        for suffix, share in ((".lua", 1.0), (".lua.bak", 0.97)):
            plan.append((path + suffix, "saved", int(nbytes * share)))
    return plan


def render(kind, nbytes, rng, path, seed):
    if kind == "saved":
        variable = os.path.basename(path).split(".")[0].replace("-", "_") + "DB"
        return saved_variables(rng, nbytes, variable, seed)
    if kind == "macros":
        return small_text(rng, nbytes, "MACRO")
    return small_text(rng, max(1, nbytes // 8), "SET")


def write(path, data, mtime):
    """Writes a new file and renames it over `path`: an old file stays as it was."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".new-file"
    with open(temporary, "wb") as f:
        f.write(data)
    os.chmod(temporary, 0o644)
    os.utime(temporary, (mtime, mtime))
    os.replace(temporary, path)


def toc(name, version, interface=110200):
    return f"## Interface: {interface}\n## Title: {name}\n## Version: {version}\n{name}.lua\n".encode()


def package_files(version, seed):
    """(path, bytes) of the Tavro package of `version`."""
    rng = rng_for(seed, "package", version)
    files = []
    for folder, count in zip(PACKAGE_FOLDERS, (520, 380, 600)):
        files.append((f"{folder}/{folder}_Mainline.toc", toc(folder, version)))
        files.append((f"{folder}/{folder}_Vanilla.toc", toc(folder, version, 11507)))
        for i in range(count - 2):
            r = rng.random()
            if r < 0.08:
                files.append((f"{folder}/Media/art{i}.{rng.choice(['tga', 'blp'])}",
                              rng.randbytes(rng.randint(20_000, 60_000))))
            elif r < 0.2:
                files.append((f"{folder}/Locales/{i}.lua", small_text(rng, rng.randint(20, 120), "L")))
            else:
                code = "".join(f"local {rng.choice(WORDS)}{j} = {rng.choice(WORDS)}"
                               f"({rng.randint(0, 999)}) -- {rng.choice(WORDS)}\n"
                               for j in range(rng.randint(30, 260)))
                files.append((f"{folder}/Modules/{i}.lua", code.encode()))
    return files


def build_package(path, version, seed):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in package_files(version, seed):
            z.writestr(name, data)


def make_flavor(job):
    size, seed, out, flavor = job
    folder = os.path.join(out, GAME, flavor)
    total = count = 0
    for path, kind, nbytes in wtf_plan(size, seed, flavor):
        rng = rng_for(seed, size, flavor, path)
        data = render(kind, nbytes, rng, path, seed)
        write(os.path.join(folder, "WTF", path), data, BASE_TIME + rng.randrange(30 * DAY))
        total += len(data)
        count += 1
    addons = os.path.join(folder, "Interface", "AddOns")
    for name, data in package_files("13.70", seed):
        write(os.path.join(addons, name), data, BASE_TIME)
    write(os.path.join(addons, "Quelm", "Quelm_Mainline.toc"), toc("Quelm", "2.15"), BASE_TIME)
    write(os.path.join(addons, "Quelm", "Quelm.lua"), small_text(rng_for(seed, "quelm"), 2000, "Q"),
          BASE_TIME)
    for name in ADDONS[:8]:
        write(os.path.join(addons, name, f"{name}.toc"), toc(name, "1.0"), BASE_TIME)
    return flavor, dict(wtf_files=count, wtf_bytes=total)


def next_day(out, day):
    """The player's day N: one flavor played, the others untouched."""
    manifest_path = os.path.join(out, MANIFEST)
    with open(manifest_path) as f:
        manifest = json.load(f)
    seed = manifest["seed"]
    rng = rng_for(seed, "next-day", day)
    wtf = os.path.join(out, GAME, "_retail_", "WTF")
    # The main account: the one whose account-wide saved variables are the largest.
    accounts = sorted(os.path.join(wtf, "Account", d) for d in os.listdir(os.path.join(wtf, "Account")))

    def account_bytes(account):
        folder = os.path.join(account, "SavedVariables")
        return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))

    account_dir = max(accounts, key=account_bytes)
    mtime = BASE_TIME + (30 + day) * DAY + rng.randrange(DAY)
    rewritten = 0
    character = None
    for root, dirs, files in os.walk(account_dir):
        dirs.sort()
        if character is None and os.path.basename(root) == "SavedVariables" and root != \
                os.path.join(account_dir, "SavedVariables"):
            character = root
    for folder in (os.path.join(account_dir, "SavedVariables"), character):
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".lua"):
                continue
            path = os.path.join(folder, name)
            size = os.path.getsize(path)
            # Today's file is a little longer than yesterday's.
            data = saved_variables(rng_for(seed, "next-day", day, name), size + size // 50,
                                   name.split(".")[0] + "DB", seed)
            write(path, data, mtime)
            rewritten += len(data)
    added = 0
    for i in range(4):
        path = os.path.join(character, f"NewAddon{day}_{i}.lua")
        write(path, saved_variables(rng_for(seed, "added", day, i), 2000 + 500 * i, "NewDB", seed),
              mtime)
        added += 1
    small = sorted(os.path.join(root, name) for root, _dirs, files in os.walk(wtf)
                   for name in files if name == "chat-cache.txt")
    gone = rng.sample(small, min(3, len(small)))
    for path in gone:
        os.remove(path)
    removed = len(gone)
    manifest["day"] = day
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)
    print(f"day {day}: _retail_ rewrote {rewritten / MB:.1f} MB, added {added} files, removed"
          f" {removed}")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n\n", 1)[1])
    ap.add_argument("--size", choices=sorted(SIZES))
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--force", action="store_true", help="replace an earlier output in OUT")
    ap.add_argument("--next-day", type=int, metavar="N", help="play day N in an existing OUT")
    a = ap.parse_args(argv)
    out = os.path.abspath(a.out)
    if a.next_day is not None:
        next_day(out, a.next_day)
        return
    if not a.size:
        ap.error("--size is needed")
    if os.path.exists(out) and os.listdir(out):
        if not os.path.exists(os.path.join(out, MANIFEST)) or not a.force:
            sys.exit(f"{out} is not empty (an earlier output is replaced with --force)")
        for name in (GAME, "packages", MANIFEST):
            target = os.path.join(out, name)
            if os.path.isdir(target):
                shutil.rmtree(target)
            elif os.path.exists(target):
                os.remove(target)
    os.makedirs(os.path.join(out, GAME, ), exist_ok=True)
    open(os.path.join(out, GAME, "World of Warcraft Launcher.exe"), "wb").close()
    build_package(os.path.join(out, "packages", "Tavro-13.74.zip"), "13.74", a.seed)
    jobs = [(a.size, a.seed, out, flavor) for flavor in FLAVORS]
    with multiprocessing.Pool(max(1, min(a.jobs, len(jobs)))) as pool:
        flavors = dict(pool.map(make_flavor, jobs))
    with open(os.path.join(out, MANIFEST), "w") as f:
        json.dump(dict(size=a.size, seed=a.seed, day=0, flavors=flavors), f, indent=1)
    for flavor, figures in flavors.items():
        print(f"{flavor}: {figures['wtf_files']} files, {figures['wtf_bytes'] / MB:.1f} MB")


if __name__ == "__main__":
    main()
