#!/usr/bin/env python3
"""Writes cmake/start-order.ld: the input sections of the code a start-up runs.

usage: start_order.py OUT.ld MAP:CALLGRIND[,CALLGRIND...] ...

Each MAP is a program's link map (-Wl,-Map=...) and each CALLGRIND a
`valgrind --tool=callgrind --dump-instr=yes --compress-pos=no
--compress-strings=no` run of that very program. Every instruction the runs
executed in the program is looked up in the map; the input sections holding
them are listed, those that ran in most runs first, so that the code every
start-up runs lies in the fewest pages.
"""
import bisect
import re
import sys


VALGRIND_BASE = 0x108000


def read_map(path):
    """(start, end, section, file) of every input text section."""
    out = []
    pending = None
    with open(path) as f:
        for line in f:  # the discarded sections come first
            if line.startswith('Linker script and memory map'):
                break
        for line in f:
            line = line.rstrip('\n')
            m = re.match(r'^ (\.text[^ \t]*)\s*$', line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r'^ (\.text[^ \t]*)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
            if m and (m.group(1) or pending):
                name = m.group(1) or pending
                start, size = int(m.group(2), 16), int(m.group(3), 16)
                if size:
                    out.append((start, start + size, name, m.group(4).strip()))
            pending = None
    out.sort()
    return out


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
    if section in ('.text', '.text.startup', '.text.unlikely', '.text.exit', '.text.hot'):
        # A section of that name holds more than one function: name its file.
        m = re.match(r'^(.*/)?([^/(]+)\(([^)]+)\)$', file)  # archive(member)
        if m:
            return f'*{m.group(2)}:{m.group(3)}({section})'
        return f'*{file.rsplit("/", 1)[-1]}({section})'
    return f'*({section})'


def main():
    out = sys.argv[1]
    counts = {}
    order = []
    for arg in sys.argv[2:]:
        mp, runs = arg.split(':', 1)
        program = re.sub(r'\.map$', '', mp.rsplit('/', 1)[-1])
        sections = read_map(mp)
        starts = [s[0] for s in sections]
        for run in runs.split(','):
            seen = {}
            for a in ran(run, program):
                i = bisect.bisect_right(starts, a) - 1
                if i >= 0 and sections[i][0] <= a < sections[i][1]:
                    seen[pattern(sections[i][2], sections[i][3])] = sections[i][0]
            for p in sorted(seen, key=seen.get):
                if p not in counts:
                    order.append(p)
                counts[p] = counts.get(p, 0) + 1
    # Stable: among sections run equally often, the first program's first.
    order.sort(key=lambda p: -counts[p])
    with open(out, 'w') as f:
        f.write("""/* The code every start-up of qtoday and qspace runs, placed together at
   the head of the program's text: scattered through it, it was six 64 KiB
   windows for the kernel to map, one page fault each. Written by
   bench/start_order.py from callgrind runs of `qtoday BENCH.DAT /N`,
   `qtoday BENCH.DAT /T`, `qtoday /?`, `qspace` and `qspace /?`; a section
   no longer in a program is ignored, and one the list misses only lies
   where it would have lain anyway. */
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
    print(f'{len(order)} sections', file=sys.stderr)


if __name__ == '__main__':
    main()
