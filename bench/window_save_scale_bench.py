#!/usr/bin/python3
"""Benchmark of a save in the real window as the vault grows, and of the
memory the program and its web process hold before, during and after an
unlocked session. It prints figures and asserts no timing.

    cmake -S . -B build/window-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \\
          -DQUILLORY_AUTOMATION=ON -DQUILLORY_TESTS=OFF
    cmake --build build/window-bench --target quillory-automation
    bench/window_save_scale_bench.py [path/to/quillory-automation] \\
          [--entries 10000,25000,57000] [--saves 20]

For each entry count (57,000 entries make a vault file just under the
32 MiB that the program reads), a fresh program stores that vault as
bench/window_save_bench.py does, unlocks it in the page and saves it
`--saves` times, one more password changed each time; each save is timed in
the page from invoke to answer. Besides its median: the program's minor
page faults and processor time (user and system) per save, from
/proc/PID/stat.

In the run of the first count, the proportional and unique set sizes (PSS,
and USS: private clean and dirty) of the program and of its web process, from
/proc/PID/smaps_rollup, at four moments: at start (the lock screen of a new
vault), unlocked with the vault in the page, after the saves, and three
seconds after the lock (the lock command, then a fresh page in a new web
process, as the lock button brings). Reading
another process's smaps_rollup needs root or the same user with the process
dumpable; the program is not dumpable, so run as root.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_bench_support import (  # noqa: E402
    KEEP_VAULT,
    TIME_SAVE,
    DEFAULT_BINARY,
    PASSWORD,
    median,
    run_in_desktop_session,
    store_bench_vault,
)

SETTLE_SECONDS = 3  # after the lock, before the memory is read


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?")
    parser.add_argument("--entries", default="10000,25000,57000",
                        help="entry counts, comma-separated (default 10000,25000,57000)")
    parser.add_argument("--saves", type=int, default=20, help="saves per count (default 20)")
    return parser.parse_args(argv)


def memory_kib(pid):
    """PSS and USS of one process, in KiB."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":"):
                fields[parts[0][:-1]] = int(parts[1])
    return fields["Pss"], fields["Private_Clean"] + fields["Private_Dirty"]


def faults_and_cpu(pid):
    """Minor page faults and processor time (s) of one process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return int(fields[7]), (int(fields[11]) + int(fields[12])) / ticks


def memory_row(w, moment):
    program = w.s.browser_pid()
    program_pss, program_uss = memory_kib(program)
    web_pss = web_uss = 0
    for pid in w.web_processes():
        pss, uss = memory_kib(pid)
        web_pss, web_uss = web_pss + pss, web_uss + uss
    mib = 1024
    print(f"  {moment:28} program PSS {program_pss / mib:7.1f} MiB  USS {program_uss / mib:7.1f} MiB   "
          f"web process PSS {web_pss / mib:7.1f} MiB  USS {web_uss / mib:7.1f} MiB")


def measure_count(count, saves, with_memory):
    from journey_window import Window

    w = Window(f"window-save-scale-{count}", reduced_motion=True)
    try:
        if with_memory:
            print(f"memory, {count:,} entries:")
            memory_row(w, "at start")
        store_bench_vault(w, count=count)
        kept = w.s.execute_async(KEEP_VAULT, PASSWORD)
        if kept != count:
            raise AssertionError(f"unlock answered {kept!r}")
        if with_memory:
            memory_row(w, "unlocked")
        program = w.s.browser_pid()
        faults_before, cpu_before = faults_and_cpu(program)
        save_ms = []
        for run in range(saves):
            took = w.s.execute_async(TIME_SAVE, (run * 613) % count)
            if not isinstance(took, list) or took[1] != {"backupWarning": False}:
                raise AssertionError(f"save_vault answered {took!r}")
            save_ms.append(took[0])
        faults_after, cpu_after = faults_and_cpu(program)
        if with_memory:
            memory_row(w, f"after {saves} saves")
        # The lock command, then a fresh page in a new web process, as the
        # lock button has it (the page here never showed the vault).
        w.invoke("lock")
        w.reload()
        w.wait_locked()
        time.sleep(SETTLE_SECONDS)
        if with_memory:
            memory_row(w, f"{SETTLE_SECONDS} s after the lock")
        problems = w.problems()
        if problems:
            raise AssertionError(f"page problems: {problems}")
        return {
            "median_ms": median(save_ms),
            "faults": (faults_after - faults_before) / saves,
            "cpu_ms": (cpu_after - cpu_before) * 1000 / saves,
            "file_bytes": w.vault_file().stat().st_size,
        }
    finally:
        w.close()


def measure():
    options = parse_arguments(sys.argv[1:])
    counts = [int(text) for text in options.entries.split(",")]
    results = {}
    for index, count in enumerate(counts):
        results[count] = measure_count(count, options.saves, with_memory=index == 0)
    print()
    print(f"{'entries':>8} {'file MiB':>9} {'save median ms':>15} {'per save: faults':>17} {'cpu ms':>8}")
    for count, result in results.items():
        print(f"{count:8,} {result['file_bytes'] / 2**20:9.1f} {result['median_ms']:15.1f} "
              f"{result['faults']:17.0f} {result['cpu_ms']:8.1f}")
    first = counts[0]
    for count in counts[1:]:
        entries_ratio = count / first
        time_ratio = results[count]["median_ms"] / results[first]["median_ms"]
        print(f"{count:,} against {first:,}: entries x{entries_ratio:.2f}, save median x{time_ratio:.2f} "
              f"(growth {time_ratio / entries_ratio:.2f} times the entries'; target at most 1.5)")


if __name__ == "__main__":
    options = parse_arguments(sys.argv[1:])
    run_in_desktop_session(__file__, measure, binary=options.binary or DEFAULT_BINARY, arguments=sys.argv[1:])
