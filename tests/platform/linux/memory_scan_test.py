"""The memory scanner of the desktop memory test, run on this very process.

Run with /usr/bin/python3; needs no display (see memory_scan.py).
"""

import ctypes
import os
import secrets
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memory_scan  # noqa: E402


def address_of(buffer):
    return ctypes.addressof((ctypes.c_char * len(buffer)).from_buffer(buffer))


class MemoryScan(unittest.TestCase):
    def setUp(self):
        # Built from pieces, so no whole copy of it sits in this process
        # but the ones the test places.
        self.label, self.text = "needle", "Nd-" + secrets.token_hex(12) + "-\u0416"
        self.placed = []
        for encoding in ("utf-8", "utf-16-le"):
            needle = self.text.encode(encoding)
            # Three pages, the needle across the boundary of the first two.
            area = bytearray(3 * memory_scan.PAGE)
            start = address_of(area)
            offset = memory_scan.PAGE - start % memory_scan.PAGE - len(needle) // 2
            area[offset : offset + len(needle)] = needle
            self.placed.append((encoding, start + offset, area))
        self.addCleanup(self.placed.clear)

    def hits_at_the_placed_needles(self):
        found = {(h.encoding, h.address) for h in memory_scan.scan([os.getpid()], {self.label: self.text})}
        return {(encoding, address) for encoding, address, _ in self.placed} & found

    def test_finds_a_text_across_a_page_in_both_encodings_whatever_the_chunk(self):
        wanted = {(encoding, address) for encoding, address, _ in self.placed}
        default = memory_scan.CHUNK
        try:
            for chunk in (default, memory_scan.PAGE, 64):
                with self.subTest(chunk=chunk):
                    memory_scan.CHUNK = chunk
                    self.assertEqual(self.hits_at_the_placed_needles(), wanted)
        finally:
            memory_scan.CHUNK = default

    def test_both_readings_of_pagemap_see_the_pages_that_hold_the_needles(self):
        pid = os.getpid()
        maps = memory_scan.regions(pid)
        fd = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
        try:
            scanned = memory_scan._scan_present(fd)
            read = memory_scan._read_present(pid, fd, maps)
        finally:
            os.close(fd)
        readings = {"entry by entry": read}
        if scanned is not None:  # PAGEMAP_SCAN: Linux 6.7 and later
            readings["PAGEMAP_SCAN"] = scanned
        for name, runs in readings.items():
            for encoding, address, _ in self.placed:
                with self.subTest(reading=name, encoding=encoding):
                    self.assertTrue(any(start <= address < end for start, end in runs))

    def test_the_tree_of_a_process_holds_its_children(self):
        child = subprocess.Popen(["sleep", "60"])
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        tree = memory_scan.process_tree(os.getpid())
        self.assertEqual(tree[0], os.getpid())
        self.assertIn(child.pid, tree)


if __name__ == "__main__":
    unittest.main(verbosity=2)
