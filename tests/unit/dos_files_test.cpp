// Drives, handles, stamps, attributes and disk space through os_call, over
// real files and real extended attributes.
#include "dos/dos.h"

#include "drive_fixture.h"

#include <gates.h>

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <string>

namespace {

using test::TempDir;

FindRecord found(const char *name)
{
    FindRecord rec{};
    EXPECT_EQ(os_find_first(name, 0x17, &rec), 0) << name;
    return rec;
}

TEST(Drives, CurrentDirectoryForms)
{
    TempDir c, d;
    c.add("DOS/UTIL/");
    d.add("DATA/");
    test::map_drives("C=" + c.path() + ";D=" + d.path(), c.path());
    char buf[67];
    EXPECT_EQ(os_get_drive(), 2);
    ASSERT_EQ(os_get_cwd(0, buf), 0);
    EXPECT_STREQ(buf, "C:\\");
    ASSERT_EQ(os_chdir("\\DOS\\UTIL"), 0);
    ASSERT_EQ(os_get_cwd(0, buf), 0);
    EXPECT_STREQ(buf, "C:\\DOS\\UTIL");
    ASSERT_EQ(os_chdir(".."), 0);
    ASSERT_EQ(os_get_cwd(3, buf), 0);
    EXPECT_STREQ(buf, "C:\\DOS");
    // Each drive keeps its own current directory.
    ASSERT_EQ(os_chdir("D:DATA"), 0);
    ASSERT_EQ(os_get_cwd(4, buf), 0);
    EXPECT_STREQ(buf, "D:\\DATA");
    ASSERT_EQ(os_get_cwd(0, buf), 0);
    EXPECT_STREQ(buf, "C:\\DOS");
    strcpy(buf, "unchanged");
    EXPECT_EQ(os_get_cwd(5, buf), 15);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(os_chdir("NOWHERE"), 3);
}

TEST(Drives, StartingDirectoryIsTheCurrentOne)
{
    TempDir c;
    c.add("WORK/deep/");
    test::map_drives("", c / "WORK/deep");
    char buf[67];
    ASSERT_EQ(os_get_cwd(0, buf), 0);
    EXPECT_STREQ(buf, "C:\\");  // unset: C: is rooted where the program starts
    test::map_drives("C=" + c.path(), c / "WORK/deep");
    ASSERT_EQ(os_get_cwd(0, buf), 0);
    EXPECT_STREQ(buf, "C:\\WORK\\DEEP");
}

class FilesTest : public testing::Test {
protected:
    void SetUp() override { test::map_drives("C=" + d.path(), d.path()); }
    TempDir d;
};

// The error codes every kind shares are in drive_kind_test.
TEST_F(FilesTest, HandleErrors)
{
    int h = 0;
    d.add("X.DAT");
    EXPECT_EQ(os_set_file_time(19, 0, 0), 6);
    EXPECT_EQ(os_create("NODIR\\NEW.DAT", &h, 0), 3);
    EXPECT_EQ(h, -1);

    int handles[15];
    for (int &each : handles) ASSERT_EQ(os_open("X.DAT", &each, 0), 0);
    EXPECT_EQ(os_open("X.DAT", &h, 0), 4);  // the 21st file of the program
    for (int each : handles) EXPECT_EQ(os_close(each), 0);
}

TEST_F(FilesTest, CreateCutsTruncatesAndMarksArchive)
{
    int h;
    ASSERT_EQ(os_create("log.dat", &h, 0), 0);
    EXPECT_EQ(os_close(h), 0);
    EXPECT_TRUE(test::fs::exists(d / "log.dat")) << "the host name keeps the case it was given";
    EXPECT_EQ(test::get_xattr(d / "log.dat"), "0x20");
    EXPECT_EQ(found("LOG.DAT").attr, 0x20);

    ASSERT_EQ(os_create("LONGERNAME.TEXT", &h, 0), 0);
    os_close(h);
    EXPECT_TRUE(test::fs::exists(d / "LONGERNA.TEX")) << "typed names are cut to 8.3";

    d.add("FULL.DAT", "contents");
    ASSERT_EQ(os_create("full.dat", &h, 0), 0);
    os_close(h);
    EXPECT_EQ(test::fs::file_size(d / "FULL.DAT"), 0u);
    EXPECT_FALSE(test::fs::exists(d / "full.dat"));
}

// DOS names are code page 437, host names UTF-8: a created name is found
// again by the same DOS name, and a name DOS cannot hold is never made.
TEST_F(FilesTest, CreatedNamesBeyondAsciiAreFoundAgain)
{
    int h;
    ASSERT_EQ(os_create("CAF\x90.DAT", &h, 0), 0);
    os_close(h);
    EXPECT_TRUE(test::fs::exists(d / "CAF\xc3\x89.DAT")) << "the host name is UTF-8";
    EXPECT_STREQ(found("CAF\x90.DAT").name, "CAF\x90.DAT");
    d.add("na\xc3\xafve.txt");  // made on the host: shown in code page 437
    EXPECT_STREQ(found("NA\x8bVE.TXT").name, "NA\x8bVE.TXT");
    d.add("\xe2\x82\xac.TXT");  // the euro sign: no code page 437 form, an alias
    FindRecord rec;
    EXPECT_NE(os_find_first("\xe2\x82\xac.TXT", 0, &rec), 0);
    for (const char *name : {".DAT", "A*.DAT", "B?.DAT"}) {
        EXPECT_EQ(os_create(name, &h, 0), 3) << name;
    }
    int entries = 0;
    for (auto &e : test::fs::directory_iterator(d.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 3);
}

// Read-only set through DOS refuses create on every kind (drive_kind_test);
// on a host drive a file the owner may not write is read-only too, and so
// is one whose extended attribute alone says so.
TEST_F(FilesTest, ReadOnlyFromTheHostRefusesCreate)
{
    d.add("RO.DAT", "keep");
    chmod((d / "RO.DAT").c_str(), 0444);
    int h = 0;
    EXPECT_EQ(os_create("RO.DAT", &h, 0), 5);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(test::fs::file_size(d / "RO.DAT"), 4u);
    EXPECT_EQ(os_open("RO.DAT", &h, 1), 5);
    ASSERT_EQ(os_open("RO.DAT", &h, 0), 0);
    os_close(h);
    d.add("XRO.DAT");
    setxattr((d / "XRO.DAT").c_str(), "user.DOSATTRIB", "0x21", 4, 0);
    EXPECT_EQ(os_create("XRO.DAT", &h, 0), 5);
}

// The words go through a host time: what mktime makes of them is what
// reads back (the round trips every kind shares are in drive_kind_test).
TEST_F(FilesTest, FileTimeGoesThroughLocalTime)
{
    d.add("STAMP.DAT");
    const struct {
        DosDate date;
        DosTime time;
    } cases[] = {
        {(46 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29}, // 29 Feb 2026 rolls to 1 Mar
        {(20 << 9) | (6 << 5) | 30, (2 << 11) | (30 << 5)},      // summer time in any TZ
    };
    for (auto &c : cases) {
        int h;
        ASSERT_EQ(os_open("STAMP.DAT", &h, 0), 0);  // reading is enough to re-date
        ASSERT_EQ(os_set_file_time(h, c.date, c.time), 0);
        ASSERT_EQ(os_close(h), 0);
        FindRecord rec = found("STAMP.DAT");
        if (c.date == ((46 << 9) | (2 << 5) | 29)) {
            EXPECT_EQ(rec.date, (46 << 9) | (3 << 5) | 1);
            continue;
        }
        EXPECT_EQ(rec.date, c.date);
        EXPECT_EQ(rec.time, c.time);
    }
}

// A file opened for reading just after a find of it, as a tool re-dates
// the files it finds: re-dated through its handle, its date read back, its
// handle counted among the twenty and closed once.
TEST_F(FilesTest, FilesOpenedRightAfterTheirFind)
{
    d.add("A.DAT");
    d.add("sub/B.DAT");
    const DosDate date = (7 << 9) | (12 << 5) | 25;
    const DosTime time = (13 << 11) | (45 << 5) | 29;
    for (const char *name : {"A.DAT", "SUB\\B.DAT", "C:\\SUB\\B.DAT"}) {
        FindRecord rec{};
        ASSERT_EQ(os_find_first(name, 0x16, &rec), 0) << name;
        int h = 0;
        ASSERT_EQ(os_open(name, &h, 0), 0) << name;
        ASSERT_EQ(os_set_file_time(h, date, time), 0) << name;
        CpuRegs r{};
        r.ax = 0x5700;
        r.bx = static_cast<uint16_t>(h);
        cpu_int(0x21, &r);
        EXPECT_EQ(r.flags & CPU_CARRY, 0) << name;
        EXPECT_EQ(r.dx, date) << name;
        EXPECT_EQ(r.cx, time) << name;
        EXPECT_EQ(os_close(h), 0) << name;
        EXPECT_EQ(os_close(h), 6) << name;
        rec = found(name);
        EXPECT_EQ(rec.date, date) << name;
        EXPECT_EQ(rec.time, time) << name;
    }

    int handles[15];
    for (int &each : handles) {
        FindRecord rec{};
        ASSERT_EQ(os_find_first("A.DAT", 0x16, &rec), 0);
        ASSERT_EQ(os_open("A.DAT", &each, 0), 0);
    }
    FindRecord rec{};
    ASSERT_EQ(os_find_first("A.DAT", 0x16, &rec), 0);
    int h = 0;
    EXPECT_EQ(os_open("A.DAT", &h, 0), 4);
    for (int each : handles) EXPECT_EQ(os_close(each), 0);
}

TEST_F(FilesTest, OutOfRangeHostTimesAreClamped)
{
    d.add("OLD.DAT");
    d.add("NEW.DAT");
    timespec old_times[2] = {{0, UTIME_OMIT}, {315532800 - 86400 * 400, 0}};  // 1978
    timespec new_times[2] = {{0, UTIME_OMIT}, {4354819200LL + 86400 * 400, 0}};  // 2109
    utimensat(AT_FDCWD, (d / "OLD.DAT").c_str(), old_times, 0);
    utimensat(AT_FDCWD, (d / "NEW.DAT").c_str(), new_times, 0);
    FindRecord rec = found("OLD.DAT");
    EXPECT_EQ(rec.date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(rec.time, 0);
    rec = found("NEW.DAT");
    EXPECT_EQ(rec.date, (127 << 9) | (12 << 5) | 31);
    EXPECT_EQ(rec.time, (23 << 11) | (59 << 5) | 29);
}

TEST_F(FilesTest, AttributesSetThroughDosReadBackThroughFind)
{
    d.add("F.DAT");
    chmod((d / "F.DAT").c_str(), 0640);
    const struct {
        int set;
        int shown;
        const char *stored;
    } cases[] = {
        {0x21, 0x21, "0x21"},
        {0x06, 0x06, "0x6"},
        {0x27, 0x27, "0x27"},
        {0x00, 0x00, "0x0"},
        {0xC2, 0x02, "0x2"},  // bits DOS does not keep are dropped
    };
    for (auto &c : cases) {
        ASSERT_EQ(os_set_attr("F.DAT", c.set), 0) << c.set;
        EXPECT_EQ(found("F.DAT").attr, c.shown) << c.set;
        EXPECT_EQ(test::get_xattr(d / "F.DAT"), c.stored) << c.set;
        struct stat st;
        stat((d / "F.DAT").c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "read-only leaves the mode alone: " << c.set;
    }
}

TEST_F(FilesTest, ReadOnlyComesFromPermissionsToo)
{
    d.add("P.DAT");
    chmod((d / "P.DAT").c_str(), 0444);
    EXPECT_EQ(found("P.DAT").attr, 0x01);
    ASSERT_EQ(os_set_attr("P.DAT", 0), 0);
    struct stat st;
    stat((d / "P.DAT").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(test::get_xattr(d / "P.DAT"), "<none>") << "nothing but the mode changed";
}

std::string blob(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// The forms Samba has written over the years: the hex text, with or without
// its NUL, and the NDR forms of versions 1 to 5 behind a hex text.
TEST_F(FilesTest, ReadsEverySambaForm)
{
    const std::string t(8, '\x11');  // a creation time
    const struct {
        const char *name;
        std::string value;
        int attr;
    } cases[] = {
        {"HEX.DAT", "0x22", 0x22},
        {"HEXNUL.DAT", std::string("0x3\0", 4), 0x03},
        {"V1.DAT", std::string("\0\0", 2) + blob({1, 0, 1, 0, 0, 0, 0x06, 0, 0, 0}) +
                       std::string(36, '\0'),
         0x06},
        {"V3.DAT", std::string("0x20\0\0", 6) + blob({3, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0x24, 0, 0, 0}) +
                       std::string(40, '\0'),
         0x24},
        {"V4.DAT", std::string("\0\0", 2) + blob({4, 0, 4, 0, 0, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0}) +
                       std::string(8, '\0') + t,
         0x22},
        {"V5.DAT", std::string("\0\0", 2) + blob({5, 0, 5, 0, 0, 0, 0x11, 0, 0, 0, 0x04, 0, 0, 0}) + t,
         0x04},
    };
    for (auto &c : cases) {
        d.add(c.name);
        setxattr((d / c.name).c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0);
        EXPECT_EQ(found(c.name).attr, c.attr) << c.name;
    }
    // A binary form is written back as version 5 with its creation time.
    ASSERT_EQ(os_set_attr("V4.DAT", 0x01), 0);
    std::string v5 = std::string("0x1\0", 4) + blob({5, 0, 5, 0, 0x11, 0, 0, 0, 0x01, 0, 0, 0}) + t;
    EXPECT_EQ(test::get_xattr(d / "V4.DAT"), v5);
    EXPECT_EQ(found("V4.DAT").attr, 0x01);
}

// Samba's default shows every dot name hidden, stored word or not: taking
// hidden off one is refused, since the change could never show.
TEST_F(FilesTest, DotNamesStayHidden)
{
    d.add(".profile");
    FindRecord rec;
    ASSERT_EQ(os_find_first("*.*", 2, &rec), 0);
    std::string alias = rec.name;
    EXPECT_EQ(rec.attr, 0x02);
    EXPECT_EQ(os_set_attr(alias.c_str(), 0), 5);
    EXPECT_EQ(test::get_xattr(d / ".profile"), "<none>");
    EXPECT_EQ(os_find_first("*.*", 0, &rec), 18);
    ASSERT_EQ(os_set_attr(alias.c_str(), 0x22), 0);
    EXPECT_EQ(test::get_xattr(d / ".profile"), "0x20");
    ASSERT_EQ(os_find_first("*.*", 2, &rec), 0);
    EXPECT_EQ(rec.attr, 0x22);
}

// A filesystem that keeps no user attributes refuses what it cannot keep.
TEST(NoXattrs, HiddenSystemArchiveAreRefusedOnRamfs)
{
    test::MountedDir d("ramfs", nullptr);
    if (!d.mounted()) GTEST_SKIP() << "mounting a ramfs needs root";
    d.add("R.DAT");
    test::map_drives("C=" + d.path(), d.path());
    EXPECT_EQ(os_set_attr("R.DAT", 0x02), 5);
    EXPECT_EQ(found("R.DAT").attr, 0);
    EXPECT_EQ(os_set_attr("R.DAT", 0x01), 0) << "read-only still goes to the mode";
    EXPECT_EQ(found("R.DAT").attr, 0x01);
    EXPECT_EQ(os_set_attr("R.DAT", 0x00), 0);
}

struct Expected {
    uint16_t avail, total, spc, bps;
};

Expected clusters_of(const std::string &dir)
{
    struct statvfs v;
    statvfs(dir.c_str(), &v);
    unsigned long long total = (unsigned long long)v.f_blocks * v.f_frsize;
    unsigned long long avail = (unsigned long long)v.f_bavail * v.f_frsize;
    unsigned long long bps = 512, spc = 1;
    while (total / (bps * spc) > 65535) {
        if (spc < 32768)
            spc *= 2;
        else
            bps *= 2;
    }
    unsigned long long tc = total / (bps * spc), ac = avail / (bps * spc);
    if (ac > tc) ac = tc;
    return {(uint16_t)ac, (uint16_t)tc, (uint16_t)spc, (uint16_t)bps};
}

// On a disk of its own: the host's disk changes its free space while other
// suites run, and no reading before and after shows it held still between.
// 100 MiB is 204800 sectors, so four sectors a cluster.
TEST(DiskFree, FiguresFromStatvfs)
{
    test::MountedDir d("tmpfs", "size=100m");
    if (!d.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    d.add("FILL.DAT", std::string(3 << 20, 'x'));
    test::map_drives("C=" + d.path(), d.path());
    uint16_t avail, total, bps, spc;
    int32_t free_bytes = os_disk_free(0, &avail, &total, &bps, &spc);
    Expected e = clusters_of(d.path());
    EXPECT_EQ(bps, e.bps);
    EXPECT_EQ(spc, e.spc);
    EXPECT_EQ(total, e.total);
    EXPECT_EQ(spc, 4);
    EXPECT_EQ(avail, e.avail);
    EXPECT_EQ((uint32_t)free_bytes, (uint32_t)avail * spc * bps);
    uint16_t untouched = 0x1234;
    EXPECT_EQ(os_disk_free(5, &untouched, &untouched, &untouched, &untouched), -1);
    EXPECT_EQ(untouched, 0x1234);
}

TEST(DiskFree, ExactOnATmpfsOfChosenSize)
{
    test::MountedDir d("tmpfs", "size=8m");
    if (!d.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    d.add("FILL.DAT", std::string(1 << 20, 'x'));
    test::map_drives("C=" + d.path(), d.path());
    uint16_t avail, total, bps, spc;
    os_disk_free(3, &avail, &total, &bps, &spc);
    // 8 MiB is 16384 sectors: one sector a cluster keeps the count in 16 bits.
    EXPECT_EQ(spc, 1);
    EXPECT_EQ(total, 16384);
    EXPECT_EQ(avail, 16384 - 2048);
}

// Past 1 TiB even 32768 sectors a cluster overflow the 16-bit count; larger
// sectors keep the total true instead of capping it.
TEST(DiskFree, DisksOfTerabytesStayTrue)
{
    test::MountedDir d("tmpfs", "size=3T");
    if (!d.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    test::map_drives("C=" + d.path(), d.path());
    uint16_t avail, total, bps, spc;
    os_disk_free(3, &avail, &total, &bps, &spc);
    unsigned long long bytes = 3ull << 40;
    EXPECT_EQ(spc, 32768);
    EXPECT_EQ(bps, 2048);
    unsigned long long cluster = 32768ull * 2048;
    EXPECT_EQ(total, bytes / cluster);
    EXPECT_EQ(avail, total);
}

// 7303h gives the geometry 36h gives, with 32-bit counts: true figures where
// 36h can only cap them. An unmapped drive answers 15, as 36h answers FFFFh.
TEST(DiskFree, ExtendedCallPast64TiB)
{
    test::MountedDir d("tmpfs", "size=100T");
    if (!d.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    test::map_drives("C=" + d.path(), d.path());
    uint16_t avail16, total16, bps16, spc16;
    os_disk_free(0, &avail16, &total16, &bps16, &spc16);
    EXPECT_EQ(total16, 0xFFFF);
    uint32_t avail = 0, total = 0, bps = 0, spc = 0;
    ASSERT_EQ(os_disk_free_ext(0, &avail, &total, &bps, &spc), 0);
    EXPECT_EQ(bps, bps16);
    EXPECT_EQ(spc, spc16);
    EXPECT_EQ(bps * spc, 1u << 30);
    EXPECT_EQ(total, 100u * 1024);
    EXPECT_EQ(avail, total);
    ASSERT_EQ(os_disk_free_ext(3, &avail, &total, &bps, &spc), 0);
    EXPECT_EQ(os_disk_free_ext(5, &avail, &total, &bps, &spc), 15);
}

// A mount made for a test goes with it, whether the test ends well or not,
// and even while the machine still holds a search open inside it.
TEST(DriveFixture, MountsGoWithTheTest)
{
    std::string path;
    {
        test::MountedDir d("tmpfs", "size=1m");
        if (!d.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
        path = d.path();
        d.add("A.DAT");
        test::map_drives("C=" + d.path(), d.path());
        FindRecord rec;
        ASSERT_EQ(os_find_first("*.*", 0, &rec), 0);
        ASSERT_TRUE(test::is_mount_point(path));
    }
    EXPECT_FALSE(test::is_mount_point(path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

TEST(Segments, FarPointersAndCopiesReachTheSameBytes)
{
    static char src[] = "segment and offset";
    char dst[sizeof src] = {};
    FarPtr from, to;
    os_far_ptr(src, &from);
    os_far_ptr(dst, &to);
    EXPECT_EQ(os_far_copy(&from, &to, sizeof src), 0);
    EXPECT_STREQ(dst, src);

    // The copy runs from the lowest address up, so an overlapping copy one
    // byte higher spreads the first byte, as it does on the PC.
    char run[8] = "abcdefg";
    FarPtr a;
    os_far_ptr(run, &a);
    os_seg_copy(a.seg, a.off, a.seg, static_cast<uint16_t>(a.off + 1), 6);
    EXPECT_STREQ(run, "aaaaaaa");

    uint16_t cs, ss, ds, es, ds2;
    os_seg_regs(&cs, &ss, &ds, &es);
    os_seg_regs(&cs, &ss, &ds2, &es);
    EXPECT_EQ(ds, ds2);
    EXPECT_EQ(ds, es);
    RegBlock regs;
    memset(&regs, 0xFF, sizeof regs);
    os_regs_init(&regs);
    EXPECT_EQ(regs.ds, ds);
    EXPECT_EQ(regs.ax | regs.bx | regs.cx | regs.dx | regs.si | regs.di, 0);
}

}  // namespace
