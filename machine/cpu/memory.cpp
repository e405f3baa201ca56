// Segments over a flat host. Each segment value names one 64 KiB-aligned
// window of host memory; the first address seen in a window gets the next
// free segment number, so the numbers are small and stable for a run.
#include <gates.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// A program's DOS calls name the same few windows again and again (its
// stack, its data, the transfer area), so a window is first looked for in a
// small table indexed by its number's low bits; the map is asked only the
// first time a window is used and when two windows share a slot.
constexpr size_t kRecent = 64;

struct Recent {
    uintptr_t base = 1;  // no window's base: the slot is empty
    uint16_t seg = 0;
};

struct SegmentTable {
    std::unordered_map<uintptr_t, uint16_t> by_base;
    std::vector<uintptr_t> bases{0};  // segment 0 stays unused
};

SegmentTable &table()
{
    static SegmentTable t;
    return t;
}

// The recent windows and the bases by number are plain arrays set up before
// any code runs, so the calls that find what they look for there (nearly
// every call) pass no guard of a static and call nothing.
Recent recent[kRecent];
const uintptr_t *base_of = nullptr;  // table().bases, as it is now
size_t segments = 0;                  // how many numbers are given out

uint16_t new_segment(uintptr_t base)
{
    SegmentTable &t = table();
    Recent &slot = recent[(base >> 16) % kRecent];
    auto it = t.by_base.find(base);
    if (it != t.by_base.end()) {
        slot = Recent{base, it->second};
        return it->second;
    }
    if (t.bases.size() > 0xFFFF) {
        std::fputs("machine: segment table full\n", stderr);
        std::abort();
    }
    auto seg = static_cast<uint16_t>(t.bases.size());
    t.bases.push_back(base);
    base_of = t.bases.data();
    segments = t.bases.size();
    t.by_base.emplace(base, seg);
    slot = Recent{base, seg};
    return seg;
}

inline uint16_t segment_of(uintptr_t addr)
{
    uintptr_t base = addr & ~uintptr_t{0xFFFF};
    const Recent &slot = recent[(base >> 16) % kRecent];
    if (slot.base == base) return slot.seg;
    return new_segment(base);
}

char static_anchor;

}  // namespace

void cpu_far(const void *p, uint16_t *seg, uint16_t *off)
{
    auto addr = reinterpret_cast<uintptr_t>(p);
    *seg = segment_of(addr);
    *off = static_cast<uint16_t>(addr & 0xFFFF);
}

void *cpu_linear(uint16_t seg, uint16_t off)
{
    if (seg == 0 || seg >= segments) return nullptr;
    // Reads run on linearly from here, so an object that straddles two
    // windows is still read whole.
    return reinterpret_cast<void *>(base_of[seg] + off);
}

void cpu_seg_regs(uint16_t *cs, uint16_t *ss, uint16_t *ds, uint16_t *es)
{
    // Code and data do not move: their windows are found once. Every DOS
    // call asks for these.
    // The first call numbers them in the order code, stack, data.
    // The stack's window is the one of the call before, unless the stack
    // has grown across a window's edge since.
    static uint16_t code = 0, data = 0, stack = 0;
    static uintptr_t stack_base = 1;  // no window's base
    char local = 0;
    if (code == 0) code = segment_of(reinterpret_cast<uintptr_t>(&cpu_seg_regs));
    uintptr_t here = reinterpret_cast<uintptr_t>(&local);
    if ((here & ~uintptr_t{0xFFFF}) != stack_base) {
        stack = segment_of(here);
        stack_base = here & ~uintptr_t{0xFFFF};
    }
    *ss = stack;
    if (data == 0) data = segment_of(reinterpret_cast<uintptr_t>(&static_anchor));
    *cs = code;
    *ds = data;
    *es = *ds;
}
