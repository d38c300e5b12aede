"""The shipped program's process as the system sees it.

- Started as usual, its process is named after it (/proc/PID/comm), so that
  pgrep, pidof, killall and system monitors find it, and it says nothing on
  standard error about settings it could not apply.
- Started through the dynamic loader, and under glibc's malloc debugging
  (its library preloaded, MALLOC_CHECK_=3), it shows its window, under its
  own name too. The second
  is skipped for a build under AddressSanitizer, whose allocator must come
  first.
- Under an allocator preloaded into it (tcmalloc, jemalloc) it shows its
  window and says once that freed memory is not wiped; a block freed twice
  after start stops it at the second free with the C library's message.
  Both skipped under AddressSanitizer.
- A crash writes no core file: under a core limit as high as allowed, its
  web process and then the program (unless it ended on the loss already)
  end on SIGABRT, and no new file appears
  where the kernel would write one. Skipped where the kernel hands dumps to
  a program (a pipe in /proc/sys/kernel/core_pattern): what that program
  keeps cannot be seen from here.

Run through desktop_session.sh with /usr/bin/python3; QUILLORY_BINARY names
the program. Usage: process_start_test.py <TestClass>.
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_window_test import quillory_window, web_processes  # noqa: E402
from webdriver import DEADLINE  # noqa: E402

BINARY = os.environ.get("QUILLORY_BINARY", "")
CORE_PATTERN = "/proc/sys/kernel/core_pattern"


def built_with_address_sanitizer():
    needed = subprocess.run(["readelf", "-d", BINARY], stdout=subprocess.PIPE, text=True, check=True).stdout
    return "libasan" in needed


def program_interpreter():
    headers = subprocess.run(["readelf", "-l", BINARY], stdout=subprocess.PIPE, text=True, check=True).stdout
    for line in headers.splitlines():
        if "Requesting program interpreter:" in line:
            return line.split(":", 1)[1].strip().rstrip("]")
    raise AssertionError("the program names no interpreter")


def start(command, cwd=None, core_limit=None, **extra_env):
    """The program on a fresh HOME; stderr is kept for the checks."""
    env = dict(os.environ, HOME=tempfile.mkdtemp(prefix="quillory-home-"))
    # AddressSanitizer turns core dumps off by itself unless told not to.
    env["ASAN_OPTIONS"] = "detect_leaks=0:disable_coredump=0"
    env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
    env.update(extra_env)

    def set_core_limit():
        if core_limit is not None:
            resource.setrlimit(resource.RLIMIT_CORE, (core_limit, core_limit))

    return subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, preexec_fn=set_core_limit)


def end(program):
    if program.poll() is None:
        program.terminate()
    try:
        _, errors = program.communicate(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        program.kill()
        _, errors = program.communicate()
    return errors


def own_warnings(errors):
    return [line for line in errors.splitlines() if line.startswith("quillory: ")]


class ProcessStart(unittest.TestCase):
    def test_started_as_usual_it_keeps_its_name_and_warns_of_nothing(self):
        program = start([BINARY])
        try:
            quillory_window(program)
            with open(f"/proc/{program.pid}/comm") as comm:
                self.assertEqual(comm.read().strip(), "quillory")
        finally:
            errors = end(program)
        self.assertEqual(own_warnings(errors), [])

    def test_it_shows_its_window_however_it_is_started(self):
        ways = [("through the dynamic loader", [program_interpreter(), BINARY], {})]
        if not built_with_address_sanitizer():
            ways.append(("under glibc's malloc debugging", [BINARY],
                         {"LD_PRELOAD": "libc_malloc_debug.so.0", "MALLOC_CHECK_": "3"}))
        for way, command, env in ways:
            with self.subTest(way):
                program = start(command, **env)
                try:
                    quillory_window(program)
                    self.assertIsNone(program.poll(), f"the program ended {way}")
                    with open(f"/proc/{program.pid}/comm") as comm:
                        self.assertEqual(comm.read().strip(), "quillory", way)
                finally:
                    errors = end(program)
                self.assertEqual(own_warnings(errors), [], way)


# Allocators that hardened or tuned systems preload into every program
# (LD_PRELOAD, /etc/ld.so.preload); scripts/setup --tests installs them.
PRELOADED_ALLOCATORS = ["libtcmalloc_minimal.so.4", "libjemalloc.so.2"]
NOT_WIPED = "quillory: freed memory is not wiped in this process: its allocator is not the C library's"
# glibc's words for a double free: the thread cache's check, or the fast
# bin's when the first free filed the block there (seen once in a loaded
# run); either stops the process at the second free.
DOUBLE_FREE = ("free(): double free detected in tcache 2", "double free or corruption (fasttop)")


class PreloadedAllocators(unittest.TestCase):
    """The program stands aside for an allocator preloaded into it, and says
    once that what it frees is not wiped (lock_memory_test.py unlocks and
    locks a vault under each)."""

    def test_it_shows_its_window_under_a_preloaded_allocator_and_says_freed_memory_is_not_wiped(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer's allocator must come first")
        for library in PRELOADED_ALLOCATORS:
            with self.subTest(library):
                program = start([BINARY], LD_PRELOAD=library)
                try:
                    quillory_window(program)
                    self.assertIsNone(program.poll(), f"the program ended under {library}")
                finally:
                    errors = end(program)
                self.assertNotIn(f"{library}' from LD_PRELOAD cannot be preloaded", errors)
                self.assertEqual(own_warnings(errors), [NOT_WIPED], library)


class DoubleFree(unittest.TestCase):
    def test_a_block_freed_twice_after_start_stops_the_program_at_the_second_free(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer reports a double free in its own words")
        library = os.environ["QUILLORY_FREE_TWICE_LIBRARY"]
        program = start([BINARY], LD_PRELOAD=library)
        try:
            program.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.fail("the program lives on after a block was freed twice")
        finally:
            errors = end(program)
        self.assertEqual(program.returncode, -signal.SIGABRT, errors)
        self.assertTrue(any(words in errors for words in DOUBLE_FREE), errors)


class CrashDumps(unittest.TestCase):
    def test_neither_the_program_nor_its_web_process_leaves_a_core_file(self):
        with open(CORE_PATTERN) as f:
            pattern = f.read().strip()
        if pattern.startswith("|"):
            self.skipTest(f"core dumps go to a program ({pattern}); its store cannot be checked")
        _, hard = resource.getrlimit(resource.RLIMIT_CORE)
        if hard == 0:
            self.skipTest("the hard core limit is 0 here: no process could dump")
        directory = tempfile.mkdtemp(prefix="quillory-crash-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        # Where the kernel writes a core: the crashed process's working
        # directory for a plain name, else the pattern's own directory.
        places = [directory] + ([os.path.dirname(pattern)] if pattern.startswith("/") else [])
        before = {place: set(os.listdir(place)) for place in places}

        program = start([BINARY], cwd=directory, core_limit=hard)
        try:
            quillory_window(program)
            web = web_processes(program.pid)
            self.assertTrue(web, "the program has no web process")
            for pid in web:
                os.kill(pid, signal.SIGABRT)
            time.sleep(1)  # the kernel writes a dump before the process is gone
            # The program may have ended on the loss already, by a signal
            # that dumps as well.
            if program.poll() is None:
                os.kill(program.pid, signal.SIGABRT)
            program.communicate(timeout=DEADLINE)
        finally:
            end(program)
        self.assertLess(program.returncode, 0, "the program did not end by a signal")
        for place in places:
            self.assertEqual(set(os.listdir(place)) - before[place], set(), f"a core file was written in {place}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
