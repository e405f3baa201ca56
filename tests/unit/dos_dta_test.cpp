// The find calls and the program share DOS's one transfer address: each DOS
// call is counted at the gate, and what the program sees of the address
// (asking for it, its own finds into it) is checked around the library's.
#include "dos/dos.h"

#include "drive_fixture.h"

#include <gates.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Every interrupt of this test program passes here (linked with the
// linker's --wrap of cpu_int, by its C++ symbol), so the DOS calls a library
// routine makes can be counted.
static int dos_calls;
extern "C" void __real__Z7cpu_intiP7CpuRegs(int vector, CpuRegs *regs);
extern "C" void __wrap__Z7cpu_intiP7CpuRegs(int vector, CpuRegs *regs)
{
    if (vector == 0x21) dos_calls++;
    __real__Z7cpu_intiP7CpuRegs(vector, regs);
}

namespace {

using test::TempDir;
using Names = std::vector<std::string>;

class DtaTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 20; i++) d.add("FILE" + std::to_string(10 + i) + ".TXT");
        test::map_drives("C=" + d.path(), d.path());
    }

    static FarPtr dta()
    {
        FarPtr far;
        os_get_dta(&far);
        return far;
    }

    // A find of the program's own, straight through os_call: DOS fills
    // whatever transfer address the program has.
    static int own_find_first(const char *pattern)
    {
        RegBlock regs;
        os_regs_init(&regs);
        regs.ax = 0x4E00;
        regs.cx = 0;
        FarPtr far;
        os_far_ptr(pattern, &far);
        regs.ds = far.seg;
        regs.dx = far.off;
        return os_call(&regs);
    }

    TempDir d;
};

bool same(const FarPtr &a, const FarPtr &b)
{
    return a.seg == b.seg && a.off == b.off;
}

TEST_F(DtaTest, AWalkOfFindNextsCostsOneDosCallEach)
{
    static uint8_t mine[64];
    FarPtr set;
    os_far_ptr(mine, &set);
    os_set_dta(&set);
    FindRecord rec;
    ASSERT_EQ(os_find_first("*.TXT", 0, &rec), 0);
    Names names{rec.name};
    for (;;) {
        dos_calls = 0;
        int st = os_find_next(&rec);
        EXPECT_EQ(dos_calls, 1) << "after " << names.back();
        if (st != 0) break;
        names.push_back(rec.name);
    }
    EXPECT_EQ(names.size(), 20u);
    dos_calls = 0;
    ASSERT_EQ(os_find_first("FILE1?.TXT", 0, &rec), 0);
    EXPECT_EQ(dos_calls, 1) << "a find first after a find";
    // The program's transfer address is the one it set, whatever the find
    // calls did with it in between.
    EXPECT_TRUE(same(dta(), set));
}

TEST_F(DtaTest, TheProgramsOwnFindsFillItsOwnTransferAddress)
{
    static uint8_t mine[64];
    FarPtr set;
    os_far_ptr(mine, &set);
    os_set_dta(&set);

    FindRecord rec;
    Names listed;
    ASSERT_EQ(os_find_first("*.TXT", 0, &rec), 0);
    listed.push_back(rec.name);
    for (int i = 0; i < 20; i++) {
        // Between the library's finds, one of the program's own: it lands
        // in the program's area and leaves the library's search where it was.
        std::memset(mine, 0, sizeof mine);
        std::string own = "FILE" + std::to_string(10 + (7 * i) % 20) + ".TXT";
        ASSERT_EQ(own_find_first(own.c_str()), 0) << own;
        EXPECT_STREQ(reinterpret_cast<const char *>(mine + 30), own.c_str());
        EXPECT_TRUE(same(dta(), set));
        if (os_find_next(&rec) != 0) break;
        listed.push_back(rec.name);
    }
    Names all;
    for (int i = 0; i < 20; i++) all.push_back("FILE" + std::to_string(10 + i) + ".TXT");
    EXPECT_EQ(listed, all);
}

TEST_F(DtaTest, TheAreaItselfAndANewAddressAreKeptAsSet)
{
    FindRecord rec;
    ASSERT_EQ(os_find_first("*.TXT", 0, &rec), 0);
    FarPtr area;
    os_far_ptr(os_find_area, &area);
    os_set_dta(&area);
    dos_calls = 0;
    EXPECT_EQ(os_find_next(&rec), 0);
    EXPECT_EQ(dos_calls, 1);
    EXPECT_STREQ(rec.name, "FILE11.TXT");
    EXPECT_TRUE(same(dta(), area));

    static uint8_t other[64];
    FarPtr set;
    os_far_ptr(other, &set);
    os_set_dta(&set);
    EXPECT_EQ(os_find_next(&rec), 0);
    EXPECT_STREQ(rec.name, "FILE12.TXT");
    EXPECT_TRUE(same(dta(), set));
    ASSERT_EQ(own_find_first("FILE29.TXT"), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(other + 30), "FILE29.TXT");
}

}  // namespace
