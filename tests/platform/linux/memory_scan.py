"""Finds given texts in the resident memory of running processes.

Only pages that are present in memory are read (as /proc/PID/pagemap tells
them; a page never touched or handed back to the system holds nothing), each
through /proc/PID/mem. Each text is looked for in UTF-8 and in UTF-16LE, the
two forms in which the program, GLib and the web engine keep text (an ASCII
text in the engine's 8-bit strings is the same bytes as its UTF-8).

    memory_scan.py [--tree] [--context N] --text LABEL=TEXT ... PID ...

prints one line per hit: process, label, encoding, address and the
/proc/PID/maps region that holds it; --tree adds every descendant of each
PID; --context shows N bytes either side (the text itself shown as <LABEL>).
The exit status is 1 when anything was found.

Reading another process's memory needs ptrace access to it (the same user,
or root).
"""

import argparse
import bisect
import ctypes
import fcntl
import os
import struct
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")
CHUNK = 8 << 20  # bytes read at a time

# PAGEMAP_SCAN (Linux 6.7): runs of pages with the asked categories, in one
# call for the whole address space. Older kernels answer ENOTTY, and the
# scan falls back to reading pagemap entry by entry.
PAGE_IS_PRESENT = 1 << 3
PM_SCAN_ARG = struct.Struct("=12Q")  # size flags start end walk_end vec vec_len max_pages 4 masks
PAGEMAP_SCAN = (3 << 30) | (PM_SCAN_ARG.size << 16) | (ord("f") << 8) | 16
PAGE_REGION = struct.Struct("=3Q")  # start end categories
USER_SPACE_END = (1 << 47) - PAGE  # the highest end the kernel accepts on x86-64
REGIONS_PER_CALL = 4096


class Region:
    """One line of /proc/PID/maps."""

    def __init__(self, line):
        fields = line.split(maxsplit=5)
        start, end = fields[0].split("-")
        self.start, self.end = int(start, 16), int(end, 16)
        self.perms = fields[1]
        self.name = fields[5].strip() if len(fields) > 5 else "[anonymous]"

    def __str__(self):
        return f"{self.start:x}-{self.end:x} {self.perms} {self.name}"


class Hit:
    def __init__(self, pid, process, label, encoding, address, region, context):
        self.pid, self.process, self.label, self.encoding = pid, process, label, encoding
        self.address, self.region, self.context = address, region, context

    def __str__(self):
        text = f"{self.process}[{self.pid}] {self.label} ({self.encoding}) at {self.address:#x} in {self.region}"
        return text + (f": {self.context}" if self.context else "")


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def children_named(pid, name):
    """The children of `pid` whose command name is `name` (cut at 15 bytes,
    as the kernel keeps it)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                line = stat.read()
        except OSError:
            continue
        command = line[line.index("(") + 1 : line.rindex(")")]
        parent = int(line[line.rindex(")") + 2 :].split()[1])
        if parent == pid and command == name[:15]:
            found.append(int(entry))
    return found


def process_tree(root):
    """`root` and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, queue = [], [root]
    while queue:
        pid = queue.pop()
        tree.append(pid)
        queue.extend(children.get(pid, []))
    return tree


def regions(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return [Region(line) for line in maps if line.strip()]


def _scan_present(pagemap_fd):
    """Runs of present pages as (start, end), through PAGEMAP_SCAN; None
    when the kernel does not offer it."""
    vector = (ctypes.c_uint64 * (3 * REGIONS_PER_CALL))()
    runs, start = [], 0
    while start < USER_SPACE_END:
        arg = bytearray(
            PM_SCAN_ARG.pack(
                PM_SCAN_ARG.size, 0, start, USER_SPACE_END, 0, ctypes.addressof(vector), REGIONS_PER_CALL,
                0, 0, PAGE_IS_PRESENT, 0, PAGE_IS_PRESENT,
            )
        )
        try:
            count = fcntl.ioctl(pagemap_fd, PAGEMAP_SCAN, arg, True)
        except OSError:
            return None if not runs and start == 0 else runs
        for index in range(count):
            runs.append((vector[3 * index], vector[3 * index + 1]))
        walk_end = PM_SCAN_ARG.unpack(arg)[4]
        if walk_end <= start:
            break
        start = walk_end
    return runs


def _resident_regions(pid, maps):
    """The mappings of `maps` that /proc/PID/smaps reports with something
    resident."""
    resident, start = set(), None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = line.split(maxsplit=1)[0]
            if "-" in head and not head.endswith(":"):
                start = int(head.split("-")[0], 16)
            elif head == "Rss:" and int(line.split()[1]) > 0:
                resident.add(start)
    return [r for r in maps if r.start in resident]


def _read_present(pid, pagemap_fd, maps):
    """Runs of present pages, entry by entry of pagemap (bit 63: present),
    in the mappings that have anything resident."""
    batch_entries = 1 << 20
    nothing = bytes(8 * batch_entries)
    runs = []
    for region in _resident_regions(pid, maps):
        first = region.start // PAGE
        count = (region.end - region.start) // PAGE
        done = 0
        while done < count:
            batch = min(count - done, batch_entries)
            try:
                raw = os.pread(pagemap_fd, batch * 8, (first + done) * 8)
            except OSError:
                break
            if raw != nothing[: len(raw)]:
                for index, (entry,) in enumerate(struct.iter_unpack("=Q", raw)):
                    if entry >> 63:
                        address = (first + done + index) * PAGE
                        if runs and runs[-1][1] == address:
                            runs[-1] = (runs[-1][0], address + PAGE)
                        else:
                            runs.append((address, address + PAGE))
            done += batch
    return runs


def present_runs(pid, maps):
    fd = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
    try:
        runs = _scan_present(fd)
        return runs if runs is not None else _read_present(pid, fd, maps)
    finally:
        os.close(fd)


def needles(texts):
    """(label, encoding, bytes) for every text in both encodings."""
    out = []
    for label, text in texts.items():
        for encoding in ("utf-8", "utf-16-le"):
            out.append((label, encoding, text.encode(encoding)))
    return out


def _context(data, offset, size, label, width):
    if width <= 0:
        return ""
    before = data[max(0, offset - width) : offset]
    after = data[offset + size : offset + size + width]
    shown = lambda b: b.decode("latin-1").encode("unicode_escape").decode("ascii")  # noqa: E731
    return f"{shown(before)}<{label}>{shown(after)}"


def scan(pids, texts, context=0):
    """Every place in the present memory of `pids` that holds one of `texts`
    (a dict label -> text), as a list of Hit."""
    wanted = needles(texts)
    overlap = max(len(b) for _, _, b in wanted) - 1
    hits = []
    for pid in pids:
        process = process_name(pid)
        try:
            maps = regions(pid)
            runs = present_runs(pid, maps)
            memory = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
        except (FileNotFoundError, ProcessLookupError):
            continue  # the process has ended
        starts = [r.start for r in maps]
        seen = set()
        try:
            for run_start, run_end in runs:
                position = run_start
                while position < run_end:
                    length = min(CHUNK + overlap, run_end - position)
                    try:
                        data = os.pread(memory, length, position)
                    except OSError:
                        break  # a mapping that cannot be read this way ([vvar], device memory)
                    for label, encoding, needle in wanted:
                        offset = data.find(needle)
                        while offset >= 0:
                            address = position + offset
                            if (address, encoding) not in seen:
                                seen.add((address, encoding))
                                index = bisect.bisect_right(starts, address) - 1
                                region = maps[index] if index >= 0 and maps[index].end > address else "?"
                                note = _context(data, offset, len(needle), label, context)
                                hits.append(Hit(pid, process, label, encoding, address, region, note))
                            offset = data.find(needle, offset + 1)
                    if position + length >= run_end:
                        break
                    position += length - overlap
        finally:
            os.close(memory)
    return hits


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pids", nargs="+", type=int)
    parser.add_argument("--text", action="append", default=[], help="LABEL=TEXT to look for")
    parser.add_argument("--tree", action="store_true", help="also every descendant of each PID")
    parser.add_argument("--context", type=int, default=0, help="bytes shown either side of a hit")
    options = parser.parse_args()
    texts = dict(item.split("=", 1) for item in options.text)
    if not texts:
        parser.error("give at least one --text LABEL=TEXT")
    pids = [p for root in options.pids for p in (process_tree(root) if options.tree else [root])]
    hits = scan(pids, texts, options.context)
    for hit in hits:
        print(hit)
    print(f"{len(hits)} hits in {len(pids)} processes", file=sys.stderr)
    return 1 if hits else 0


if __name__ == "__main__":
    sys.exit(main())
