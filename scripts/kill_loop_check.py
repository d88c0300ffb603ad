#!/usr/bin/env python3
"""Checks what scripts/kill-loop.sh leaves after each killed command (and the next command).

    kill_loop_check.py DATA_DIR GAME_DIR CATALOGUE_DIR STATE_JSON [GAME_WRITTEN_JSON]

STATE_JSON is the reply of load_profiles (the next command). Prints nothing and exits 0 when:
  - the state is valid and state.json is what load_profiles read;
  - every listed mod that has its entry is whole in its profile (a file with the mod's bytes, or
    the folder its archive unpacks to), and nothing unlisted is in a profile's Mods folder;
  - the game's Mods folder equals the active profile's, file by file (bytes and mode bits, links
    not followed), but for what the game wrote;
  - what the game wrote into its copy before a switch (GAME_WRITTEN_JSON, when it exists:
    {"profile", "path", "content"}) is in that profile now, or, while that profile is still the
    active one, still in the game's copy: never lost;
  - no temporary, staging or set-aside entry remains under the data folder or the game folder
    (but for a killed download's part file in its first 90 s: the first state change after a
    minute of quiet removes it).
Otherwise prints one line per fault and exits 1.

CATALOGUE_DIR holds the files the loop downloads, each named as in the profiles; a mod whose hash
starts with "seed-" was placed by hand and is only checked to exist.
"""
import hashlib
import io
import json
import os
import stat
import sys
import time
import zipfile

faults = []


def fault(text):
    faults.append(text)


def tree(path):
    """{relative path: (kind, mode bits, bytes or None)} without following links."""
    out = {}
    for root, dirs, files in os.walk(path, followlinks=False):
        for name in dirs + files:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, path)
            info = os.lstat(full)
            mode = stat.S_IMODE(info.st_mode)
            if stat.S_ISLNK(info.st_mode):
                out[rel] = ("link", mode, os.readlink(full).encode())
            elif stat.S_ISDIR(info.st_mode):
                out[rel] = ("dir", mode, None)
            elif stat.S_ISREG(info.st_mode):
                with open(full, "rb") as f:
                    out[rel] = ("file", mode, f.read())
            else:
                out[rel] = ("other", mode, None)
    return out


def archive_tree(data):
    """Relative path -> bytes of the files an archive unpacks to (folders implied)."""
    out = {}
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for entry in archive.infolist():
            if not entry.is_dir():
                out[entry.filename.rstrip("/")] = archive.read(entry)
    return out


def check_mod(profile_mods, mod, catalogue):
    entry = os.path.join(profile_mods, mod["file_name"])
    if not os.path.lexists(entry):
        # A mod may be listed without its file (an import lists mods before they are downloaded).
        if mod["hash"].startswith("seed-"):
            fault(f"listed mod {mod['file_name']} is missing from {profile_mods}")
        return
    if mod["hash"].startswith("seed-"):
        return
    name = mod["file_name"]
    if name.endswith("_extracted"):
        source = os.path.join(catalogue, name[: -len("_extracted")])
        want = archive_tree(open(source, "rb").read())
        got = {rel: content for rel, (kind, _, content) in tree(entry).items() if kind == "file"}
        if got != want:
            fault(f"listed mod {name} in {profile_mods} is not whole")
    else:
        with open(entry, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if digest != mod["hash"]:
            fault(f"listed mod {name} in {profile_mods} does not match its hash")


def leftovers(path, allowed):
    now = time.time()
    for root, dirs, files in os.walk(path, followlinks=False):
        for name in dirs + files:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, path)
            if rel in allowed:
                continue
            # A killed download's part file is swept by the first state change after it has been
            # quiet for a minute (a running download's file looks the same until then); the loop
            # changes the state every few seconds, so 90 s leaves room for that change to come.
            age = now - os.lstat(full).st_mtime
            if name.startswith(".wrenfold-download-") and name.endswith(".part") and age < 90:
                continue
            if name.startswith(".") or ".tmp-" in name or name in ("Mods.bak", "game-mods-change.json"):
                fault(f"leftover {full} (changed {age:.0f} s ago)")


def main():
    data, game, catalogue, state_path = sys.argv[1:5]
    written = None
    if len(sys.argv) > 5 and os.path.exists(sys.argv[5]):
        written = json.load(open(sys.argv[5]))
    try:
        state = json.load(open(state_path))
        stored = json.load(open(os.path.join(data, "state.json")))
    except (OSError, ValueError) as e:
        print(f"state unreadable: {e}")
        return 1
    if stored.get("profiles") != state.get("profiles") or stored.get("active_profile_id") != state.get("active_profile_id"):
        fault("load_profiles does not answer what state.json holds")
    ids = [p["id"] for p in state["profiles"]]
    if len(ids) != len(set(ids)):
        fault("two profiles share an id")
    profiles_dir = os.path.join(data, "profiles")
    for profile in state["profiles"]:
        mods_dir = os.path.join(profiles_dir, profile["id"], "Mods")
        listed = {m["file_name"] for m in profile["mods"]}
        for mod in profile["mods"]:
            check_mod(mods_dir, mod, catalogue)
        if os.path.isdir(mods_dir):
            for name in os.listdir(mods_dir):
                if name not in listed and not name.startswith(".wrenfold-download-"):
                    fault(f"unlisted entry {name} in profile {profile['name']}")
    # A profile folder nobody lists is a deletion that was neither finished nor undone.
    if os.path.isdir(profiles_dir):
        for name in os.listdir(profiles_dir):
            if name not in ids:
                fault(f"profile folder {name} is not listed")

    active = state.get("active_profile_id")
    if active:
        # A download's part file stays out of the game's copy.
        want = {rel: v for rel, v in tree(os.path.join(profiles_dir, active, "Mods")).items()
                if not rel.split(os.sep)[0].startswith(".wrenfold-download-")}
        got = tree(os.path.join(game, "Mods"))
        if written and written["profile"] == active:
            entry = got.get(written["path"])
            if entry and entry[2] == written["content"].encode():
                # Still only in the game's copy: the next switch carries it back.
                want.pop(written["path"], None)
                got.pop(written["path"], None)
        for rel in sorted(set(want) | set(got)):
            if want.get(rel) != got.get(rel):
                side = "missing from" if rel not in got else "only in" if rel not in want else "differs in"
                fault(f"{rel} {side} the game's Mods")
                break

    if written and any(p["id"] == written["profile"] for p in state["profiles"]):
        def holds(path):
            try:
                return open(path).read() == written["content"]
            except OSError:
                return False
        in_profile = holds(os.path.join(profiles_dir, written["profile"], "Mods", written["path"]))
        in_game = active == written["profile"] and holds(os.path.join(game, "Mods", written["path"]))
        if not in_profile and not in_game:
            fault(f"what the game wrote to {written['path']} was lost")

    leftovers(data, {".state.lock"})
    leftovers(game, set())
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
