#!/usr/bin/env python3
"""`import quor_core` in a new interpreter, net of `python -c pass` (target: at
most 5 ms): cold runs, the two interleaved so that a busy machine weighs on
both alike; medians of wall and CPU time (user + system of the child). Wall
times are noisy on a shared machine, so the instructions each takes are
counted too, under callgrind (when valgrind is installed), with the dynamic
loader's share (symbol look-ups and relocations, which Python does for every
symbol when it loads an extension module).

    PYTHONPATH=build-release/pkg .venv/bin/python bench/module_import_bench.py [--runs N]
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CODES = {"floor": "pass", "import": "import quor_core"}


def one_run(code):
    """(wall ms, CPU ms) of one interpreter running `code`."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run([sys.executable, "-c", code], check=True)
    wall = (time.perf_counter() - t0) * 1e3
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1e3
    return wall, cpu


def timed(runs):
    """Medians of interleaved runs, by code name: (wall ms, CPU ms)."""
    seen = {name: [] for name in CODES}
    for _ in range(runs):
        for name, code in CODES.items():
            seen[name].append(one_run(code))
    return {name: tuple(statistics.median(x[i] for x in values) for i in (0, 1))
            for name, values in seen.items()}


def instructions(code):
    """(all, in the dynamic loader) instructions of one run under callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        sys.executable, "-c", code], check=True, capture_output=True)
        shown = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", out],
                               check=True, capture_output=True, text=True).stdout
    total = int(re.search(r"^\s*([\d,]+) \(100\.0%\)\s+PROGRAM TOTALS", shown, re.M)[1].replace(",", ""))
    loader = sum(int(m[1].replace(",", "")) for m in re.finditer(
        r"^\s*([\d,]+) \([^)]*\)\s+\S*(?:/elf/|ld-linux)\S*", shown, re.M))
    return total, loader


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=41)
    args = ap.parse_args()
    import quor_core  # noqa: F401  (fails here, not in a child, when it is not importable)

    medians = timed(args.runs)
    (fw, fc), (iw, ic) = medians["floor"], medians["import"]
    print(f"python -c pass: {fw:.2f} ms wall, {fc:.2f} ms CPU (medians of {args.runs})")
    print(f"import quor_core, net: {iw - fw:.2f} ms wall, {ic - fc:.2f} ms CPU")
    if shutil.which("valgrind") and shutil.which("callgrind_annotate"):
        (ft, fl), (it, il) = instructions(CODES["floor"]), instructions(CODES["import"])
        print(f"instructions (callgrind): python -c pass {ft:,}; import quor_core {it:,}; "
              f"net {it - ft:,}, of which the dynamic loader {il - fl:,}")


if __name__ == "__main__":
    sys.exit(main())
