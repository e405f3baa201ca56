// The DOS functions on a FAT image drive, through the library's calls as
// the tools make them, with mtools reading back what changed.
#include "dos/dos.h"

#include "fat_fixture.h"

#include <string>
#include <vector>

namespace {

using test::sh;

class ImageDrive : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::string img = tmp / "floppy.img";

    void SetUp() override
    {
        sh("mkfs.fat -n MYDISK -C " + img + " 1440");
        std::string src = tmp / "src";
        sh("echo hello > " + src);
        sh("mmd -i " + img + " ::SUB ::SUB/DEEP");
        sh("mcopy -i " + img + " " + src + " ::README.TXT");
        sh("mcopy -i " + img + " " + src + " '::A very long name.text'");
        sh("mcopy -i " + img + " " + src + " ::SUB/INNER.DAT");
        sh("mattrib -i " + img + " +r ::README.TXT");
        test::map_drives("A=" + img, tmp.path());
    }

    std::vector<std::string> find_all(const char *pattern, int mask)
    {
        int end = 0;
        std::vector<std::string> names = test::find_all(pattern, mask, &end);
        EXPECT_EQ(end, 18) << pattern;
        return names;
    }
};

TEST_F(ImageDrive, FindsInDirectoryOrderAndTheLabelOnlyForItsOwnMask)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(find_all("A:\\*.*", 0x16), (V{"SUB", "README.TXT", "AVERYL~1.TEX"}));
    EXPECT_EQ(find_all("A:\\*.*", 0x08), (V{"MYDISK"}));
    EXPECT_EQ(find_all("A:\\*.*", 0x00), (V{"README.TXT", "AVERYL~1.TEX"}));
    EXPECT_EQ(find_all("A:\\SUB\\*.*", 0x10), (V{".", "..", "DEEP", "INNER.DAT"}));
    EXPECT_EQ(find_all("A:\\SUB\\DEEP\\..\\IN*.*", 0x10), (V{"INNER.DAT"}));
}

TEST_F(ImageDrive, AttributesAsDosAllowsThem)
{
    struct Case {
        const char *path;
        int attr;
        int status;
    } cases[] = {
        {"A:\\SUB", 0x12, 0},          // a directory keeps its bit and may be hidden
        {"A:\\SUB", 0x02, 5},          // but cannot lose the bit
        {"A:\\README.TXT", 0x30, 5},   // nor a file gain it
        {"A:\\AVERYL~1.TEX", 0x27, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(os_set_attr(c.path, c.attr), c.status) << c.path << " " << c.attr;
    std::string attrs = sh("mattrib -i " + img + " -/ ::");
    EXPECT_NE(attrs.find("      H      ::/SUB\n"), std::string::npos) << attrs;
    EXPECT_NE(attrs.find("  A  SHR     ::/A very long name.text"), std::string::npos) << attrs;
}

TEST_F(ImageDrive, ReadOnlyRefusesWritingButNotRedating)
{
    // What a read-only file refuses is in drive_kind_test; here mtools
    // reads back that the refusals and the re-dating left the disk sound.
    int handle = -1;
    EXPECT_EQ(os_open("A:\\README.TXT", &handle, 1), 5);
    EXPECT_EQ(os_create("A:\\README.TXT", &handle, 0), 5);
    ASSERT_EQ(os_open("A:\\README.TXT", &handle, 0), 0);
    // 4 July 1999, 23:58
    EXPECT_EQ(os_set_file_time(handle, (19 << 9) | (7 << 5) | 4, (23 << 11) | (58 << 5)), 0);
    EXPECT_EQ(os_close(handle), 0);
    EXPECT_EQ(os_close(handle), 6);
    std::string dir = sh("mdir -i " + img + " ::");
    EXPECT_NE(dir.find("README   TXT         6 1999-07-04  23:58"), std::string::npos) << dir;
    std::string attrs = sh("mattrib -i " + img + " ::README.TXT");
    EXPECT_NE(attrs.find("  A    R     ::/README.TXT"), std::string::npos) << attrs;  // no bit changed
    test::expect_clean(img);
}

TEST_F(ImageDrive, DiskFreeInTheDisksOwnUnits)
{
    uint16_t avail, total, bytes, sectors;
    os_disk_free(1, &avail, &total, &bytes, &sectors);
    EXPECT_EQ(bytes, 512);
    EXPECT_EQ(sectors, 1);
    EXPECT_EQ(total, 2847);
    std::string dir = sh("mdir -i " + img + " ::");
    std::string digits;
    size_t at = dir.find(" bytes free");
    for (size_t i = dir.rfind('\n', at) + 1; i < at; i++) {
        if (dir[i] != ' ') digits += dir[i];
    }
    EXPECT_EQ(std::to_string(avail * 512u), digits);
    EXPECT_EQ(os_disk_free(2, &avail, &total, &bytes, &sectors), -1);  // no drive B:
}

}  // namespace

namespace {

TEST(ImageDriveSpace, PastSixteenBitCountsSevenThreeGivesTheDisksOwnSizes)
{
    test::TempDir tmp;
    std::string img = tmp / "fat32.img";
    sh("mkfs.fat -F 32 -s 1 -C " + img + " 40000");
    test::map_drives("A=" + img, tmp.path());
    uint32_t avail, total, bytes, sectors;
    ASSERT_EQ(os_disk_free_ext(1, &avail, &total, &bytes, &sectors), 0);
    EXPECT_EQ(bytes, 512u);
    EXPECT_EQ(sectors, 1u);
    std::string fsck = sh("fsck.fat -n " + img);
    EXPECT_NE(fsck.find("/" + std::to_string(total) + " clusters"), std::string::npos) << fsck;
    EXPECT_GT(total, 0xFFFFu);
    EXPECT_EQ(avail, total - 1);  // the root's cluster
    // 36h cannot count that many clusters of one sector: it counts larger ones.
    uint16_t avail16, total16, bytes16, sectors16;
    os_disk_free(1, &avail16, &total16, &bytes16, &sectors16);
    EXPECT_EQ(bytes16, 512);
    EXPECT_EQ(sectors16, 2);
    EXPECT_EQ(total16, total / 2);
}

}  // namespace
