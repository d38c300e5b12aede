"""What portal_session.sh hands the command it runs: every path it names
can be read where the command runs (as the user nobody, when the session
was started as root, whatever the checkout's mode).

Run by desktop.cmake as

    portal_session.sh python3 portal_session_staging_test.py SIBLING WORD

with SIBLING a file beside this script, WORD no path; QUILLORY_SESSION_FILES
naming two files of one name whose texts are "first" and "second", and
QUILLORY_STAGING_PROBE (listed in QUILLORY_SESSION_VARIABLES) a file whose
text is "probe".
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ARGUMENTS = sys.argv[1:]
del sys.argv[1:]


def text_of(path):
    with open(path) as file:
        return file.read().strip()


class Staging(unittest.TestCase):
    def test_the_modules_beside_the_script_come_with_it(self):
        import webdriver  # noqa: F401

        self.assertEqual(os.path.dirname(os.path.abspath(webdriver.__file__)), HERE)

    def test_an_argument_in_the_scripts_folder_names_its_copy_and_a_word_stays(self):
        sibling, word = ARGUMENTS
        self.assertEqual(os.path.dirname(sibling), HERE)
        self.assertTrue(os.access(sibling, os.R_OK), sibling)
        self.assertEqual(word, "word")

    def test_the_session_files_keep_their_order_and_two_of_one_name_stay_apart(self):
        files = os.environ["QUILLORY_SESSION_FILES"].split(":")
        self.assertEqual([text_of(path) for path in files], ["first", "second"])
        self.assertEqual(len(set(files)), 2)

    def test_a_listed_variable_names_a_readable_file(self):
        self.assertEqual(text_of(os.environ["QUILLORY_STAGING_PROBE"]), "probe")


if __name__ == "__main__":
    unittest.main(verbosity=2)
