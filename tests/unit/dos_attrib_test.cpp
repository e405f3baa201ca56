// Attributes through 4301h and find, as a Samba share of the same directory
// keeps them in user.DOSATTRIB: read-only in the stored word alone, the
// bits Windows keeps beside DOS's untouched, values of any length, and
// nothing overwritten that could not be read.
#include "dos/dos.h"

#include "drive_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using test::TempDir;

const std::string kNone = "<none>";

std::string le(uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A binary form as Samba lays it out: the hex text and its NUL padded to 2,
// the version twice, and the info record of that version, aligned to 4, at
// its least length (plus `name` for version 2, whose record ends in one).
std::string blob(int version, uint32_t valid, uint32_t attr, uint64_t create_time,
                 const std::string &hex = "", const std::string &name = "")
{
    static const size_t attr_at[] = {0, 0, 4, 4, 4, 4};
    static const size_t create_at[] = {0, 24, 28, 28, 16, 8};
    static const size_t least[] = {0, 40, 53, 44, 24, 16};
    std::string b = hex + '\0';
    if (b.size() % 2) b += '\0';
    b += le(static_cast<uint64_t>(version), 2) + le(static_cast<uint64_t>(version), 2);
    while (b.size() % 4) b += '\0';
    std::string info(least[version], '\0');
    if (version >= 2) info.replace(0, 4, le(valid, 4));
    info.replace(attr_at[version], 4, le(attr, 4));
    info.replace(create_at[version], 8, le(create_time, 8));
    if (version == 2) info.insert(52, name);
    return b + info;
}

const uint64_t kCreated = 126227808000000000ull;  // 1 January 2001 as an NT time

class AttribTest : public testing::Test {
protected:
    void SetUp() override { test::map_drives("C=" + d.path(), d.path()); }

    std::string add(const std::string &rel, const std::string *value, mode_t mode = 0644)
    {
        std::string p = d.add(rel, "data");
        if (value != nullptr) setxattr(p.c_str(), "user.DOSATTRIB", value->data(), value->size(), 0);
        chmod(p.c_str(), mode);
        return p;
    }
    mode_t mode(const std::string &rel)
    {
        struct stat st;
        stat((d / rel).c_str(), &st);
        return st.st_mode & 07777;
    }
    int shown(const std::string &dos_name)
    {
        FindRecord rec{};
        int err = os_find_first(dos_name.c_str(), 0x17, &rec);
        return err != 0 ? -err : rec.attr;
    }
    // The alias of the only entry of a directory.
    std::string only_entry(const std::string &dir)
    {
        FindRecord rec{};
        std::string spec = dir + "\\*.*";
        for (int err = os_find_first(spec.c_str(), 0x16, &rec); err == 0; err = os_find_next(&rec)) {
            if (rec.name[0] != '.') return dir + "\\" + rec.name;
        }
        return "";
    }

    TempDir d;
};

// Read-only goes into the stored word whether or not there was one, and
// setting or clearing it, or changing another bit of a read-only file,
// leaves the mode as it was, so a Samba user can clear what DOS set.
TEST_F(AttribTest, ReadOnlyLivesInTheStoredWordAlone)
{
    const std::string hex20 = "0x20", hex21 = "0x21";
    const struct {
        const char *name;
        const std::string *before;
        int set;
        const char *after;
    } cases[] = {
        {"NONE.DAT", nullptr, 0x01, "0x1"},
        {"ARC.DAT", &hex20, 0x21, "0x21"},
        {"CLEAR.DAT", &hex21, 0x20, "0x20"},
        {"HIDE.DAT", &hex21, 0x23, "0x23"},
    };
    for (auto &c : cases) {
        add(c.name, c.before, 0664);
        ASSERT_EQ(os_set_attr(c.name, c.set), 0) << c.name;
        EXPECT_EQ(test::get_xattr(d / c.name), c.after) << c.name;
        EXPECT_EQ(shown(c.name), c.set) << c.name;
        EXPECT_EQ(mode(c.name), 0664u) << c.name;
    }
    // Set and cleared again, the mode is exactly what it was.
    add("BACK.DAT", nullptr, 0604);
    ASSERT_EQ(os_set_attr("BACK.DAT", 0x01), 0);
    ASSERT_EQ(os_set_attr("BACK.DAT", 0x00), 0);
    EXPECT_EQ(mode("BACK.DAT"), 0604u);
    EXPECT_EQ(shown("BACK.DAT"), 0x00);
    // DOS itself keeps writes out, though the host would let them through.
    int h = 0;
    EXPECT_EQ(os_create("NONE.DAT", &h, 0), 5);
    EXPECT_EQ(os_open("NONE.DAT", &h, 1), 5);
    EXPECT_EQ(test::fs::file_size(d / "NONE.DAT"), 4u);
}

// A host chmod a-w shows in DOS; clearing read-only gives the owner write
// permission back and takes read-only out of the stored word where it is.
TEST_F(AttribTest, OwnerWithoutWritePermissionReadsReadOnly)
{
    const std::string hex20 = "0x20", hex21 = "0x21";
    const struct {
        const char *name;
        const std::string *before;
        mode_t mode;
        int shown, set;
        const char *after;
        mode_t mode_after;
    } cases[] = {
        {"P.DAT", nullptr, 0444, 0x01, 0x00, "<none>", 0644},
        {"G.DAT", nullptr, 0464, 0x01, 0x00, "<none>", 0664},
        {"Q.DAT", &hex21, 0444, 0x21, 0x20, "0x20", 0644},
        {"H.DAT", &hex20, 0555, 0x21, 0x23, "0x22", 0555},  // read-only stays the mode's
    };
    for (auto &c : cases) {
        add(c.name, c.before, c.mode);
        EXPECT_EQ(shown(c.name), c.shown) << c.name;
        ASSERT_EQ(os_set_attr(c.name, c.set), 0) << c.name;
        EXPECT_EQ(test::get_xattr(d / c.name), c.after) << c.name;
        EXPECT_EQ(mode(c.name), c.mode_after) << c.name;
        EXPECT_EQ(shown(c.name), c.set) << c.name;
    }
}

// Offline, not-content-indexed and the like, stored by Windows clients
// through Samba, stay as they were whatever DOS changes.
TEST_F(AttribTest, WindowsBitsSurviveEveryChange)
{
    const std::string offline = "0x1020";
    add("OFF.DAT", &offline);
    ASSERT_EQ(os_set_attr("OFF.DAT", 0x23), 0);
    EXPECT_EQ(test::get_xattr(d / "OFF.DAT"), "0x1023");
    EXPECT_EQ(shown("OFF.DAT"), 0x23);
    ASSERT_EQ(os_set_attr("OFF.DAT", 0x00), 0);
    EXPECT_EQ(test::get_xattr(d / "OFF.DAT"), "0x1000");

    const std::string indexed = blob(5, 0x11, 0x2020, kCreated);
    add("IDX.DAT", &indexed);
    EXPECT_EQ(shown("IDX.DAT"), 0x20);
    ASSERT_EQ(os_set_attr("IDX.DAT", 0x21), 0);
    EXPECT_EQ(test::get_xattr(d / "IDX.DAT"), blob(5, 0x11, 0x2021, kCreated, "0x2021"));
}

// A value longer than any first guess is read whole, and rewritten with
// what it held.
TEST_F(AttribTest, LongValuesAreReadWhole)
{
    const std::string hex = "0x" + std::string(300, '0') + "1027";
    add("HEX.DAT", &hex);
    EXPECT_EQ(shown("HEX.DAT"), 0x27);
    ASSERT_EQ(os_set_attr("HEX.DAT", 0x26), 0);
    EXPECT_EQ(test::get_xattr(d / "HEX.DAT"), "0x1026");

    const std::string named = blob(2, 0, 0x1006, kCreated, "0x1006", std::string(1000, 'n'));
    add("NAMED.DAT", &named);
    EXPECT_EQ(shown("NAMED.DAT"), 0x06);
    ASSERT_EQ(os_set_attr("NAMED.DAT", 0x07), 0);
    EXPECT_EQ(test::get_xattr(d / "NAMED.DAT"), blob(5, 0x01, 0x1007, 0, "0x1007"));
}

// Values in no form Samba reads (it shows such a file as normal, as DOS
// does) are never overwritten: a change answers 5 and the bytes stay.
TEST_F(AttribTest, UnreadableValuesListNormalAndAreNotOverwritten)
{
    std::string v5 = blob(5, 0x11, 0x06, kCreated);
    std::string wrong_level = v5;
    wrong_level[4] = 4;
    const struct {
        const char *name;
        std::string value;
    } cases[] = {
        {"TEXT.DAT", "garbage"},
        {"EMPTY.DAT", ""},
        {"JUNK.DAT", std::string("0x22\0junk", 9)},
        {"PAD.DAT", std::string("0x22\0\0", 6)},
        {"V7.DAT", std::string("\0\0\7\0\7\0\0\0", 8) + std::string(16, '\x06')},
        {"LEVEL.DAT", wrong_level},
        {"SHORT5.DAT", v5.substr(0, v5.size() - 1)},
        {"SHORT1.DAT", blob(1, 0, 0x06, kCreated).substr(0, 8 + 32)},
        {"NONAME2.DAT", blob(2, 0, 0x06, 0, "", "").substr(0, 8 + 52) + "nn"},
    };
    for (auto &c : cases) {
        add(c.name, &c.value);
        EXPECT_EQ(shown(c.name), 0x00) << c.name;
        EXPECT_EQ(os_set_attr(c.name, 0x01), 5) << c.name;
        EXPECT_EQ(test::get_xattr(d / c.name), c.value) << c.name;
        int h = 0;
        EXPECT_EQ(os_create(c.name, &h, 0), 5) << c.name;
        EXPECT_EQ(test::fs::file_size(d / c.name), 4u) << c.name;
    }
}

// Every dot name is hidden, with a stored word or without one, as Samba's
// default shows it. Taking hidden off one is refused (5) and changes
// nothing; any other change of one works.
TEST_F(AttribTest, DotNamesAreHiddenWithOrWithoutAWord)
{
    const std::string hex20 = "0x20", v5 = blob(5, 0x11, 0x20, kCreated);
    const struct {
        const char *dir;
        const char *name;
        const std::string *value;
        int shown;
    } cases[] = {
        {"A", ".bare", nullptr, 0x02},
        {"B", ".samba", &hex20, 0x22},
        {"C", ".blob", &v5, 0x22},
    };
    for (auto &c : cases) {
        std::string rel = std::string(c.dir) + "/" + c.name;
        d.add(std::string(c.dir) + "/");
        add(rel, c.value);
        std::string alias = only_entry(c.dir);
        ASSERT_FALSE(alias.empty()) << c.name;
        EXPECT_EQ(shown(alias), c.shown) << c.name;
        std::string before = test::get_xattr(d / rel);
        EXPECT_EQ(os_set_attr(alias.c_str(), c.shown & ~0x02), 5) << c.name;
        EXPECT_EQ(os_set_attr(alias.c_str(), (c.shown & ~0x02) | 0x01), 5) << c.name;
        EXPECT_EQ(test::get_xattr(d / rel), before) << c.name;
        ASSERT_EQ(os_set_attr(alias.c_str(), c.shown | 0x04), 0) << c.name;
        EXPECT_EQ(shown(alias), c.shown | 0x04) << c.name;
    }
    d.add("D/.git/");
    std::string alias = only_entry("D");
    EXPECT_EQ(shown(alias), 0x12);
}

// Samba ignores a version 2 creation time, so a rewrite does not carry it
// into the version 5 form; the times of versions 1, 3 to 5 are kept where
// their flags say they are there.
TEST_F(AttribTest, CreationTimeCarriedOnOnlyWhereSambaReadsIt)
{
    const struct {
        const char *name;
        std::string before;
        std::string after;
    } cases[] = {
        {"V1.DAT", blob(1, 0, 0x20, kCreated), blob(5, 0x11, 0x21, kCreated, "0x21")},
        {"V2.DAT", blob(2, 0x11, 0x20, kCreated), blob(5, 0x01, 0x21, 0, "0x21")},
        {"V3.DAT", blob(3, 0x11, 0x20, kCreated), blob(5, 0x11, 0x21, kCreated, "0x21")},
        {"V3OLD.DAT", blob(3, 0x01, 0x20, kCreated), blob(5, 0x01, 0x21, 0, "0x21")},
        {"V4.DAT", blob(4, 0x11, 0x20, kCreated), blob(5, 0x11, 0x21, kCreated, "0x21")},
        {"V5.DAT", blob(5, 0x11, 0x20, kCreated), blob(5, 0x11, 0x21, kCreated, "0x21")},
    };
    for (auto &c : cases) {
        add(c.name, &c.before);
        EXPECT_EQ(shown(c.name), 0x20) << c.name;
        ASSERT_EQ(os_set_attr(c.name, 0x21), 0) << c.name;
        EXPECT_EQ(test::get_xattr(d / c.name), c.after) << c.name;
    }
}

// A second run may change a file between the find that handed its attribute
// out and the change the program makes from it: the change carries only the
// bits the program changed onto what is stored by then, whether a moment or
// a pause has passed, so neither loses the other's. The other run changes
// it as every run does, under the directory's lock, which this one does not
// hold while it only searches. Right after the find, with nothing in
// between, the change is one write that keeps the rest.
TEST_F(AttribTest, ChangesCarryOntoWhatWasStoredSinceTheFind)
{
    const struct {
        const char *name;
        const char *before;  // stored when the find reads it
        mode_t mode;
        const char *since;   // stored by another program after the find
        mode_t mode_since;
        int set;             // the program's new word
        const char *after;
        mode_t mode_after;
        bool pause;
    } cases[] = {
        {"NEW.DAT", nullptr, 0644, "0x2", 0644, 0x20, "0x22", 0644, false},
        {"SYS.DAT", "0x20", 0644, "0x24", 0644, 0x00, "0x4", 0644, false},
        {"UNHID.DAT", "0x22", 0644, "0x20", 0644, 0x23, "0x21", 0644, false},
        {"SAME.DAT", "0x20", 0644, "0x22", 0644, 0x22, "0x22", 0644, false},
        {"LATER.DAT", "0x20", 0644, "0x120", 0644, 0x21, "0x121", 0644, true},
        // Read-only by the mode, given back meanwhile: the archive bit the
        // program set is added and the mode stays as the other left it.
        {"MODE.DAT", nullptr, 0444, nullptr, 0644, 0x21, "0x20", 0644, false},
        // The other way round: the program clears read-only, the other
        // program hid the file meanwhile.
        {"CLEAR.DAT", "0x21", 0444, "0x23", 0444, 0x00, "0x2", 0644, false},
        {"NOW.DAT", "0x120", 0644, nullptr, 0, 0x00, "0x100", 0644, false},
    };
    for (auto &c : cases) {
        std::string before = c.before ? c.before : "";
        add(c.name, c.before ? &before : nullptr, c.mode);
        // What this run printed went out, so it holds no lock.
        machine::before_wait();
        FindRecord rec{};
        ASSERT_EQ(os_find_first(c.name, 0x17, &rec), 0) << c.name;
        if (c.pause) usleep(150'000);
        {
            int other = open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << c.name;
            if (c.since) setxattr((d / c.name).c_str(), "user.DOSATTRIB", c.since, strlen(c.since), 0);
            if (c.mode_since) chmod((d / c.name).c_str(), c.mode_since);
            close(other);
        }
        ASSERT_EQ(os_set_attr(c.name, c.set), 0) << c.name;
        EXPECT_EQ(test::get_xattr(d / c.name), c.after) << c.name;
        EXPECT_EQ(mode(c.name), c.mode_after) << c.name;
    }
}

// A walk names file after file by a path whose directory part it has
// named before, while its searches and changes of directory name others in
// between: each change acts on the file its own path names, relative or not.
TEST_F(AttribTest, EachChangeActsOnTheFileItsPathNames)
{
    const char *files[] = {"A/F.DAT", "B/F.DAT", "A/X/F.DAT", "B/X/F.DAT"};
    for (const char *f : files) add(f, nullptr);
    const struct {
        const char *chdir;   // made first, if any
        const char *search;  // a search made before the change, if any
        const char *path;
        int set;
        const char *changed;  // the host file that gets it
    } steps[] = {
        {nullptr, nullptr, "A\\F.DAT", 0x21, "A/F.DAT"},
        {nullptr, "B\\*.*", "B\\F.DAT", 0x22, "B/F.DAT"},
        {nullptr, nullptr, "A\\F.DAT", 0x23, "A/F.DAT"},
        {nullptr, "B\\X\\*.*", "A\\F.DAT", 0x24, "A/F.DAT"},
        {"A", nullptr, "X\\F.DAT", 0x25, "A/X/F.DAT"},
        {"\\B", nullptr, "X\\F.DAT", 0x26, "B/X/F.DAT"},
        {nullptr, nullptr, "..\\A\\F.DAT", 0x27, "A/F.DAT"},
        {nullptr, "\\A\\X\\*.*", "X\\F.DAT", 0x21, "B/X/F.DAT"},
        {"\\", nullptr, "C:A\\X\\F.DAT", 0x22, "A/X/F.DAT"},
        {nullptr, nullptr, "C:\\B\\F.DAT", 0x20, "B/F.DAT"},
    };
    std::map<std::string, std::string> want;
    for (const char *f : files) want[f] = kNone;
    for (auto &s : steps) {
        if (s.chdir) {
            ASSERT_EQ(os_chdir(s.chdir), 0) << s.chdir;
        }
        if (s.search) {
            FindRecord rec{};
            ASSERT_EQ(os_find_first(s.search, 0x16, &rec), 0) << s.search;
        }
        ASSERT_EQ(os_set_attr(s.path, s.set), 0) << s.path;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%x", s.set);
        want[s.changed] = hex;
        for (const char *f : files) EXPECT_EQ(test::get_xattr(d / f), want[f]) << s.path << ": " << f;
    }
}

// The lock a change takes keeps other runs from the directory's files while
// this run works in it, a search of it again included, and is given up when
// the run's searches move to another directory.
TEST_F(AttribTest, AChangesLockLastsUntilTheSearchesMoveOn)
{
    add("A/F.DAT", nullptr);
    add("A/G.DAT", nullptr);
    add("B/H.DAT", nullptr);
    // Another program's try for the lock: flock conflicts between two
    // opens of the directory, in one process too.
    auto locked = [&](const char *dir) {
        int fd = open((d / dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int r = flock(fd, LOCK_EX | LOCK_NB);
        int err = errno;
        close(fd);
        return r != 0 && err == EWOULDBLOCK;
    };
    machine::before_wait();
    const struct {
        const char *search;
        const char *change;  // made after the search, if any
        bool a_locked, b_locked;
    } steps[] = {
        {"A\\F.DAT", nullptr, false, false},
        {"A\\F.DAT", "A\\F.DAT", true, false},
        {"A\\*.*", nullptr, true, false},
        {"A\\G.DAT", "A\\G.DAT", true, false},
        {"B\\*.*", nullptr, false, false},
        {"B\\H.DAT", "B\\H.DAT", false, true},
        {"A\\*.*", nullptr, false, false},
    };
    for (auto &s : steps) {
        FindRecord rec{};
        ASSERT_EQ(os_find_first(s.search, 0x16, &rec), 0) << s.search;
        if (s.change) {
            ASSERT_EQ(os_set_attr(s.change, 0x21), 0) << s.change;
        }
        EXPECT_EQ(locked("A"), s.a_locked) << s.search;
        EXPECT_EQ(locked("B"), s.b_locked) << s.search;
    }
    EXPECT_EQ(test::get_xattr(d / "A/F.DAT"), "0x21");
    EXPECT_EQ(test::get_xattr(d / "A/G.DAT"), "0x21");
    EXPECT_EQ(test::get_xattr(d / "B/H.DAT"), "0x21");
}

// Where the filesystem keeps no user attributes, read-only is the owner's
// write bit; a change that needs more answers 5 and leaves the mode too.
TEST(NoXattrs, AChangeThatCannotBeKeptChangesNothing)
{
    test::MountedDir d("ramfs", nullptr);
    if (!d.mounted()) GTEST_SKIP() << "mounting a ramfs needs root";
    d.add("R.DAT");
    d.add(".dot");
    chmod((d / "R.DAT").c_str(), 0644);
    test::map_drives("C=" + d.path(), d.path());
    EXPECT_EQ(os_set_attr("R.DAT", 0x03), 5);
    struct stat st;
    stat((d / "R.DAT").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    FindRecord rec{};
    ASSERT_EQ(os_find_first("*.*", 0x16, &rec), 0);
    EXPECT_EQ(rec.attr, 0x02) << "a dot name is hidden here too";
}

}  // namespace
