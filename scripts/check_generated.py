#!/usr/bin/env python3
"""Tells whether the checked-in generated files are what their generators make today.

Every generator (scripts/gen_*.py, and with --model scripts/build_model.py) runs on a copy of
the source tree; then each file of the copy is compared with the tree's own. A generator that is
edited without re-running it, or a generated file edited by hand, shows as the files that
differ, and the exit status is 1. Outside a git checkout there is nothing to compare: 77.

The model takes half a minute and Debian's dictionaries and texts (build_model.py names them):
--model runs it too, and --install first installs those packages through apt-get.

Run from anywhere: python3 scripts/check_generated.py [--model [--install]]
"""
import difflib
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SKIPPED = 77  # the exit status CTest takes for a skipped test


def tracked_files():
    """The files git tracks in the tree, or None outside a git checkout of its own.

    A tree inside another checkout, such as the copy the Debian package is built from in a
    checkout's ignored build folder, is one: that checkout tracks none of its files."""
    try:
        top = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--show-toplevel"],
                             check=True, capture_output=True, text=True).stdout.strip()
        if pathlib.Path(top).resolve() != ROOT:
            return None
        listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], check=True,
                                capture_output=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return [pathlib.Path(p) for p in listed.decode("utf-8").split("\0") if p]


def main():
    args = sys.argv[1:]
    generators = sorted((ROOT / "scripts").glob("gen_*.py"))
    if "--model" in args:
        generators.append(ROOT / "scripts" / "build_model.py")
    tracked = tracked_files()
    if tracked is None:
        # A tree from an archive has no list of its own files to copy and compare.
        print("not a git checkout: nothing to compare")
        return SKIPPED
    files = [f for f in tracked if (ROOT / f).is_file()]
    with tempfile.TemporaryDirectory(prefix="halvic-generated-") as work:
        copy = pathlib.Path(work)
        for f in files:
            (copy / f).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / f, copy / f)
        # The generators write files of their own from sources none of them writes: all at once.
        runs = []
        for generator in generators:
            command = [sys.executable, str(copy / generator.relative_to(ROOT))]
            if generator.name == "build_model.py" and "--install" in args:
                command.append("--install")
            runs.append((generator, subprocess.Popen(command, cwd=copy, stdout=subprocess.PIPE,
                                                     stderr=subprocess.PIPE, text=True)))
        failed = False
        for generator, run in runs:
            out, err = run.communicate()
            if run.returncode != 0:
                print(f"{generator.relative_to(ROOT)} failed:\n{out}{err}")
                failed = True
        if failed:
            return 1
        stale = []
        for f in files:
            if (copy / f).read_bytes() != (ROOT / f).read_bytes():
                stale.append(f)
        for f in stale:
            print(f"{f} is not what its generator makes; run the generator and commit its output:")
            ours = (ROOT / f).read_text(encoding="utf-8", errors="replace").splitlines()
            theirs = (copy / f).read_text(encoding="utf-8", errors="replace").splitlines()
            diff = list(difflib.unified_diff(ours, theirs, f"{f} (checked in)",
                                             f"{f} (generated)", lineterm="", n=1))
            print("\n".join(diff[:40] + (["..."] if len(diff) > 40 else [])))
        if not stale:
            names = ", ".join(g.name for g in generators)
            print(f"every generated file is current ({names})")
        return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
