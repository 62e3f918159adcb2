#!/usr/bin/env python3
"""Builds the package tree that the local download server serves.

    make-package-tree.py CABTOOL STRINGS_TSV OUT_FOLDER [BASE]

Every package URL of the string table (rows 80 to 100, in every language)
becomes a real cabinet at its path below OUT_FOLDER, with the letter case of
the path as the table gives it. Each cabinet holds the player program and a
read-me that names the package, so what reached the handheld tells which
package was installed. Cabinets are made by the project's own CABTOOL
(MSZIP); the tree is rebuilt only when the table or the tool changes.

With BASE (the server's scheme and host), the tree also gets the model
package, /Localized/QK_InstallMediaKit.cab, whose information file lists
Smartphone models with their package URLs below BASE.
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


MODEL_PACKAGE = "/Localized/QK_InstallMediaKit.cab"
MODEL_INFO = "QK Install1.INF"
MODEL_SECTION = "Windows Mobile Pellumbra Setup Models"

# Section tag, then (display name, package path) rows.
MODEL_SECTIONS = [
    (" LANGID 9 SUBLANGID 1", [
        ("Audiovox SMT 5600 (Cingular, T-Mobile)", "/webinstall/SP/PellumbraSP.CAB"),
        ("Samsung SCH-i600 (Verizon Wireless)", "/webinstall/SP/PellumbraSPVZW.CAB"),
        ("Samsung SPH-i600 (Sprint PCS)", "/webinstall/SP/PellumbraSPSprintSamsung.CAB"),
        ("Motorola MPx220 (any carrier)", "/webinstall/SP/PellumbraSPMPx220.CAB"),
        ("Motorola Q (Verizon Wireless)", "/webinstall/SP/VantrelMotoQ.cab"),
    ]),
    (" LANGID 7", [
        ("Audiovox SMT 5600 (alle Anbieter)", "/webinstall/SP/PellumbraSP.CAB"),
        ("Motorola MPx220 (alle Anbieter)", "/webinstall/SP/PellumbraSPMPx220.CAB"),
        ("Andere Telefone", "/webinstall/SP/PellumbraSP.CAB"),
    ]),
    (" LANGID 12", [
        ("Audiovox SMT 5600 (toute carte SIM)", "/webinstall/SP/PellumbraSP.CAB"),
        ("Motorola MPx220 (toute carte SIM)", "/webinstall/SP/PellumbraSPMPx220.CAB"),
        ("Autres mobiles", "/webinstall/SP/PellumbraSP.CAB"),
    ]),
    ("", [
        ("Audiovox SMT 5600", "/webinstall/SP/PellumbraSP.CAB"),
        ("Motorola MPx220", "/webinstall/SP/PellumbraSPMPx220.CAB"),
        ("Other Smartphones", "/webinstall/SP/PellumbraSP.CAB"),
    ]),
]


def model_info(base):
    """The model information file: CR LF lines of ASCII text (the same on any code page)."""
    lines = []
    for tag, rows in MODEL_SECTIONS:
        lines.append(f"[{MODEL_SECTION}{tag}]")
        lines += [f"{name}={base}{path}" for name, path in rows]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def build_cabinet(cabtool, target, files):
    """The tool writes the cabinet under a temporary name and renames it when complete."""
    target = os.path.abspath(target)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        names = []
        for name, data in files:
            with open(os.path.join(work, name), "wb") as out:
                out.write(data)
            names.append(name)
        subprocess.run([cabtool, "create", "-m", "mszip", target] + names, cwd=work, check=True)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    cabtool, strings_tsv, out = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    base = sys.argv[4].rstrip("/") if len(sys.argv) == 5 else None
    stamp = os.path.join(out, ".built")
    if os.path.exists(stamp) and os.path.getmtime(stamp) >= max(
            os.path.getmtime(strings_tsv), os.path.getmtime(__file__), os.path.getmtime(cabtool)):
        with open(stamp) as mark:
            if mark.read() == (base or ""):
                return
    for path in package_paths(strings_tsv):
        build_cabinet(cabtool, os.path.join(out, path.lstrip("/")), package_files(path))
    if base:
        build_cabinet(cabtool, os.path.join(out, MODEL_PACKAGE.lstrip("/")),
                      [(MODEL_INFO, model_info(base))])
    with open(stamp, "w") as mark:
        mark.write(base or "")


if __name__ == "__main__":
    main()
