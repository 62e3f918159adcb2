#!/usr/bin/env python3
"""Builds the package tree that the local download server serves.

    make-package-tree.py STRINGS_TSV OUT_FOLDER

Every package URL of the string table (rows 80 to 100, in every language)
becomes a real cabinet at its path below OUT_FOLDER, with the letter case of
the path as the table gives it. Each cabinet holds the player program and a
read-me that names the package, so what reached the handheld tells which
package was installed. Cabinets are made with gcab (MSZIP); the tree is
rebuilt only when the table changes.
"""
import os
import random
import subprocess
import sys
import tempfile

PACKAGE_IDS = range(80, 101)
PROGRAM_SIZE = 1024 * 1024


def package_paths(strings_tsv):
    paths = []
    with open(strings_tsv, encoding="utf-8") as table:
        for line in table:
            cells = line.rstrip("\n").split("\t")
            if not cells[0].isdigit() or int(cells[0]) not in PACKAGE_IDS:
                continue
            for text in cells[1:]:
                if text.startswith("{base}/") and text[6:] not in paths:
                    paths.append(text[6:])
    return paths


def package_files(path):
    """The files of the package at path: name and bytes."""
    name = os.path.basename(path)
    readme = (f"Pellumbra(TM) media player\r\nPackage: {name}\r\n"
              f"Served as: {path}\r\n").encode("ascii")
    program = random.Random(path).randbytes(PROGRAM_SIZE)
    return [("Pellumbra.exe", program), ("ReadMe.txt", readme)]


def build_cabinet(target, files):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        names = []
        for name, data in files:
            with open(os.path.join(work, name), "wb") as out:
                out.write(data)
            names.append(name)
        partial = target + ".part"
        subprocess.run(["gcab", "-c", "-z", "-n", partial] + names, cwd=work, check=True)
        os.replace(partial, target)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    strings_tsv, out = sys.argv[1], sys.argv[2]
    stamp = os.path.join(out, ".built")
    if os.path.exists(stamp) and os.path.getmtime(stamp) >= max(
            os.path.getmtime(strings_tsv), os.path.getmtime(__file__)):
        return
    for path in package_paths(strings_tsv):
        build_cabinet(os.path.join(out, path.lstrip("/")), package_files(path))
    with open(stamp, "w") as mark:
        mark.write("")


if __name__ == "__main__":
    main()
