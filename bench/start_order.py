#!/usr/bin/env python3
"""Writes cmake/start-order.ld: the input sections of the code a start-up
runs, and of the zeroed variables it touches.

usage: start_order.py OUT.ld MAP:RUN[,RUN...] ...

Each MAP is a program's link map (-Wl,-Map=...) and each RUN a trace of a
start-up of that very program: either a `valgrind --tool=callgrind
--dump-instr=yes --compress-pos=no --compress-strings=no` profile, which
gives the code, or the log of `valgrind --tool=lackey --trace-mem=yes`,
which gives the code and the data. Every instruction the runs executed in
the program is looked up in the map; the input sections holding them are
listed, those that ran in most runs first, so that the code every start-up
runs lies in the fewest pages. The zeroed variables the lackey runs touched
are listed the same way, to lie together at the head of .bss.
"""
import bisect
import re
import sys


VALGRIND_BASE = 0x108000


def read_map(path, kind=r'\.text'):
    """(start, end, section, file) of every input section whose name starts
    with `kind` (a pattern)."""
    out = []
    pending = None
    with open(path) as f:
        for line in f:  # the discarded sections come first
            if line.startswith('Linker script and memory map'):
                break
        for line in f:
            line = line.rstrip('\n')
            m = re.match(r'^ (' + kind + r'[^ \t]*)\s*$', line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r'^ (' + kind + r'[^ \t]*)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
            if m and (m.group(1) or pending):
                name = m.group(1) or pending
                start, size = int(m.group(2), 16), int(m.group(3), 16)
                if size:
                    out.append((start, start + size, name, m.group(4).strip()))
            pending = None
    out.sort()
    return out


def lackey(path):
    """Instruction and data addresses of a lackey log, in the program's
    own range (valgrind loads a position-independent program at
    VALGRIND_BASE), as link-time addresses."""
    code, data = set(), set()
    with open(path) as f:
        for line in f:
            m = re.match(r'^ ?([ILSM])\s+([0-9a-f]+),', line)
            if not m:
                continue
            a = int(m.group(2), 16) - VALGRIND_BASE
            if 0 <= a < (1 << 24):
                (code if m.group(1) == 'I' else data).add(a)
    return code, data


def traced(path, program):
    """(code, data) addresses of a run, from either kind of trace."""
    with open(path) as f:
        head = f.read(4096)
    if 'Lackey' in head:
        return lackey(path)
    return ran(path, program), set()


def ran(path, program):
    """Instruction addresses the run executed in the program. Under the
    program's own name callgrind gives them as link-time addresses; where it
    lost track of the object (`ob=???`) as run-time ones, and valgrind loads
    a position-independent program at VALGRIND_BASE, far below the
    libraries."""
    addrs = set()
    current = ''
    with open(path) as f:
        for line in f:
            if line.startswith('ob='):
                current = line[3:].strip()
            elif line.startswith('0x'):
                a = int(line.split()[0], 16)
                if current.endswith('/' + program):
                    addrs.add(a)
                elif current == '???' and VALGRIND_BASE <= a < VALGRIND_BASE + (1 << 24):
                    addrs.add(a - VALGRIND_BASE)
    return addrs


def pattern(section, file):
    if section in ('.text', '.text.startup', '.text.unlikely', '.text.exit', '.text.hot',
                   '.bss'):
        # A section of that name holds more than one function: name its file.
        m = re.match(r'^(.*/)?([^/(]+)\(([^)]+)\)$', file)  # archive(member)
        if m:
            return f'*{m.group(2)}:{m.group(3)}({section})'
        return f'*{file.rsplit("/", 1)[-1]}({section})'
    return f'*({section})'


def listed(counts, order, sections, addrs):
    """Adds the input sections holding addrs to the tallies."""
    starts = [s[0] for s in sections]
    seen = {}
    for a in addrs:
        i = bisect.bisect_right(starts, a) - 1
        if i >= 0 and sections[i][0] <= a < sections[i][1]:
            p = pattern(sections[i][2], sections[i][3])
            seen[p] = min(seen.get(p, a), a)
    for p in sorted(seen, key=seen.get):
        if p not in counts:
            order.append(p)
        counts[p] = counts.get(p, 0) + 1


def main():
    out = sys.argv[1]
    counts, order = {}, []
    data_counts, data_order = {}, []
    for arg in sys.argv[2:]:
        mp, runs = arg.split(':', 1)
        program = re.sub(r'\.map$', '', mp.rsplit('/', 1)[-1])
        text = read_map(mp)
        # The zeroed variables with sections of their own; a plain .bss
        # (crt files, objects built without data sections) is left alone.
        bss = [s for s in read_map(mp, r'\.bss') if s[2] != '.bss' or '.a(' in s[3]]
        for run in runs.split(','):
            code, data = traced(run, program)
            listed(counts, order, text, code)
            listed(data_counts, data_order, bss, data)
    # Stable: among sections run equally often, the first program's first.
    order.sort(key=lambda p: -counts[p])
    data_order.sort(key=lambda p: -data_counts[p])
    data_order = [p for p in data_order if 'listing_buffer' not in p]
    with open(out, 'w') as f:
        f.write("""/* The code every start-up of qtoday and qspace runs, placed together at
   the head of the program's text: scattered through it, it was six 64 KiB
   windows for the kernel to map, one page fault each. Written by
   bench/start_order.py from traced runs of `qtoday BENCH.DAT /N`,
   `qtoday BENCH.DAT /T` twice (making the marker, then finding it),
   `qtoday /?`, `qspace` and `qspace /?`; a section no longer in a program
   is ignored, and one the list misses only lies where it would have lain
   anyway. */
SECTIONS
{
  .text.start :
  {
    /* Every exit calls _fini, which does nothing; at the far end of the
       text it was a window of its own. */
    KEEP (*(SORT_NONE(.fini)))
""")
        for p in order:
            f.write(f'    {p}\n')
        f.write("""  }
}
INSERT BEFORE .text;
""")
        if data_order:
            f.write("""
/* The zeroed variables a start-up touches, together after the initialised
   data: scattered through .bss they were a page more to fault in. */
SECTIONS
{
  .bss.start (NOLOAD) :
  {
""")
            for p in data_order:
                f.write(f'    {p}\n')
            f.write("""  }
}
INSERT BEFORE .bss;
""")
        f.write("""
/* The first lister's 64 KiB buffer goes after every other zeroed variable:
   in their midst it put the ones after it on a page of their own, one more
   page to fault in at every start. */
SECTIONS
{
  .bss.last (NOLOAD) :
  {
    *(.bss._ZZN11dos_listing12_GLOBAL__N_114listing_bufferEvE5first)
  }
}
INSERT AFTER .bss;
""")
    print(f'{len(order)} text sections, {len(data_order)} zeroed variables', file=sys.stderr)


if __name__ == '__main__':
    main()
