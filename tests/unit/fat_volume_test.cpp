// The image reader and writer against volumes that mkfs.fat, sfdisk and
// mtools make, with mtools and fsck.fat reading back what it wrote.
#include "drives/fat/drive.h"
#include "drives/fat/partitions.h"
#include "drives/fat/volume.h"
#include "fat_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <algorithm>
#include <cstring>
#include <functional>

namespace machine {
// Declared by hand because the forked child below calls it before raising its signals. The name
// and parameters must keep matching the definition, or the test program will not link.
void install_signals();  // the start-up's, as every program runs it
}

namespace {

using test::expect_clean;
using test::sh;
using test::slurp;

// A mount and the reason it failed. A null volume means failure, and why then holds the text that
// the refusal tests search. Members are destroyed in reverse order, so the volume goes before this
// handle on its image.
struct Mounted {
    std::shared_ptr<fat::Image> image;
    std::unique_ptr<fat::Volume> volume;
    std::string why;
};

// Reports nothing to the test framework itself, so that tests can expect a failure. If the image
// does not open, mounting is not tried and volume stays null. Number 0 leaves the choice of
// partition to the volume code.
Mounted mount(const std::string &path, int number = 0)
{
    Mounted m;
    bool fatal = false;
    m.image = fat::Image::open(path, &m.why, &fatal);
    if (m.image) m.volume = fat::Volume::mount(m.image, number, &m.why);
    return m;
}

// Short names in directory order, which the callers compare exactly. A directory that does not
// open records a failure and gives an empty list, so the caller's comparison fails instead of
// following a null pointer.
std::vector<std::string> names_of(fat::Volume &v, const std::vector<std::string> &dir)
{
    std::shared_ptr<fat::Dir> d;
    EXPECT_EQ(v.open_dir(dir, &d), fat::OK);
    std::vector<std::string> out;
    if (d) {
        for (const fat::Entry &e : d->entries()) out.push_back(e.name);
    }
    return out;
}

// What every test volume holds, put there by mtools.
void fill(const std::string &mimg)
{
    // The path must contain a slash. Without one, rfind gives npos and substr would take the whole
    // file name for the directory.
    std::string src = mimg.substr(0, mimg.rfind('/')) + "/src.txt";
    // Six bytes, five letters and the newline: the size that later checks expect of README.TXT and
    // INNER.DAT.
    sh("echo hello > " + src);
    sh("mmd -i " + mimg + " ::SUB ::SUB/DEEP");
    sh("mcopy -i " + mimg + " " + src + " ::README.TXT");
    // Takes three directory entries: the short one, AVERYL~1.TEX, and two for the 21 characters of
    // the long name, at 13 to an entry. The full-root test counts on this.
    sh("mcopy -i " + mimg + " " + src + " '::A very long name.text'");
    sh("mcopy -i " + mimg + " " + src + " ::SUB/INNER.DAT");
    // mcopy has already set the archive bit, so README.TXT ends up hidden and archive.
    sh("mattrib -i " + mimg + " +h ::README.TXT");
}

// Overwrites bytes in place: "r+b" neither creates nor truncates the file. The ASSERT leaves just
// this function, so a caller goes on after a failed open, with the failure recorded.
void poke(const std::string &path, uint64_t offset, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, static_cast<long>(offset), SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Low byte first, with bits above 16 dropped: 1000, or 0x03E8, gives E8 03. The braces build the
// string from two characters, so a zero byte is kept and the length is 2.
std::string le16s(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

// The low half goes first, so 0x0FFFFFF0 gives F0 FF FF 0F.
std::string le32s(uint32_t v)
{
    return le16s(v & 0xFFFF) + le16s(v >> 16);
}

// One way to run mkfs.fat and the geometry that a mount of the result must report. make() uses
// just mkfs and kib; the rest are expectations.
struct Format {
    const char *what;
    const char *mkfs;  // options; the image and its size in KiB follow
    int kib;
    int bits;
    // Bytes in a sector, then sectors in a cluster (not bytes).
    uint32_t sector, cluster;
    bool mtools = true;  // mtools can fill and read it
};

// The floppy must stay first, because the read-only image test takes it as kFormats[0].
const Format kFormats[] = {
    {"1.44 MB floppy", "", 1440, 12, 512, 1},
    {"FAT12, 2048-byte sectors, 64-sector clusters", "-F 12 -S 2048 -s 64", 8000, 12, 2048, 64},
    {"FAT16", "-F 16 -s 4", 32768, 16, 512, 4},
    {"FAT16, 4096-byte sectors", "-F 16 -S 4096 -s 1", 65536, 16, 4096, 1},
    {"FAT16, 64 KiB clusters", "-F 16 -s 128", 300000, 16, 512, 128},
    {"FAT32", "-F 32 -s 1", 40000, 32, 512, 1},
    {"FAT32, 4096-byte sectors", "-F 32 -S 4096 -s 1", 300000, 32, 4096, 1},
    {"FAT32, 1024-byte sectors, 4 KiB clusters", "-F 32 -S 1024 -s 4", 300000, 32, 1024, 4},
    // mtools takes a FAT32 volume of fewer than 65,525 clusters for another
    // type; this machine goes by the FAT size field, as DOS does.
    {"FAT32 with few clusters", "-F 32 -s 1", 20000, 32, 512, 1, false},
    {"FAT32 with few 32 KiB clusters", "-F 32 -S 4096 -s 8", 100000, 32, 4096, 8, false},
};

// Gives each test its own directory. tmp must be declared before img, whose initializer uses it.
// Tests that make several images unlink img between them, because mkfs.fat -C creates the file
// anew.
class FatVolume : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::string img = tmp / "disk.img";

    // The size goes last on the command line and counts KiB, so 1440 makes a floppy of 2880
    // sectors of 512 bytes.
    void make(const Format &f)
    {
        sh(std::string("mkfs.fat ") + f.mkfs + " -C " + img + " " + std::to_string(f.kib));
    }
};

// Formats that mtools can handle are filled by it, changed through the volume code, then read back
// by mtools. The others are filled and read back by the volume code alone. fsck.fat judges both at
// the end.
TEST_F(FatVolume, ReadsAndChangesWhatMtoolsWroteOnEveryFormat)
{
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.what);
        ::unlink(img.c_str());
        make(f);
        if (!f.mtools) {
            {
                Mounted m = mount(img);
                ASSERT_TRUE(m.volume) << m.why;
                fat::Volume &v = *m.volume;
                EXPECT_EQ(v.geometry().bits, f.bits);
                EXPECT_EQ(v.geometry().cluster_sectors, f.cluster);
                // By cluster count alone this would not be FAT32, so together with the width check
                // above it shows that the type was not taken from the count.
                EXPECT_LT(v.geometry().clusters, 65525u);
                fat::Ref ref;
                // With one 512-byte sector to a cluster, 16 entries fit and 300 files need 19
                // clusters of root directory. With 32 KiB clusters 1024 entries fit, so the same
                // loop runs there without growth.
                for (int i = 0; i < 300; i++) {
                    ASSERT_EQ(v.create({}, "F" + std::to_string(i) + ".DAT", 0, 0x5021, 0, &ref), fat::OK);
                }
                // ref still stands for the last file created, F299.DAT, which the second mount
                // looks up.
                EXPECT_EQ(v.set_attr(ref, fat::ATTR_HIDDEN), fat::OK);
                EXPECT_EQ(names_of(v, {}).size(), 300u);
            }
            {
                // A new mount has to read from the image, so this shows that the entries and the
                // attribute reached the file.
                Mounted again = mount(img);
                ASSERT_TRUE(again.volume);
                fat::Ref ref;
                ASSERT_EQ(again.volume->lookup({}, "F299.DAT", &ref), fat::OK);
                EXPECT_EQ(ref.entry().attr, fat::ATTR_HIDDEN);
            }
            expect_clean(img);
            continue;
        }
        fill(img);
        {
            // The scope ends the mount before mtools and fsck.fat look at the image.
            Mounted m = mount(img);
            ASSERT_TRUE(m.volume) << m.why;
            fat::Volume &v = *m.volume;
            EXPECT_EQ(v.geometry().bits, f.bits);
            EXPECT_EQ(v.geometry().sector_bytes, f.sector);
            EXPECT_EQ(v.geometry().cluster_sectors, f.cluster);
            // The order is that in which fill() made the entries. The long name is listed by its
            // short form alone, and its extra entries do not appear.
            EXPECT_EQ(names_of(v, {}), (std::vector<std::string>{"SUB", "README.TXT", "AVERYL~1.TEX"}));
            EXPECT_EQ(names_of(v, {"SUB"}), (std::vector<std::string>{".", "..", "DEEP", "INNER.DAT"}));
            EXPECT_EQ(names_of(v, {"SUB", "DEEP"}), (std::vector<std::string>{".", ".."}));

            fat::Ref ref;
            ASSERT_EQ(v.lookup({}, "README.TXT", &ref), fat::OK);
            EXPECT_EQ(ref.entry().attr, fat::ATTR_HIDDEN | fat::ATTR_ARCHIVE);
            EXPECT_EQ(ref.entry().size, 6u);
            // The new value replaces the old attributes instead of adding to them: mattrib below
            // must show S and R, with the earlier hidden and archive bits gone.
            EXPECT_EQ(v.set_attr(ref, fat::ATTR_READONLY | fat::ATTR_SYSTEM), fat::OK);
            ASSERT_EQ(v.lookup({}, "AVERYL~1.TEX", &ref), fat::OK);
            EXPECT_EQ(v.set_attr(ref, fat::ATTR_HIDDEN), fat::OK);
            ASSERT_EQ(v.lookup({"SUB"}, "INNER.DAT", &ref), fat::OK);
            // 3 February 2001, 04:05:06
            EXPECT_EQ(v.set_stamp(ref, (21 << 9) | (2 << 5) | 3, (4 << 11) | (5 << 5) | 3), fat::OK);
            // The date is packed as years since 1980, month and day: 30, 6 and 7 make 2010-06-07.
            // Time 0 is midnight, as the mdir check below expects.
            EXPECT_EQ(v.create({"SUB", "DEEP"}, "NEW.DAT", 0, (30 << 9) | (6 << 5) | 7, 0, &ref), fat::OK);
            EXPECT_EQ(v.lookup({"SUB", "DEEP"}, "NEW.DAT", &ref), fat::OK);
            // A missing last name and a missing directory on the way have different codes. A file
            // used as a directory, README.TXT here, counts as a missing path.
            EXPECT_EQ(v.lookup({}, "NOPE.DAT", &ref), fat::FILE_NOT_FOUND);
            EXPECT_EQ(v.lookup({"NOPE"}, "X", &ref), fat::PATH_NOT_FOUND);
            EXPECT_EQ(v.lookup({"README.TXT"}, "X", &ref), fat::PATH_NOT_FOUND);

            std::string mdir = sh("mdir -i " + img + " ::");
            fat::Space s = v.space();
            uint64_t free_bytes = static_cast<uint64_t>(s.free_clusters) * s.sector_bytes * s.cluster_sectors;
            // mdir writes the count in groups, such as "1 234 567 bytes free". Going from the
            // start of that line to the words and dropping the blanks gives 1234567, which can be
            // compared with the volume's own figure.
            std::string digits;
            size_t at = mdir.find(" bytes free");
            for (size_t i = mdir.rfind('\n', at) + 1; i < at; i++) {
                if (mdir[i] != ' ') digits += mdir[i];
            }
            EXPECT_EQ(digits, std::to_string(free_bytes)) << mdir;
        }
        std::string attrs = sh("mattrib -i " + img + " -/ ::");
        EXPECT_NE(attrs.find("     S R     ::/README.TXT"), std::string::npos) << attrs;
        // mattrib finds the file by its long name, so the change to the short entry left the
        // long-name entries attached to it.
        EXPECT_NE(attrs.find("      H      ::/A very long name.text"), std::string::npos) << attrs;
        std::string sub = sh("mdir -i " + img + " ::SUB");
        // The stamp set above was 04:05:06, its seconds stored as 3 units of two. mdir shows no
        // seconds, so those are not checked here.
        EXPECT_NE(sub.find("INNER    DAT         6 2001-02-03   4:05"), std::string::npos) << sub;
        std::string deep = sh("mdir -i " + img + " ::SUB/DEEP");
        EXPECT_NE(deep.find("NEW      DAT         0 2010-06-07   0:00"), std::string::npos) << deep;
        expect_clean(img);
    }
}

TEST_F(FatVolume, FullDirectoriesGrowByAClusterAndAFullRootRefuses)
{
    struct Case {
        const char *what;
        // Just the mkfs options and the size in KiB count here, since make() reads nothing else.
        Format format;
        std::vector<std::string> dir;
        // Files to try. The root on the FAT12 floppy has 16 - 5 = 11 free entries, so the twelfth
        // must fail. In the FAT32 root, 5 + 60 entries run into a fifth cluster.
        int files;
        // The status of the last create tried, as the loop stops at the first failure.
        fat::Status last;
    } cases[] = {
        // A FAT32 root of one 512-byte cluster holds 16 entries.
        {"FAT32 root", {"", "-F 32 -s 1", 40000, 32, 512, 1}, {}, 60, fat::OK},
        {"FAT16 subdirectory", {"", "-F 16 -s 1", 32768, 16, 512, 1}, {"SUB"}, 60, fat::OK},
        // mkfs.fat's smallest root: 16 entries, of which SUB, README and the
        // long name with its entries take 5.
        {"FAT12 root", {"", "-r 16", 1440, 12, 512, 1}, {}, 12, fat::ACCESS_DENIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(img.c_str());
        make(c.format);
        fill(img);
        {
            Mounted m = mount(img);
            ASSERT_TRUE(m.volume) << m.why;
            fat::Status st = fat::OK;
            int made = 0;
            for (int i = 0; i < c.files && st == fat::OK; i++) {
                fat::Ref ref;
                st = m.volume->create(c.dir, "F" + std::to_string(i) + ".DAT", 0, 0x5021, 0, &ref);
                if (st == fat::OK) made++;
            }
            EXPECT_EQ(st, c.last);
            // fill() leaves three visible names in the root, and four in SUB counting "." and
            // "..". On the FAT12 root that makes 11 + 3 = 14, though all 16 entries are taken.
            EXPECT_EQ(names_of(*m.volume, c.dir).size(), static_cast<size_t>(made) + (c.dir.empty() ? 3 : 4));
        }
        std::string listing = sh("mdir -b -i " + img + " ::" + (c.dir.empty() ? "" : "/" + c.dir[0]));
        // files - 2 names a file that exists in each case: F10.DAT is the last one made on the
        // full FAT12 root, and F58.DAT the last but one in the others.
        EXPECT_NE(listing.find("F" + std::to_string(c.files - 2) + ".DAT"), std::string::npos) << listing;
        expect_clean(img);
    }
}

TEST_F(FatVolume, ADiskWithNoFreeClusterRefusesToGrowADirectoryAndStaysClean)
{
    make({"", "-F 32 -s 1", 40000, 32, 512, 1});
    fill(img);
    uint64_t free_bytes;
    {
        Mounted m = mount(img);
        ASSERT_TRUE(m.volume);
        // A cluster here is one 512-byte sector, so a file of this many bytes takes the free
        // clusters exactly, with none left over.
        free_bytes = static_cast<uint64_t>(m.volume->space().free_clusters) * 512;
    }
    sh("head -c " + std::to_string(free_bytes) + " /dev/zero > " + (tmp / "big"));
    sh("mcopy -i " + img + " " + (tmp / "big") + " ::BIG.DAT");
    Mounted m = mount(img);
    ASSERT_TRUE(m.volume);
    EXPECT_EQ(m.volume->space().free_clusters, 0u);
    fat::Status st = fat::OK;
    // Empty files need no cluster, so the first ones still succeed. The root's one cluster holds
    // 16 entries, 6 of them taken by fill() and BIG.DAT; ten files fit, and the eleventh needs a
    // cluster that is not there. 40 is just an upper bound.
    for (int i = 0; i < 40 && st == fat::OK; i++) {
        fat::Ref ref;
        st = m.volume->create({}, "F" + std::to_string(i), 0, 0x5021, 0, &ref);
    }
    EXPECT_EQ(st, fat::ACCESS_DENIED);
    // Creating over the big file empties it and frees its clusters.
    fat::Ref ref;
    EXPECT_EQ(m.volume->create({}, "BIG.DAT", 0, 0x5021, 0, &ref), fat::OK);
    EXPECT_EQ(ref.entry().size, 0u);
    // The volume has 80,000 sectors in all. Nearly everything outside its FATs belonged to
    // BIG.DAT, so a count this high means that its whole chain was freed.
    EXPECT_GT(m.volume->space().free_clusters, 70000u);
    // Drops the mount before the outside tools read the image.
    m = Mounted{};
    expect_clean(img);
    EXPECT_NE(sh("minfo -i " + img + " ::").find("free clusters="), std::string::npos);
}

// Linux gives 1 to 4 to the primary slots and counts logical drives from 5, however few primaries
// there are. Here 1 is a primary, 2 the extended partition, and 5 and 6 the logical drives inside
// it.
TEST_F(FatVolume, PicksPartitionsAsLinuxNumbersThem)
{
    sh("truncate -s 64M " + img);
    // In sectors of 512 bytes. The extended partition runs from 22528 to 124928, and the second
    // logical drive ends exactly there (43008 + 81920). The gap before each logical drive leaves
    // room for its EBR.
    sh("printf 'label: dos\\nstart=2048,size=20480,type=6\\nstart=22528,size=102400,type=5\\n"
       "start=24576,size=16384,type=e\\nstart=43008,size=81920,type=b\\n' | sfdisk -q " + img);
    struct Part {
        int number;
        // Both in 512-byte sectors from the start of the disk. The tools below want other units:
        // mkfs.fat takes the offset in sectors but the size in KiB, hence the halving, and mtools
        // takes a byte offset after "@@".
        long start, sectors;
        const char *mkfs;
        int bits;
    } parts[] = {{1, 2048, 20480, "-F 16", 16}, {5, 24576, 16384, "-F 12", 12}, {6, 43008, 81920, "-F 32 -s 1", 32}};
    for (const Part &p : parts) {
        sh(std::string("mkfs.fat ") + p.mkfs + " --offset " + std::to_string(p.start) + " " + img + " " +
           std::to_string(p.sectors / 2));
        std::string m = img + "@@" + std::to_string(p.start * 512);
        sh("echo x > " + (tmp / "f") + " && mcopy -i " + m + " " + (tmp / "f") + " ::PART" +
           std::to_string(p.number) + ".TXT");
    }
    for (int number : {0, 1, 5, 6}) {
        SCOPED_TRACE(number);
        Mounted m = mount(img, number);
        ASSERT_TRUE(m.volume) << m.why;
        // With number 0 the first partition is expected, the same volume as number 1.
        int want = number == 0 ? 1 : number;
        std::vector<std::string> names = names_of(*m.volume, {});
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], "PART" + std::to_string(want) + ".TXT");
        fat::Ref ref;
        // Volume 1 is mounted twice in this loop. Leaving out number 0 means that MARK.DAT is
        // created once on each volume, not over itself.
        if (number != 0) {
            EXPECT_EQ(m.volume->create({}, "MARK.DAT", 0, 0x5021, 0, &ref), fat::OK);
        }
    }
    for (const Part &p : parts) {
        std::string m = img + "@@" + std::to_string(p.start * 512);
        // mtools finds the volume by its byte offset, on its own reckoning, so this shows that the
        // write landed in the right partition.
        EXPECT_NE(sh("mdir -b -i " + m + " ::").find("MARK.DAT"), std::string::npos);
        std::string piece = tmp / ("p" + std::to_string(p.number));
        // Cuts the partition out into an image of its own, so that fsck.fat can check it from byte
        // 0.
        sh("dd status=none if=" + img + " of=" + piece + " bs=512 skip=" + std::to_string(p.start) +
           " count=" + std::to_string(p.sectors));
        expect_clean(piece);
    }
    // 2 is the extended partition itself, which holds no volume; 3 is an empty slot; 7 is one past
    // the last logical drive.
    for (int number : {2, 3, 7}) {
        Mounted m = mount(img, number);
        EXPECT_FALSE(m.volume) << number;
    }
    // A chain of logical drives that leads back to itself ends there: the
    // second EBR's link is made to point at the second EBR.
    uint64_t second_ebr = 0;
    std::string bytes = slurp(img);
    const unsigned char *first = reinterpret_cast<const unsigned char *>(bytes.data()) + 22528ull * 512;
    // The partition table starts at byte 446 with entries of 16 bytes. An EBR's second entry leads
    // to the next EBR, whose start is a little-endian number at byte 8 of the entry. The top byte
    // is made unsigned before the shift, which could otherwise reach the sign bit of an int.
    uint32_t link = first[446 + 16 + 8] | first[446 + 16 + 9] << 8 | first[446 + 16 + 10] << 16 |
                    static_cast<uint32_t>(first[446 + 16 + 11]) << 24;
    // Links count from the start of the extended partition, not from the EBR that holds them.
    // Writing the same link value into the second EBR therefore points it at itself.
    second_ebr = (22528ull + link) * 512;
    // The explicit length of 8 is needed because the literal holds zero bytes, which would
    // otherwise end it. Type 5 marks the entry as a link, and the start and length follow.
    poke(img, second_ebr + 446 + 16, std::string("\0\0\0\0\x05\0\0\0", 8) + le32s(link) + le32s(2048));
    // Number 7 would be the drive met by going round the loop. It must not exist, while 6, reached
    // before the loop closes, must still mount.
    Mounted looped = mount(img, 7);
    EXPECT_FALSE(looped.volume);
    EXPECT_TRUE(mount(img, 6).volume);
}

// Each case spoils one boot sector field of a fresh volume. The mount must fail with a reason that
// names that field's trouble, and must leave the image as it was.
TEST_F(FatVolume, RefusesBootSectorsItCannotTrust)
{
    struct Case {
        const char *what;
        const char *mkfs;
        // Bytes from the start of the image, which is also the start of the volume, as there is no
        // partition table.
        uint64_t offset;
        std::string bytes;
        // Part of the expected reason, not the whole text.
        const char *why;
    } cases[] = {
        {"bytes per sector 1000", "", 11, le16s(1000), "bytes per sector"},
        {"bytes per sector 8192", "", 11, le16s(8192), "bytes per sector"},
        {"three sectors per cluster", "", 13, std::string(1, 3), "sectors per cluster"},
        {"no sectors per cluster", "", 13, std::string(1, 0), "sectors per cluster"},
        {"no reserved sector", "", 14, le16s(0), "reserved"},
        {"no FAT", "", 16, std::string(1, 0), "no FAT"},
        {"a FAT too small", "", 22, le16s(1), "too small"},
        {"no root entries", "", 17, le16s(0), "root directory entries"},
        {"a FAT beyond the image", "", 14, le16s(60000), "room for data"},
        {"a FAT32 root cluster out of range", "-F 32 -s 1", 44, le32s(0x0FFFFFF0), "root cluster"},
        {"no sectors at all", "", 19, le16s(0), "no sectors"},
    };
    // The FAT limits follow from the floppy's size. One 512-byte FAT sector holds 341 entries of
    // 12 bits, far too few for its clusters, and 60,000 reserved sectors are more than its 2880.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(img.c_str());
        sh(std::string("mkfs.fat ") + c.mkfs + " -C " + img + (c.mkfs[0] ? " 40000" : " 1440"));
        poke(img, c.offset, c.bytes);
        // Read after the poke, so that the comparison below sees just what the mount itself might
        // write.
        std::string before = slurp(img);
        Mounted m = mount(img);
        EXPECT_FALSE(m.volume);
        EXPECT_NE(m.why.find(c.why), std::string::npos) << m.why;
        EXPECT_EQ(slurp(img), before);
    }
    // A file of zeros is neither a volume nor a partitioned disk, and one
    // too short for a boot sector is neither either.
    sh("head -c 65536 /dev/zero > " + img);
    EXPECT_FALSE(mount(img).volume);
    sh("truncate -s 100 " + img);
    EXPECT_FALSE(mount(img).volume);
}

struct Damage {
    const char *what;
    const char *mkfs;
    std::vector<std::string> reach;  // a directory that answers 31
};

// Damages a freshly filled image in one place per step. Reaching through the damage must give
// GENERAL_FAILURE without changing a byte, while the root and its files go on working. It runs on
// FAT12 and FAT32, whose FAT entries are laid out differently.
TEST_F(FatVolume, DamagedStructuresAnswerAnErrorAndNothingIsWritten)
{
    for (const char *mkfs : {"", "-F 32 -s 1"}) {
        SCOPED_TRACE(*mkfs ? "FAT32" : "FAT12");
        struct Step {
            const char *what;
            // sub and file are the first clusters of SUB and INNER.DAT. sub_slot is the byte
            // offset in the image of INNER.DAT's directory entry.
            std::function<void(const fat::Geometry &, uint32_t sub, uint32_t file, uint64_t sub_slot)> harm;
            // The path that leads into the damage; it is opened, searched and created in.
            std::vector<std::string> reach;
        };
        // Sets one FAT entry in each copy of the FAT, so the copies agree and none offers a sound
        // chain. It knows the two widths this test makes, 12 and 32 bits.
        auto fat_entry = [&](const fat::Geometry &g, uint32_t cluster, uint32_t value) {
            for (uint32_t i = 0; i < g.fats; i++) {
                uint64_t base = g.fat_offset + static_cast<uint64_t>(i) * g.fat_sectors * g.sector_bytes;
                if (g.bits == 12) {
                    // FAT12 entries take a byte and a half: cluster 2 starts at byte 3 and cluster
                    // 3 at byte 4, so the two share a byte.
                    std::string cur = slurp(img).substr(base + cluster + cluster / 2, 2);
                    uint32_t old = static_cast<uint8_t>(cur[0]) | static_cast<uint8_t>(cur[1]) << 8;
                    // An odd cluster owns the upper 12 bits of the pair and an even one the lower
                    // 12; the other four bits belong to a neighbour and are kept. Setting cluster
                    // 3 to 3 over 0xFFF2 gives 0x0032, with the 2 untouched.
                    uint32_t now = cluster & 1 ? (old & 0xF) | value << 4 : (old & 0xF000) | value;
                    poke(img, base + cluster + cluster / 2, le16s(now));
                } else {
                    poke(img, base + cluster * 4, le32s(value));
                }
            }
        };
        std::vector<Step> steps = {
            {"a directory chain that loops",
             [&](const fat::Geometry &g, uint32_t sub, uint32_t, uint64_t) { fat_entry(g, sub, sub); },
             {"SUB"}},
            {"a directory chain that leaves the volume",
             [&](const fat::Geometry &g, uint32_t sub, uint32_t, uint64_t) {
                 // Clusters are numbered from 2 to clusters + 1, so this number lies past the last
                 // one.
                 fat_entry(g, sub, g.clusters + 5);
             },
             {"SUB"}},
            {"a directory chain that runs into a free cluster",
             [&](const fat::Geometry &g, uint32_t sub, uint32_t, uint64_t) {
                 // A valid number, the last but one on the volume, which the few small files from
                 // fill() leave free.
                 fat_entry(g, sub, g.clusters);
             },
             {"SUB"}},
            {"a directory that holds itself",
             [&](const fat::Geometry &g, uint32_t sub, uint32_t, uint64_t slot) {
                 // INNER.DAT becomes a directory whose cluster is SUB's own.
                 poke(img, slot + 11, std::string(1, 0x10));
                 // A directory entry keeps the low half of its first cluster at byte 26 and, on
                 // FAT32, the high half at byte 20. Byte 11 holds the attributes, where 0x10 means
                 // a directory.
                 poke(img, slot + 26, le16s(sub & 0xFFFF));
                 if (g.bits == 32) poke(img, slot + 20, le16s(sub >> 16));
             },
             {"SUB", "INNER.DAT"}},
            {"a directory that holds the root",
             [&](const fat::Geometry &, uint32_t, uint32_t, uint64_t slot) {
                 poke(img, slot + 11, std::string(1, 0x10));
                 // Both halves of the first cluster become 0, the number that stands for the root
                 // in a \"..\" entry.
                 poke(img, slot + 20, le16s(0));
                 poke(img, slot + 26, le16s(0));
             },
             {"SUB", "INNER.DAT"}},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            ::unlink(img.c_str());
            sh(std::string("mkfs.fat ") + mkfs + " -C " + img + (*mkfs ? " 40000" : " 1440"));
            fill(img);
            fat::Geometry g;
            uint32_t sub = 0, file = 0;
            uint64_t slot = 0;
            {
                // A mount of the sound image tells where things lie. It ends with this scope,
                // before the damage is done behind its back.
                Mounted m = mount(img);
                ASSERT_TRUE(m.volume);
                g = m.volume->geometry();
                fat::Ref ref;
                ASSERT_EQ(m.volume->lookup({}, "SUB", &ref), fat::OK);
                sub = ref.entry().cluster;
                ASSERT_EQ(m.volume->lookup({"SUB"}, "INNER.DAT", &ref), fat::OK);
                file = ref.entry().cluster;
                // The slot counts 32-byte entries from the start of SUB. INNER.DAT comes after
                // ".", ".." and DEEP, so it is slot 3, 96 bytes in, well inside SUB's first
                // cluster.
                slot = g.cluster_offset(sub) + ref.slot * 32;
            }
            s.harm(g, sub, file, slot);
            std::string before = slurp(img);
            Mounted m = mount(img);
            // The boot sector is sound, so the mount succeeds, and the damage shows when the
            // directory is read.
            ASSERT_TRUE(m.volume);
            std::shared_ptr<fat::Dir> d;
            EXPECT_EQ(m.volume->open_dir(s.reach, &d), fat::GENERAL_FAILURE);
            fat::Ref ref;
            std::vector<std::string> under = s.reach;
            EXPECT_EQ(m.volume->create(under, "NEW.DAT", 0, 0x5021, 0, &ref), fat::GENERAL_FAILURE);
            // Even a name that is not there must give the failure: \"not found\" would claim that
            // the directory had been read in full.
            EXPECT_EQ(m.volume->lookup(under, "X", &ref), fat::GENERAL_FAILURE);
            EXPECT_EQ(slurp(img), before);
            // The rest of the drive still works.
            EXPECT_EQ(names_of(*m.volume, {}), (std::vector<std::string>{"SUB", "README.TXT", "AVERYL~1.TEX"}));
            EXPECT_EQ(m.volume->lookup({}, "README.TXT", &ref), fat::OK);
            // This write has to come after the byte comparison above, which it would upset.
            EXPECT_EQ(m.volume->set_attr(ref, 0), fat::OK);
        }
        // A file whose chain loops is not emptied by creating over it.
        ::unlink(img.c_str());
        sh(std::string("mkfs.fat ") + mkfs + " -C " + img + (*mkfs ? " 40000" : " 1440"));
        fill(img);
        fat::Geometry g;
        uint32_t file = 0;
        {
            Mounted m = mount(img);
            g = m.volume->geometry();
            fat::Ref ref;
            ASSERT_EQ(m.volume->lookup({}, "README.TXT", &ref), fat::OK);
            file = ref.entry().cluster;
            // Clears the hidden bit that fill() set, so that the looping chain is what makes the
            // create below fail.
            ASSERT_EQ(m.volume->set_attr(ref, fat::ATTR_ARCHIVE), fat::OK);
        }
        // README.TXT's six bytes fill one cluster, whose entry now names itself instead of ending
        // the chain.
        fat_entry(g, file, file);
        std::string before = slurp(img);
        Mounted m = mount(img);
        fat::Ref ref;
        EXPECT_EQ(m.volume->create({}, "README.TXT", 0, 0x5021, 0, &ref), fat::GENERAL_FAILURE);
        EXPECT_EQ(slurp(img), before);
    }
}

// The boot sector still describes 32 MiB after the file is cut to 4 MiB. The FATs, the root and
// fill()'s files lie near the start, so the volume mounts and SUB can be read.
TEST_F(FatVolume, ATruncatedImageNeitherReadsNorAllocatesPastItsEnd)
{
    make({"", "-F 16 -s 1", 32768, 16, 512, 1});
    fill(img);
    sh("truncate -s 4M " + img);
    Mounted m = mount(img);
    ASSERT_TRUE(m.volume) << m.why;
    const fat::Geometry &g = m.volume->geometry();
    EXPECT_LT(g.present, g.clusters);
    // The total keeps the size that the volume claims, while the free count takes in no more than
    // the clusters still present in the file.
    EXPECT_EQ(m.volume->space().total_clusters, g.clusters);
    EXPECT_LE(m.volume->space().free_clusters, g.present);
    EXPECT_EQ(names_of(*m.volume, {"SUB"}), (std::vector<std::string>{".", "..", "DEEP", "INNER.DAT"}));
    // Cut inside the FAT: nothing can be trusted.
    m = Mounted{};
    sh("truncate -s 2048 " + img);
    // 2048 bytes leave the boot sector but cut the first FAT short, which must refuse the mount
    // outright.
    Mounted cut = mount(img);
    EXPECT_FALSE(cut.volume);
    EXPECT_NE(cut.why.find("leaves the image"), std::string::npos) << cut.why;
}

// Works through the drive interface, not the volume, since the lasting "not ready" state and its
// single message are checked there.
TEST_F(FatVolume, AnImageCutShortUnderTheRunIsNotReadyForGoodAndNeverGrows)
{
    constexpr dos_codes::Status kNotReady = dos_codes::NOT_READY;  // as for a floppy taken out
    // Cut to nothing, and cut inside the data (the root and the FAT stay,
    // the directories after them go).
    for (uint64_t cut : {uint64_t{0}, uint64_t{1} << 20}) {
        SCOPED_TRACE(cut);
        ::unlink(img.c_str());
        make({"", "-F 16 -s 1", 32768, 16, 512, 1});
        fill(img);
        std::string why;
        bool fatal = false;
        std::unique_ptr<dos_kind::Drive> drive = fat::open_drive(img, &why, &fatal);
        ASSERT_TRUE(drive) << why;
        // The run has read the root and changed an entry: the image is sound.
        EXPECT_EQ(drive->set_attr({}, "README.TXT", fat::ATTR_ARCHIVE), dos_codes::OK);
        ASSERT_EQ(truncate(img.c_str(), static_cast<off_t>(cut)), 0);

        // Capturing starts before the first call that can notice the cut, because the message is
        // expected just once.
        testing::internal::CaptureStderr();
        std::unique_ptr<dos_kind::Listing> listing;
        std::unique_ptr<dos_kind::File> file;
        uint8_t attr = 0;
        dos_kind::Space space;
        // The first call to look: a directory not read yet, or a write.
        if (cut != 0) {
            EXPECT_EQ(drive->list({"SUB"}, false, &listing), kNotReady);
        }
        EXPECT_EQ(drive->set_attr({}, "README.TXT", fat::ATTR_HIDDEN), kNotReady);
        // And every call after it, whatever the machine still holds.
        EXPECT_EQ(drive->list({}, false, &listing), kNotReady);
        EXPECT_EQ(drive->list({"SUB"}, false, &listing), kNotReady);
        EXPECT_EQ(drive->check_dir({}), kNotReady);
        EXPECT_EQ(drive->get_attr({}, "README.TXT", &attr), kNotReady);
        EXPECT_EQ(drive->open({}, "README.TXT", 0, &file), kNotReady);
        EXPECT_EQ(drive->create({"SUB"}, "MARK.DAT", "MARK.DAT", 0, false, &file), kNotReady);
        // space() answers with a bool, so false takes the place of the status here.
        EXPECT_FALSE(drive->space(&space));
        std::string err = testing::internal::GetCapturedStderr();
        // One newline for the whole series of failed calls: the message must not be repeated.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("qtools: " + img + " was cut short during the run"), std::string::npos) << err;
        // The drive goes before the size is taken, so a write made on closing would show too.
        // Writing past the end would make the file grow again.
        drive.reset();
        struct stat st;
        ASSERT_EQ(stat(img.c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), cut);
    }
}

TEST_F(FatVolume, AnImageItsOwnerMayNotWriteChangesNotOneByte)
{
    make(kFormats[0]);
    fill(img);
    ASSERT_EQ(chmod(img.c_str(), 0444), 0);
    std::string before = slurp(img);
    Mounted m = mount(img);
    ASSERT_TRUE(m.volume);
    // The mount itself succeeds and reading works; the refusal comes with each change tried below,
    // including a create over an existing file.
    EXPECT_FALSE(m.volume->writable());
    fat::Ref ref;
    ASSERT_EQ(m.volume->lookup({}, "README.TXT", &ref), fat::OK);
    EXPECT_EQ(m.volume->set_attr(ref, 0), fat::ACCESS_DENIED);
    EXPECT_EQ(m.volume->set_stamp(ref, 0x5021, 0), fat::ACCESS_DENIED);
    EXPECT_EQ(m.volume->create({}, "NEW.DAT", 0, 0x5021, 0, &ref), fat::ACCESS_DENIED);
    EXPECT_EQ(m.volume->create({}, "README.TXT", 0, 0x5021, 0, &ref), fat::ACCESS_DENIED);
    // Comparing after the mount is gone also catches anything written while it closes.
    m = Mounted{};
    EXPECT_EQ(slurp(img), before);
}

}  // namespace

namespace {

TEST_F(FatVolume, EmptyingAFileOnAFreshMountKeepsTheFreeCountTrue)
{
    make({"", "-F 32 -s 1", 40000, 32, 512, 1});
    fill(img);
    // At 512 bytes to a cluster, 100,000 bytes make a chain of 196 clusters for the create to
    // free.
    sh("head -c 100000 /dev/zero > " + (tmp / "big") + " && mcopy -i " + img + " " + (tmp / "big") + " ::BIG.DAT");
    {
        // No count of free clusters before the change: the hint written
        // after it must still be exact.
        Mounted m = mount(img);
        ASSERT_TRUE(m.volume);
        fat::Ref ref;
        ASSERT_EQ(m.volume->create({}, "BIG.DAT", 0, 0x5021, 0, &ref), fat::OK);
    }
    // fsck.fat compares the stored free count with the FAT, and a wrong one adds lines to its
    // output that expect_clean does not allow.
    expect_clean(img);
}

}  // namespace

namespace {

// A child that installs the program's signal handling, gets two breaks
// inside an unbroken step (an image's write sequence is one), and then
// either ends the step (having written "done" to the pipe) or hangs in it.
// Its exit status.
int two_breaks_in_a_step(bool hangs, std::string *said)
{
    int p[2];
    if (pipe(p) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        // Called after the fork, so the signal handling of the test process stays as it was.
        machine::install_signals();
        {
            // The step lasts as long as this object, to the closing brace.
            machine::Unbroken step;
            raise(SIGTERM);  // noticed at the next DOS call
            raise(SIGTERM);  // would end the run at once
            if (hangs) {
                // pause() returns after a handled signal, so it takes a loop to stay in the step.
                for (;;) pause();
            }
            // Written after both signals and still inside the step, so its arrival shows that the
            // second break did not cut the step off.
            ssize_t n = write(p[1], "done", 4);
            (void)n;
        }
        // If this were reached, the status 0 would fail both tests, which expect 128 + SIGTERM.
        _exit(0);  // never reached: the step's end leaves
    }
    // The parent's copy of the write end must be closed, or the read loop would not see end of
    // file. With it gone, the loop ends when the child's copy closes, at the latest when the child
    // exits.
    close(p[1]);
    char buf[16];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) said->append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    // The hung child must end by itself; a minute is only the test's guard.
    for (int i = 0; i < 6000; i++) {
        // The raw wait status, which callers take apart with WIFEXITED. The -1 returned elsewhere
        // does not pass that check, so it cannot look like an exit.
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST(UnbrokenStep, TheSuddenExitOfASecondBreakWaitsForItsEnd)
{
    std::string said;
    int status = two_breaks_in_a_step(false, &said);
    EXPECT_EQ(said, "done");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 128 + 15 = 143. The child must exit with this code itself; death by the signal would fail
    // the WIFEXITED check above.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

TEST(UnbrokenStep, AHungStepHoldsTheSuddenExitOnlyForAWhile)
{
    std::string said;
    int status = two_breaks_in_a_step(true, &said);
    // The child hangs before its write, so nothing may arrive, yet the exit status is the same as
    // for a step that ends.
    EXPECT_EQ(said, "");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace

namespace {

// Emptying a file by creating over it, killed before each of its writes in
// turn: this test binary runs itself under strace, which kills it there.
// In the run it starts, QTOOLS_FAT_EMPTY names the image to work on.
TEST(FatKills, EmptyingAFileKilledBeforeAnyWriteLeavesAtMostLostClusters)
{
    // The child's part: one create over BIG.DAT and nothing more. The early return keeps it from
    // starting further children. A failure here becomes its exit status.
    if (const char *image = std::getenv("QTOOLS_FAT_EMPTY")) {
        Mounted m = mount(image);
        ASSERT_TRUE(m.volume) << m.why;
        fat::Ref ref;
        EXPECT_EQ(m.volume->create({}, "BIG.DAT", 0, 0x5021, 0, &ref), fat::OK);
        return;
    }
    test::TempDir tmp;
    std::string img = tmp / "disk.img";
    // Leak checking is turned off because LeakSanitizer does not work under a tracer such as
    // strace.
    std::string self = "QTOOLS_FAT_EMPTY=" + img + " ASAN_OPTIONS=detect_leaks=0 strace -qq -f ";
    // The binary is named by this process's id, since /proc/self would mean whichever process
    // opens it. The filter must match this test's name, or the child runs no test and makes no
    // writes.
    std::string child = " /proc/" + std::to_string(getpid()) +
                        "/exe --gtest_filter=FatKills.EmptyingAFileKilledBeforeAnyWriteLeavesAtMostLostClusters"
                        " >/dev/null 2>&1";
    // Each string is a printf format: %s takes the image path, and the size in KiB follows it.
    for (const char *mkfs : {"-F 12 -C %s 8000", "-F 16 -s 4 -C %s 32768", "-F 32 -s 1 -C %s 40000"}) {
        SCOPED_TRACE(mkfs);
        ::unlink(img.c_str());
        char command[256];
        std::snprintf(command, sizeof command, mkfs, img.c_str());
        sh(std::string("mkfs.fat ") + command);
        fill(img);
        // 200,000 bytes: a chain of hundreds of clusters over several FAT sectors.
        sh("head -c 200000 /dev/urandom > " + (tmp / "big") + " && mcopy -i " + img + " " + (tmp / "big") +
           " ::BIG.DAT");
        // The image just before the emptying, put back ahead of each kill so that every run makes
        // the same writes.
        std::string base = slurp(img);
        std::string trace = tmp / "trace";
        // An undisturbed run that logs its pwrite64 calls. Their number decides how many kills
        // follow.
        sh(self + "-o " + trace + " -e trace=pwrite64" + child);
        std::string traced = slurp(trace);
        size_t writes = 0;
        for (size_t at = traced.find("pwrite64("); at != std::string::npos; at = traced.find("pwrite64(", at + 1))
            writes++;
        EXPECT_GE(writes, 3u) << traced;
        EXPECT_EQ(test::harm_after_kill(img), "");
        // strace counts calls from 1. With k = 1 the run dies with nothing written, and with k =
        // writes just the last write is missing.
        for (size_t k = 1; k <= writes; k++) {
            SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
            // The temporary stream closes at the end of this statement, so the image is complete
            // on disk before the child starts.
            std::ofstream(img, std::ios::binary | std::ios::trunc) << base;
            std::string inject = "-o /dev/null -e inject=pwrite64:signal=SIGKILL:when=" + std::to_string(k);
            // Not sh(), which would record the expected death as a failure of the test.
            int rc = system((self + inject + child).c_str());
            // A zero status would mean that the child ran to its end and the kill did not happen,
            // leaving this round without meaning.
            EXPECT_NE(rc, 0);
            EXPECT_EQ(test::harm_after_kill(img), "");
        }
    }
}

}  // namespace
