#!/usr/bin/env python3
"""Times our cabtool side by side with the installed cabinet tools on the same
cabinets in one run. The tools take turns run by run, so that a change in the
machine's load touches all of them alike; each decodes every member to
standard output, which is discarded. Prints the median wall and CPU time of
each tool and its ratio to ours (above 1: we are faster).

  bench/compare_cab_tools.py [--build DIR] [--rounds N] [CABINET...]

Defaults: build/release and the Quantum throughput cabinet of the shared
fixtures. Install the peers with tools/install-packages.sh bench.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(os.path.dirname(ROOT), "shared", "fixtures", "cab")


def peers(cabtool, cabinet):
    tools = [("cabtool", [cabtool, "extract", "-p", cabinet]),
             ("cabextract", ["cabextract", "-q", "-p", cabinet]),
             ("7zz", ["7zz", "e", "-so", cabinet])]
    if shutil.which("bsdtar"):
        tools.append(("bsdtar", ["bsdtar", "-xOf", cabinet]))
    # A peer that cannot decode the cabinet (bsdtar reads no Quantum folders,
    # 7zz refuses blocks that end on their last bit) is left out.
    kept = []
    for name, command in tools:
        if not shutil.which(command[0]):
            continue
        if run_once(command)[2] != 0:
            if name == "cabtool":
                sys.exit(f"cabtool failed on {cabinet}")
            print(f"  ({name} fails on {os.path.basename(cabinet)}; left out)")
            continue
        kept.append((name, command))
    return kept


def run_once(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, result.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("cabinets", nargs="*")
    args = parser.parse_args()
    cabtool = os.path.join(args.build, "tools", "cabtool", "cabtool")
    if not os.access(cabtool, os.X_OK):
        sys.exit(f"build {cabtool} first")
    cabinets = args.cabinets or [os.path.join(FIXTURES, "generated", "quantum-mixed.cab")]

    for cabinet in cabinets:
        tools = peers(cabtool, cabinet)
        walls = {name: [] for name, _ in tools}
        cpus = {name: [] for name, _ in tools}
        for round_number in range(args.rounds + 2):
            for name, command in tools:
                wall, cpu, code = run_once(command)
                if code != 0:
                    sys.exit(f"{name} failed on {cabinet}")
                if round_number >= 2:  # the first rounds warm the caches
                    walls[name].append(wall)
                    cpus[name].append(cpu)
        ours_wall = statistics.median(walls["cabtool"])
        ours_cpu = statistics.median(cpus["cabtool"])
        print(f"{os.path.basename(cabinet)} ({args.rounds} rounds, medians):")
        for name, _ in tools:
            wall, cpu = statistics.median(walls[name]), statistics.median(cpus[name])
            print(f"  {name:<10} wall {wall * 1000:7.1f} ms {wall / ours_wall:5.2f}x"
                  f"   cpu {cpu * 1000:7.1f} ms {cpu / ours_cpu:5.2f}x")


if __name__ == "__main__":
    main()
