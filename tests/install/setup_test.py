"""What scripts/setup asks the package manager for, and what that brings
onto a machine that has none of it yet: the build's packages alone leave
every test tool off the machine; with --tests the tools are there.

scripts/setup runs in a copy of its folder, with apt-get, dpkg-query and
sudo replaced by recorders that install nothing, as on a machine without
any package. What the recorded request would install is apt's own answer:
a simulation against an empty package status, from this machine's package
lists.

    setup_test.py
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# Tools that only the tests use; an install must not bring any of them.
TEST_TOOLS = ["chromium", "xvfb", "gnome-keyring", "clang-14", "libgtest-dev", "webkit2gtk-driver"]

FAKES = {
    # Nothing is installed.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "apt-get": '#!/bin/sh\necho "$@" >>"$SETUP_TEST_RECORD"\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
}


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def run_setup(*arguments):
    """Runs scripts/setup with these arguments; its output, and each apt-get
    command line it ran, split into words."""
    with tempfile.TemporaryDirectory(prefix="quillory-setup-") as folder:
        root = pathlib.Path(folder)
        (root / "scripts").mkdir()
        shutil.copy2(SOURCE / "scripts" / "setup", root / "scripts" / "setup")
        # The page's Node.js is fetched elsewhere (scripts/page-node), not here.
        (root / "scripts" / "page-node").write_text("#!/bin/sh\n")
        fakes = root / "fakes"
        fakes.mkdir()
        for name, text in FAKES.items():
            (fakes / name).write_text(text)
        for path in [*fakes.iterdir(), root / "scripts" / "page-node"]:
            path.chmod(0o755)
        record = root / "apt-get.log"
        record.touch()
        environment = dict(os.environ, PATH=f"{fakes}:{os.environ['PATH']}", SETUP_TEST_RECORD=os.fspath(record))
        done = run([root / "scripts" / "setup", *arguments], env=environment)
        return done, [line.split() for line in record.read_text().splitlines()]


def requested_packages(*arguments):
    """The packages scripts/setup asks apt-get to install, with these arguments."""
    done, apt_get_calls = run_setup(*arguments)
    if done.returncode != 0:
        raise AssertionError(f"scripts/setup {' '.join(arguments)} failed:\n{done.stdout}")
    installs = [call for call in apt_get_calls if "install" in call]
    if len(installs) != 1:
        raise AssertionError(f"expected one apt-get install, found {installs}")
    return [word for word in installs[0] if not word.startswith("-") and word != "install"]


def installed_from_nothing(packages):
    """What apt would install for these packages on a machine with no package."""
    with tempfile.NamedTemporaryFile(prefix="quillory-empty-status-") as empty_status:
        simulated = run(
            ["apt-get", "--simulate", "-o", f"Dir::State::status={empty_status.name}", "-o", "Debug::NoLocking=1",
             "install", "--no-install-recommends", *packages],
            env=dict(os.environ, LC_ALL="C"),
        )
    if simulated.returncode != 0:
        raise AssertionError(f"apt-get --simulate failed:\n{simulated.stdout}")
    return {line.split()[1] for line in simulated.stdout.splitlines() if line.startswith("Inst ")}


class Setup(unittest.TestCase):
    def setUp(self):
        policy = run(["apt-cache", "policy", *TEST_TOOLS]).stdout
        if "Candidate: (none)" in policy or policy.count("Candidate:") != len(TEST_TOOLS):
            self.skipTest("this machine's package lists do not know every test tool (apt-get update)")

    def test_the_tests_tools_come_only_with_the_tests(self):
        cases = [
            # (arguments, whether the test tools are installed)
            ([], False),
            (["--tests"], True),
        ]
        for arguments, with_tools in cases:
            with self.subTest(arguments=arguments):
                installed = installed_from_nothing(requested_packages(*arguments))
                self.assertIn("cmake", installed)
                self.assertIn("libwebkit2gtk-4.1-dev", installed)
                found = [tool for tool in TEST_TOOLS if tool in installed]
                self.assertEqual(found, TEST_TOOLS if with_tools else [])

    def test_an_unknown_argument_installs_nothing(self):
        done, apt_get_calls = run_setup("--test")
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn("usage: scripts/setup [--tests]", done.stdout)
        self.assertEqual(apt_get_calls, [])

if __name__ == "__main__":
    unittest.main(verbosity=2)
