#!/usr/bin/python3
"""Benchmark of the window at rest: how much processor time each process of
the program takes while nobody touches it. It prints figures and asserts no
timing.

    cmake -S . -B build/window-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \\
          -DQUILLORY_AUTOMATION=ON -DQUILLORY_TESTS=OFF
    cmake --build build/window-bench --target quillory-automation
    bench/window_idle_bench.py [--seconds N] [--mode M] [--threads] [path/to/quillory-automation]

The program (default: build/window-bench/src/lib/quillory-automation) runs on
a fresh HOME in a desktop of its own (tests/platform/linux/desktop_session.sh:
Xvfb, no GPU, a private session bus), driven by WebKitWebDriver only to reach
each state; the driver is silent while a state is measured. Animations are
on (GTK's animation setting, which WebKitGTK reports to the page as its
reduced-motion preference), the window is 1280 x 800, so the mascot shows.

It runs twice (--mode picks one): "default", with the rendering the program
sets, and "compositing-off", with WEBKIT_DISABLE_COMPOSITING_MODE=1. Each run
passes these states, each left alone for a settling time (SETTLE_SECONDS)
and then measured for N seconds (default 60):

- unlocked, mascot shown, the empty vault just created (default settings);
- the same with the "Show mascot" setting turned off in Settings;
- lock screen (after the lock button, the password field focused, and a
  Shift key pressed through the display as a user would, from which the
  caret's blink time-out counts: GTK's default, 10 s);
- unlocked, mascot shown, 10,000 entries;
- the same, window minimised: unmapped, as a window manager does with a
  window it minimises (Xvfb has none); the page is checked to see itself
  hidden, and visible again afterwards.

Each run makes three key derivations (create, an unlock by the native side
to store the entries, an unlock on the page), which take a while on a
loaded machine.

For each state: processor seconds per minute (user + system time from
/proc/PID/stat) of the program, of WebKit's web process and of its network
process, their sum, and the sum as a share of one core, beside the target:
at most 1% of one core at rest with the mascot shown. Before a state with
the mascot in view is measured, its rest motion is seen to take a step.

With --threads, each state's row is followed by where its time went: each
thread of each process (the main thread as "main"), with its processor
milliseconds per minute and how many times a minute it was run, from
/proc/PID/task/TID/schedstat (nanoseconds, where the row's figures count
in clock ticks). Threads that took under 1 ms a minute are left out.
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the benchmarks
from window_bench_support import DEFAULT_BINARY, ENTRY_COUNT, PASSWORD, bench_entries, run_in_desktop_session

SETTLE_SECONDS = 12  # past GTK's default blink time-out of 10 s, after which a focused field's caret rests
TARGET_SHARE = 1.0  # percent of one core, all processes together, mascot shown
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
MODES = [("default", {}), ("compositing-off", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})]
ROLES = [("program", None), ("web process", "WebKitWebProces"), ("network process", "WebKitNetworkP")]


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60.0, help="length of each measurement (default 60)")
    parser.add_argument("--mode", choices=["both", *[name for name, _ in MODES]], default="both")
    parser.add_argument("--threads", action="store_true", help="also print each thread's share of each state")
    parser.add_argument("binary", nargs="?", default=os.fspath(DEFAULT_BINARY))
    return parser.parse_args()


def process_table():
    """{pid: (parent pid, command name, user + system ticks)} of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1 : text.rindex(")")]
        fields = text[text.rindex(")") + 2 :].split()
        # fields[0] is the state (stat field 3): utime and stime are fields 14 and 15.
        table[int(entry)] = (int(fields[1]), name, int(fields[11]) + int(fields[12]))
    return table


def program_roles(program_pid):
    """({pid: role} of the program and its descendants that have a role, the process table)."""
    table = process_table()
    family = {program_pid}
    grew = True
    while grew:
        grew = False
        for pid, (parent, _, _) in table.items():
            if parent in family and pid not in family:
                family.add(pid)
                grew = True
    roles = {}
    for pid in family:
        if pid not in table:
            continue
        name = table[pid][1]
        role = "program" if pid == program_pid else next((r for r, n in ROLES if n and name.startswith(n)), None)
        if role is not None:
            roles[pid] = role
    missing = [role for role, _ in ROLES if role not in roles.values()]
    if missing:
        raise AssertionError(f"no process found for: {', '.join(missing)}")
    return roles, table


def program_ticks(program_pid):
    """Ticks used so far by the program and each of its descendants, summed by role."""
    roles, table = program_roles(program_pid)
    ticks = {role: 0 for role, _ in ROLES}
    for pid, role in roles.items():
        ticks[role] += table[pid][2]
    return ticks


def thread_times(program_pid):
    """{(role, thread name): [nanoseconds run, times run]} of every thread of
    the program's processes, summed over threads of one name."""
    roles, _ = program_roles(program_pid)
    times = {}
    for pid, role in roles.items():
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue  # ended meanwhile
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as comm:
                    name = comm.read().strip()
                with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
                    ran, _, runs = schedstat.read().split()
            except OSError:
                continue
            key = (role, "main" if tid == str(pid) else name)
            entry = times.setdefault(key, [0, 0])
            entry[0] += int(ran)
            entry[1] += int(runs)
    return times


def measure_rest(program_pid, seconds):
    """Processor seconds per minute of each role over `seconds` of rest, and
    {(role, thread name): (processor milliseconds, times run) per minute}."""
    time.sleep(SETTLE_SECONDS)
    before, threads_before, started = program_ticks(program_pid), thread_times(program_pid), time.monotonic()
    time.sleep(seconds)
    after, threads_after, took = program_ticks(program_pid), thread_times(program_pid), time.monotonic() - started
    per_minute = 60.0 / took
    figures = {role: (after[role] - before[role]) / CLOCK_TICKS * per_minute for role, _ in ROLES}
    # A thread that started during the measurement counts from zero; one
    # that ended is not seen.
    threads = {
        key: (
            (ran - threads_before.get(key, [0, 0])[0]) / 1e6 * per_minute,
            (runs - threads_before.get(key, [0, 0])[1]) * per_minute,
        )
        for key, (ran, runs) in threads_after.items()
    }
    return figures, threads


def store_entries(w):
    """Writes ENTRY_COUNT entries and the mascot setting back on through the
    native side alone; the page takes them up with its next unlock."""
    vault = w.invoke("unlock", {"masterPassword": PASSWORD})
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    ids = [category["id"] for category in vault["categories"]]
    vault["entries"] = bench_entries(stamp, ids[0], ids[-1])
    vault["settings"]["showMascot"] = True
    w.invoke("save_vault", {"vault": vault})


def run_mode(mode, extra_env, seconds, show_threads):
    """Measures and prints each state of one rendering mode."""
    from journey_window import KEY_DEADLINE, Window

    w = Window(f"window-idle-{mode}", reduced_motion=False, extra_env=extra_env)
    try:
        program = w.s.browser_pid()
        w.s.set_window_rect(width=1280, height=800)
        if w.js("return matchMedia('(prefers-reduced-motion: reduce)').matches"):
            raise AssertionError("the page prefers reduced motion: the animations would not run")

        def measure(state, mascot):
            shown = w.js("return document.querySelector('.quillory-mascot') !== null")
            if shown != mascot:
                raise AssertionError(f"{state}: the mascot is {'shown' if shown else 'not shown'}")
            if mascot and w.js("return document.visibilityState") == "visible":
                w.wait_rest_motion()
            figures, threads = measure_rest(program, seconds)
            print_row(state, mascot, figures)
            if show_threads:
                print_threads(threads)

        w.create_vault(PASSWORD)
        w.js("document.activeElement?.blur()")
        measure("unlocked, mascot, empty vault", True)

        w.open_settings()
        w.click("checkbox", "Show mascot")
        w.wait("return document.querySelector('.quillory-mascot') === null")
        w.close_overlay()
        w.js("document.activeElement?.blur()")
        measure("unlocked, no mascot, empty vault", False)

        store_entries(w)
        w.lock_by_button()
        w.press_through_display("shift")
        measure("lock screen", False)

        w.unlock(PASSWORD)
        w.wait("return document.querySelectorAll('.entry-list .entry-row').length > 0", KEY_DEADLINE)
        w.js("document.activeElement?.blur()")
        measure(f"unlocked, mascot, {ENTRY_COUNT:,} entries", True)

        w.minimise()
        measure(f"minimised, mascot, {ENTRY_COUNT:,} entries", True)
        w.show_again()
        w.wait_rest_motion()
        problems = w.problems()
        if problems:
            raise AssertionError(f"page problems: {problems}")
    finally:
        w.close()


def print_header(mode):
    print(f"\n{mode}: processor seconds per minute at rest (share of one core)")
    print(f"{'state':36}" + "".join(f"{role:>17}" for role, _ in ROLES) + f"{'together':>12}{'share':>9}")


def print_row(state, mascot, figures):
    together = sum(figures.values())
    share = together / 60.0 * 100.0
    mark = "  over target" if mascot and share > TARGET_SHARE else ""
    print(
        f"{state:36}"
        + "".join(f"{figures[role]:17.2f}" for role, _ in ROLES)
        + f"{together:12.2f}{share:8.2f}%{mark}"
    )


def print_threads(threads):
    for (role, name), (milliseconds, runs) in sorted(threads.items(), key=lambda item: -item[1][0]):
        if milliseconds >= 1.0:
            print(f"    {role + ': ' + name:40}{milliseconds:9.1f} ms/min{runs:9.0f} runs/min")


def main():
    sys.stdout.reconfigure(line_buffering=True)  # each mode's table as soon as it is measured
    arguments = parse_arguments()
    options = [f"--seconds={arguments.seconds}", f"--mode={arguments.mode}"]
    if arguments.threads:
        options.append("--threads")
    run_in_desktop_session(__file__, lambda: measure_modes(arguments), arguments.binary, options)


def measure_modes(arguments):
    print(f"target: at most {TARGET_SHARE:g}% of one core, all processes together, mascot shown")
    print(f"each state settles {SETTLE_SECONDS} s, then is measured for {arguments.seconds:g} s")
    for mode, extra_env in MODES:
        if arguments.mode not in ("both", mode):
            continue
        print_header(mode)
        run_mode(mode, extra_env, arguments.seconds, arguments.threads)


if __name__ == "__main__":
    main()
