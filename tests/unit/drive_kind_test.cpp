// What every drive kind promises the DOS functions, tested once over each
// kind: a host directory and a FAT image hold the same tree, made with the
// kind's own tools (the host's calls, mkfs.fat and mtools), and answer the
// same calls alike. What only one kind has stays in its own tests
// (dos_files_test, dos_image_test).
#include "dos/dos.h"

#include "fat_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test::sh;

// C: a host directory holding README.TXT ("hello\n"), SUB\INNER.DAT and
// SUB\DEEP\; no volume label.
struct HostKind {
    test::TempDir tmp;

    void make()
    {
        if (chdir(tmp.path().c_str()) != 0) std::abort();
        tmp.add("README.TXT", "hello\n");
        tmp.add("SUB/INNER.DAT", "hello\n");
        tmp.add("SUB/DEEP/");
        test::map_drives("C=" + tmp.path(), tmp.path());
    }
    static std::vector<std::string> label() { return {}; }
};

// C: a FAT image holding the same tree, labelled MYDISK.
struct ImageKind {
    test::TempDir tmp;

    void make()
    {
        if (chdir(tmp.path().c_str()) != 0) std::abort();
        std::string img = tmp / "disk.img";
        std::string src = tmp.add("src", "hello\n");
        sh("mkfs.fat -n MYDISK -C " + img + " 1440");
        sh("mmd -i " + img + " ::SUB ::SUB/DEEP");
        sh("mcopy -i " + img + " " + src + " ::README.TXT");
        sh("mcopy -i " + img + " " + src + " ::SUB/INNER.DAT");
        test::map_drives("C=" + img, tmp.path());
    }
    static std::vector<std::string> label() { return {"MYDISK"}; }
};

template <class Kind>
class DriveKind : public ::testing::Test {
protected:
    void SetUp() override { kind.make(); }

    // The names a search finds, sorted: the kinds hand them out in their
    // own orders (host name order, FAT directory order).
    std::vector<std::string> find_all(const char *pattern, int mask)
    {
        int end = 0;
        std::vector<std::string> names = test::find_all(pattern, mask, &end);
        EXPECT_EQ(end, 18) << pattern;
        std::sort(names.begin(), names.end());
        return names;
    }

    FindRecord found(const char *name)
    {
        FindRecord rec{};
        EXPECT_EQ(os_find_first(name, 0x17, &rec), 0) << name;
        return rec;
    }

    Kind kind;
};

using Kinds = ::testing::Types<HostKind, ImageKind>;
class KindNames {
public:
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same<T, HostKind>::value ? "Host" : "Image";
    }
};
TYPED_TEST_SUITE(DriveKind, Kinds, KindNames);

using V = std::vector<std::string>;

// 4300h and 5700h, which the tools reach only through a find.
int get_attr(const char *path, int *attr)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x4300;
    FarPtr far;
    os_far_ptr(path, &far);
    regs.ds = far.seg;
    regs.dx = far.off;
    int st = os_call(&regs);
    *attr = regs.cx;
    return st;
}

int get_file_time(int handle, DosDate *date, DosTime *time)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x5700;
    regs.bx = static_cast<uint16_t>(handle);
    int st = os_call(&regs);
    *date = regs.dx;
    *time = regs.cx;
    return st;
}

TYPED_TEST(DriveKind, FindMasks)
{
    ASSERT_EQ(os_set_attr("C:\\SUB\\INNER.DAT", 0x02), 0);
    EXPECT_EQ(this->find_all("C:\\*.*", 0x16), (V{"README.TXT", "SUB"}));
    EXPECT_EQ(this->find_all("C:\\*.*", 0x00), (V{"README.TXT"}));
    EXPECT_EQ(this->find_all("C:\\SUB\\*.*", 0x10), (V{".", "..", "DEEP"}));
    EXPECT_EQ(this->find_all("C:\\SUB\\*.*", 0x12), (V{".", "..", "DEEP", "INNER.DAT"}));
    EXPECT_EQ(this->find_all("C:\\SUB\\*.*", 0x02), (V{"INNER.DAT"}));
    EXPECT_EQ(this->find_all("C:\\SUB\\DEEP\\..\\IN*.*", 0x06), (V{"INNER.DAT"}));
    EXPECT_EQ(this->find_all("C:\\SUB\\?NNER.*", 0x02), (V{"INNER.DAT"}));
    FindRecord rec{};
    ASSERT_EQ(os_find_first("C:\\README.TXT", 0, &rec), 0);
    EXPECT_EQ(rec.size, 6u);
    ASSERT_EQ(os_find_first("C:\\SUB", 0x10, &rec), 0);
    EXPECT_EQ(rec.attr & 0x10, 0x10);
    EXPECT_EQ(rec.size, 0u);
}

// A mask of exactly the volume bit finds the label alone, and no other
// mask finds it.
TYPED_TEST(DriveKind, VolumeLabel)
{
    EXPECT_EQ(this->find_all("C:\\*.*", 0x08), TypeParam::label());
    EXPECT_EQ(this->find_all("C:\\*.*", 0x3F), (V{"README.TXT", "SUB"}));
}

TYPED_TEST(DriveKind, ReadOnlyCreateRefused)
{
    ASSERT_EQ(os_set_attr("C:\\README.TXT", 0x21), 0);
    int h = 0;
    EXPECT_EQ(os_create("C:\\README.TXT", &h, 0), 5);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(os_open("C:\\README.TXT", &h, 1), 5);
    EXPECT_EQ(os_open("C:\\README.TXT", &h, 2), 5);
    EXPECT_EQ(os_create("C:\\SUB", &h, 0), 5);
    EXPECT_EQ(this->found("C:\\README.TXT").size, 6u) << "nothing was cut";
    // Reading is enough to re-date, read-only or not.
    ASSERT_EQ(os_open("C:\\README.TXT", &h, 0), 0);
    EXPECT_EQ(os_set_file_time(h, (19 << 9) | (7 << 5) | 4, (23 << 11) | (58 << 5)), 0);
    EXPECT_EQ(os_close(h), 0);
    EXPECT_EQ(this->found("C:\\README.TXT").attr, 0x21) << "re-dating sets no bit";

    ASSERT_EQ(os_create("C:\\NEW.DAT", &h, 0), 0);
    EXPECT_EQ(os_close(h), 0);
    EXPECT_EQ(this->found("C:\\NEW.DAT").attr, 0x20) << "a created file is archived";
    EXPECT_EQ(this->found("C:\\NEW.DAT").size, 0u);
}

TYPED_TEST(DriveKind, AttributeRoundTrip)
{
    for (int attr : {0x21, 0x06, 0x27, 0x00, 0x20}) {
        ASSERT_EQ(os_set_attr("C:\\SUB\\INNER.DAT", attr), 0) << attr;
        EXPECT_EQ(this->found("C:\\SUB\\INNER.DAT").attr, attr) << attr;
        int got = -1;
        ASSERT_EQ(get_attr("C:\\SUB\\INNER.DAT", &got), 0) << attr;
        EXPECT_EQ(got, attr);
    }
    // The directory and volume bits are an entry's for good.
    EXPECT_EQ(os_set_attr("C:\\README.TXT", 0x10), 5);
    EXPECT_EQ(os_set_attr("C:\\README.TXT", 0x08), 5);
    EXPECT_EQ(os_set_attr("C:\\README.TXT", 0x100), 5);
    EXPECT_EQ(this->found("C:\\README.TXT").attr & 0x18, 0);
}

TYPED_TEST(DriveKind, StampRoundTrip)
{
    const struct {
        DosDate date;
        DosTime time;
    } cases[] = {
        {(7 << 9) | (12 << 5) | 25, (13 << 11) | (45 << 5) | 29},   // 25 Dec 1987 13:45:58
        {(0 << 9) | (1 << 5) | 1, 0},                              // 1 Jan 1980 00:00:00
        {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 31 Dec 2107 23:59:58
    };
    for (auto &c : cases) {
        int h;
        ASSERT_EQ(os_open("C:\\SUB\\INNER.DAT", &h, 0), 0);
        ASSERT_EQ(os_set_file_time(h, c.date, c.time), 0);
        ASSERT_EQ(os_close(h), 0);
        FindRecord rec = this->found("C:\\SUB\\INNER.DAT");
        EXPECT_EQ(rec.date, c.date);
        EXPECT_EQ(rec.time, c.time);
        ASSERT_EQ(os_open("C:\\SUB\\INNER.DAT", &h, 0), 0);
        DosDate date = 0;
        DosTime time = 0;
        ASSERT_EQ(get_file_time(h, &date, &time), 0);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        ASSERT_EQ(os_close(h), 0);
    }
}

TYPED_TEST(DriveKind, ErrorCodes)
{
    FindRecord rec{};
    const struct {
        const char *pattern;
        int status;
    } finds[] = {
        {"C:\\*.XYZ", 18}, {"C:\\NOPE\\*.*", 3}, {"C:\\README.TXT\\*.*", 3},
        {"C:\\..\\*.*", 3}, {"B:\\*.*", 15},
    };
    for (auto &c : finds) EXPECT_EQ(os_find_first(c.pattern, 0x16, &rec), c.status) << c.pattern;

    int h = 0;
    EXPECT_EQ(os_open("C:\\NOPE.TXT", &h, 0), 2);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(os_open("C:\\NOPE\\X.TXT", &h, 0), 3);
    EXPECT_EQ(os_open("C:\\README.TXT", &h, 3), 12);
    EXPECT_EQ(os_open("C:\\SUB", &h, 0), 5);
    EXPECT_EQ(os_create("C:\\*.TXT", &h, 0), 3);
    EXPECT_EQ(os_create("C:\\NOPE\\NEW.TXT", &h, 0), 3);
    EXPECT_EQ(os_set_attr("C:\\NOPE.TXT", 0x20), 2);
    EXPECT_EQ(os_set_attr("C:\\NOPE\\X.TXT", 0x20), 3);
    EXPECT_EQ(os_set_attr("C:\\*.TXT", 0x20), 2);
    EXPECT_EQ(os_close(19), 6);
    EXPECT_EQ(os_chdir("C:\\README.TXT"), 3);
    EXPECT_EQ(os_chdir("C:\\NOWHERE"), 3);
    ASSERT_EQ(os_chdir("C:\\SUB\\DEEP"), 0);
    char buf[67];
    ASSERT_EQ(os_get_cwd(0, buf), 0);
    EXPECT_STREQ(buf, "C:\\SUB\\DEEP");
    ASSERT_EQ(os_chdir(".."), 0);
    EXPECT_EQ(this->find_all("IN*.*", 0), (V{"INNER.DAT"}));
}

}  // namespace
