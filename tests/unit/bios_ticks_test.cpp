// tone_wait over a tick source the test drives, and the call gate's refusal
// of vectors outside the BIOS range.
#include "console/screen.h"
#include "console/tones.h"
#include "timer/tick_source.h"

#include <gtest/gtest.h>

namespace {

uint32_t next_tick;
int reads;

// Each read of the clock sees the count one tick further on.
uint32_t advancing()
{
    reads++;
    return next_tick++;
}

// The count jumps by five ticks between two reads.
uint32_t jumping()
{
    reads++;
    uint32_t now = next_tick;
    next_tick += 5;
    return now;
}

class TickTest : public ::testing::Test {
protected:
    void SetUp() override { reads = 0; }
    void TearDown() override { pc_timer::set_tick_source(nullptr); }
};

TEST_F(TickTest, WaitRunsAcrossTheLowWordWrap)
{
    struct Case {
        uint32_t start;
        uint16_t ticks;
    } cases[] = {
        {0x0000FFF0, 0x20},   // low word 65520 to 16
        {0x0001FFFF, 1},      // 65535 to 0
        {0x0017FFFE, 3},      // the high word changes too
        {0x00000100, 10},     // no wrap, for comparison
    };
    pc_timer::set_tick_source(advancing);
    for (const Case &c : cases) {
        next_tick = c.start;
        reads = 0;
        EXPECT_EQ(tone_wait(c.ticks), c.ticks) << std::hex << c.start;
        EXPECT_EQ(reads, c.ticks + 1) << std::hex << c.start;
    }
}

TEST_F(TickTest, WaitReturnsTheTicksThatPassed)
{
    // Across the wrap the count moves by five per read: a wait of 3 ends
    // after the first step and says 5 passed.
    pc_timer::set_tick_source(jumping);
    next_tick = 0xFFFE;
    EXPECT_EQ(tone_wait(3), 5);
    EXPECT_EQ(reads, 2);
}

TEST_F(TickTest, WaitOfNothingReturnsAtOnce)
{
    pc_timer::set_tick_source(advancing);
    next_tick = 0x1234;
    EXPECT_EQ(tone_wait(0), 0);
    EXPECT_EQ(reads, 1);
}

TEST(RomCall, RefusesVectorsOutsideTheBios)
{
    for (int vector : {0x21, 0x0F, 0x20, 0x00, 0xFF}) {
        uint16_t ax = 0x0200, bx = 1, cx = 2, dx = 'A', flags = 0x5555;
        EXPECT_EQ(rom_call(vector, &ax, &bx, &cx, &dx, &flags), -1) << vector;
        EXPECT_EQ(ax, 0x0200);
        EXPECT_EQ(bx, 1);
        EXPECT_EQ(cx, 2);
        EXPECT_EQ(dx, 'A');
        EXPECT_EQ(flags, 0x5555);
    }
}

TEST(TuneTable, HoldsFiftyTwoWordsClosedByTheEndWord)
{
    EXPECT_EQ(sizeof tune_table / sizeof tune_table[0], 52u);
    EXPECT_EQ(tune_table[51], 31999);
    int tunes = 0;
    for (int16_t word : tune_table)
        if (word > 31900 && word < 31999) tunes++;
    EXPECT_EQ(tunes, 8);
}

}  // namespace
