"""scripts/page-node uses nothing it fetched that differs from what it pins:
a package whose digest is not the pinned one is refused, and no Node.js is
left for the build to use.

scripts/page-node runs in a copy of its folder, with an `npm` in front of
the system's that "fetches" a package of other bytes.

    page_node_test.py
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# npm pack writes <name>-<version>.tgz into the current folder.
FAKE_NPM = """#!/bin/sh
spec=$(for word in "$@"; do :; done; echo "$word")
name=${spec%@*}
version=${spec##*@}
echo "not the package" >"$name-$version.tgz"
"""


class PageNode(unittest.TestCase):
    def test_a_package_without_its_pinned_digest_is_refused_and_nothing_is_installed(self):
        with tempfile.TemporaryDirectory(prefix="quillory-page-node-") as folder:
            root = pathlib.Path(folder)
            (root / "scripts").mkdir()
            shutil.copy2(SOURCE / "scripts" / "page-node", root / "scripts" / "page-node")
            fakes = root / "fakes"
            fakes.mkdir()
            (fakes / "npm").write_text(FAKE_NPM)
            (fakes / "npm").chmod(0o755)

            done = subprocess.run(
                [root / "scripts" / "page-node"],
                env=dict(os.environ, PATH=f"{fakes}:{os.environ['PATH']}"),
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                text=True,
            )

            self.assertNotEqual(done.returncode, 0, done.stdout)
            self.assertIn("does not have its pinned digest", done.stdout)
            self.assertEqual(sorted(p.name for p in (root / "build").iterdir()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
