#!/usr/bin/env python3
"""Times our cabtool side by side with the installed cabinet tools on the same
cabinets in one run. The tools take turns run by run, so that a change in the
machine's load touches all of them alike; each decodes every member (or the
one named) to standard output, which is discarded. Prints the median wall and
CPU time of each tool, its ratio to ours (above 1: we are faster) and its
peak memory.

  bench/compare_cab_tools.py [--build DIR] [--rounds N] [CABINET[:MEMBER]...]

Without --build, an optimised build in build/bench is made (or brought up
to date) first.

A CABINET of the form OUTER!INNER is the member INNER of the cabinet OUTER,
unpacked first by cabextract. Default: the Quantum throughput cabinet of
the shared fixtures; --mszip takes the two MSZIP
throughput cases instead (the mixed 31 MB cabinet and the 2 GiB MSZIP member
of the nested large-files cabinet), --lzx the three LZX ones (the mixed
window-21 cabinet with x86 translation and the 2 GiB window-15 and window-21
members of the nested large-files cabinet). Install the peers with
tools/install-packages.sh bench.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(os.path.dirname(ROOT), "shared", "fixtures", "cab")


MSZIP_CASES = [os.path.join(FIXTURES, "generated", "mszip-mixed-31mb.cab"),
               os.path.join(FIXTURES, "cabextract", "large-files-cab.cab") + "!large-files.cab"
               + ":mszip-2gb.txt"]
LARGE_FILES = os.path.join(FIXTURES, "cabextract", "large-files-cab.cab") + "!large-files.cab"
LZX_CASES = [os.path.join(FIXTURES, "generated", "lzx21-mixed.cab"),
             LARGE_FILES + ":lzx15-2gb.txt",
             LARGE_FILES + ":lzx21-2gb.txt"]


def peers(cabtool, cabinet, member):
    named = [member] if member else []
    tools = [("cabtool", [cabtool, "extract", "-p", cabinet] + named),
             ("cabextract", ["cabextract", "-q", "-p"] + (["-F", member] if member else [])
              + [cabinet]),
             ("7zz", ["7zz", "e", "-so", cabinet] + named)]
    if shutil.which("bsdtar"):
        tools.append(("bsdtar", ["bsdtar", "-xOf", cabinet] + named))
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
    """Wall and CPU seconds, exit code and peak resident kilobytes of one run."""
    # GNU time measures the peak memory: a child started from this process
    # would count the interpreter's memory from before its exec.
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        lines = peak.read().split()
    return wall, usage.ru_utime + usage.ru_stime, child.returncode, int(lines[-1]) if lines else 0


def resolve(case, scratch):
    """The cabinet file and member of CABINET[:MEMBER], unpacking OUTER!INNER."""
    cabinet, _, member = case.partition(":")
    outer, _, inner = cabinet.partition("!")
    if inner:
        target = os.path.join(scratch, inner)
        if not os.path.exists(target):
            subprocess.run(["cabextract", "-q", "-d", scratch, "-F", inner, outer], check=True)
        cabinet = target
    return cabinet, member


def build_optimised(directory):
    """Configures and builds cabtool as a release would be built."""
    quiet = {"check": True, "stdout": subprocess.DEVNULL}
    subprocess.run(["cmake", "-S", ROOT, "-B", directory, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DPELLUMBRA_BUILD_TESTS=OFF", "-DPELLUMBRA_BUILD_BENCH=ON",
                    "-DPELLUMBRA_DOWNLOAD_BASE=http://127.0.0.1"], **quiet)
    subprocess.run(["cmake", "--build", directory, "--target", "cabtool"], **quiet)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--mszip", action="store_true")
    parser.add_argument("--lzx", action="store_true")
    parser.add_argument("cabinets", nargs="*")
    args = parser.parse_args()
    if not args.build:
        args.build = os.path.join(ROOT, "build", "bench")
        build_optimised(args.build)
    cabtool = os.path.join(args.build, "tools", "cabtool", "cabtool")
    if not os.access(cabtool, os.X_OK):
        sys.exit(f"build {cabtool} first")
    cases = args.cabinets or (MSZIP_CASES if args.mszip else LZX_CASES if args.lzx else
                              [os.path.join(FIXTURES, "generated", "quantum-mixed.cab")])

    with tempfile.TemporaryDirectory() as scratch:
        for case in cases:
            cabinet, member = resolve(case, scratch)
            compare(cabtool, cabinet, member, args.rounds)


def compare(cabtool, cabinet, member, rounds):
    tools = peers(cabtool, cabinet, member)
    walls = {name: [] for name, _ in tools}
    cpus = {name: [] for name, _ in tools}
    peaks = {name: 0 for name, _ in tools}
    for round_number in range(rounds + 2):
        # Each round starts with the next tool, so that none always follows
        # the same one.
        turn = round_number % len(tools)
        for name, command in tools[turn:] + tools[:turn]:
            wall, cpu, code, peak = run_once(command)
            if code != 0:
                sys.exit(f"{name} failed on {cabinet}")
            peaks[name] = max(peaks[name], peak)
            if round_number >= 2:  # the first rounds warm the caches
                walls[name].append(wall)
                cpus[name].append(cpu)
    ours_wall = statistics.median(walls["cabtool"])
    ours_cpu = statistics.median(cpus["cabtool"])
    label = os.path.basename(cabinet) + (f" {member}" if member else "")
    print(f"{label} ({rounds} rounds, medians):")
    for name, _ in tools:
        wall, cpu = statistics.median(walls[name]), statistics.median(cpus[name])
        print(f"  {name:<10} wall {wall * 1000:7.1f} ms {wall / ours_wall:5.2f}x"
              f"   cpu {cpu * 1000:7.1f} ms {cpu / ours_cpu:5.2f}x"
              f"   peak {peaks[name] / 1024:6.1f} MiB")


if __name__ == "__main__":
    main()
