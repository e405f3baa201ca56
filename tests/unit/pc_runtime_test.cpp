// The DOS runtime's heap over an arena of the size a program has, and its
// 64-bit division against the host's.
#include "heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
// These are the helper names compilers call for 64-bit division on 32-bit targets. The tests call
// them by name, because a plain n / d is the host's own division and serves as the reference.
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t *r);
int64_t __divmoddi4(int64_t n, int64_t d, int64_t *r);
}

namespace {

enum { ARENA = 40000 };
// The heap tests share this memory, so each calls pc_heap_init before its first take.
alignas(8) unsigned char arena[ARENA];

struct Taken {
    unsigned char *p;
    size_t size;
    unsigned char fill;
};

TEST(PcHeap, BlocksNeverOverlapAndEverythingComesBack)
{
    pc_heap_init(arena, arena + ARENA);
    std::mt19937 rng(5);
    std::vector<Taken> taken;
    // Two rounds in three take a block, so the arena tends to fill up and takes are also tried
    // with little room left.
    for (int round = 0; round < 20000; round++) {
        if (taken.empty() || rng() % 3 != 0) {
            size_t size = 1 + rng() % (rng() % 10 == 0 ? 3000 : 100);
            auto *p = (unsigned char *)pc_heap_take(size);
            if (p == nullptr) continue;  // full: frees follow
            ASSERT_EQ((uintptr_t)p % 4, 0u);
            ASSERT_GE(p, arena);
            ASSERT_LE(p + size, arena + ARENA);
            unsigned char fill = (unsigned char)rng();
            std::memset(p, fill, size);
            taken.push_back({p, size, fill});
        } else {
            size_t i = rng() % taken.size();
            // The fill is checked just before the block is given back, so any write by the heap or
            // through another block since it was taken shows here.
            for (size_t k = 0; k < taken[i].size; k++)
                ASSERT_EQ(taken[i].p[k], taken[i].fill) << "a block was overwritten";
            pc_heap_give(taken[i].p);
            // The last entry moves into the gap. Order does not matter, since the next block to
            // free is picked at random anyway.
            taken[i] = taken.back();
            taken.pop_back();
        }
    }
    for (const Taken &t : taken) pc_heap_give(t.p);
    // Freed neighbours merge again: the whole arena is one block once more.
    void *all = pc_heap_take(ARENA - 16);
    // The 16 bytes held back leave room for the heap's own bookkeeping. A request for 39984 bytes
    // cannot succeed while the arena is still split into smaller pieces.
    EXPECT_NE(all, nullptr);
    pc_heap_give(all);
}

TEST(PcHeap, RefusesWhatDoesNotFit)
{
    pc_heap_init(arena, arena + 1000);
    EXPECT_EQ(pc_heap_take(0), nullptr);
    EXPECT_EQ(pc_heap_take(2000), nullptr);
    EXPECT_EQ(pc_heap_take(70000), nullptr);  // more than a segment
    // The product is 2^32, which a 32-bit multiplication would wrap to 0.
    EXPECT_EQ(pc_heap_take_cleared(0x10000, 0x10000), nullptr);  // a product past the segment
    void *a = pc_heap_take(900);
    ASSERT_NE(a, nullptr);
    // With 900 of the 1000 bytes taken, at most 100 are left; the same request succeeds once a is
    // given back.
    EXPECT_EQ(pc_heap_take(200), nullptr);
    pc_heap_give(a);
    EXPECT_NE(pc_heap_take(200), nullptr);
}

TEST(PcHeap, CallocClearsAndReallocKeeps)
{
    pc_heap_init(arena, arena + ARENA);
    // The block is dirtied and freed first, so that the cleared take of 16 times 4 bytes can land
    // on memory that is not already zero.
    auto *p = (unsigned char *)pc_heap_take(64);
    std::memset(p, 0xAA, 64);
    pc_heap_give(p);
    auto *z = (unsigned char *)pc_heap_take_cleared(16, 4);
    for (int i = 0; i < 64; i++) ASSERT_EQ(z[i], 0);
    std::memcpy(z, "keep this", 10);
    auto *bigger = (char *)pc_heap_resize(z, 5000);
    ASSERT_NE(bigger, nullptr);
    EXPECT_STREQ(bigger, "keep this");
    pc_heap_give(bigger);
}

TEST(PcDivide, AgainstTheHost)
{
    std::mt19937_64 rng(6);
    const uint64_t edges[] = {1, 2, 3, 7, 10, 1000000000, 0xFFFFFFFF, 0x100000000, 0x100000001,
                              UINT64_MAX, UINT64_MAX - 1, (uint64_t)INT64_MAX, (uint64_t)INT64_MIN};
    std::vector<uint64_t> values(std::begin(edges), std::end(edges));
    for (int i = 0; i < 20000; i++) values.push_back(rng() >> (rng() % 64));
    for (size_t i = 0; i + 1 < values.size(); i++) {
        uint64_t n = values[i], d = values[(i * 7 + 3) % values.size()];
        // The random shift can produce zeros, and dividing by zero is undefined on the host.
        if (d == 0) continue;
        uint64_t r;
        ASSERT_EQ(__udivdi3(n, d), n / d) << n << " / " << d;
        ASSERT_EQ(__umoddi3(n, d), n % d) << n << " % " << d;
        ASSERT_EQ(__udivmoddi4(n, d, &r), n / d);
        ASSERT_EQ(r, n % d);
        // The same bits are read again as signed values, so UINT64_MAX becomes -1. Quotients
        // truncate toward zero and remainders take the dividend's sign: -7 by 2 gives -3 and -1.
        auto sn = (int64_t)n, sd = (int64_t)d;
        if (sn == INT64_MIN && sd == -1) continue;  // overflows on the host too
        int64_t sr;
        ASSERT_EQ(__divdi3(sn, sd), sn / sd) << sn << " / " << sd;
        ASSERT_EQ(__moddi3(sn, sd), sn % sd) << sn << " % " << sd;
        ASSERT_EQ(__divmoddi4(sn, sd, &sr), sn / sd);
        ASSERT_EQ(sr, sn % sd);
    }
}

}  // namespace
