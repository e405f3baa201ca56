// Find first and find next (4Eh, 4Fh). The search lives in the 21 reserved
// bytes of the caller's transfer area: a search number and a position. A
// caller that copies the area away and back resumes its search, which is how
// a tree walk interleaves with the searches of its caller.
#include "attrib.h"
#include "drives.h"
#include "found.h"
#include "memory.h"
#include "names.h"
#include "services.h"
#include "stamps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <memory>

namespace dos {
namespace {

constexpr int kSlots = 64;
constexpr uint8_t kMagic[4] = {'Q', 'F', 'N', 'D'};

struct Search {
    bool live = false;
    uint16_t generation = 0;
    uint64_t last_use = 0;
    std::shared_ptr<const dos_found::Dir> dir;
    std::shared_ptr<const dos_listing::Listing> listing;
    bool dots = false;       // a directory other than a root shows "." and ".."
    std::string pattern;     // 11 characters
    uint8_t mask = 0;
};

struct State {
    uint16_t dta_seg = 0, dta_off = 0;
    std::array<Search, kSlots> slots;
    uint64_t clock = 0;
};

State &state()
{
    static State s;
    return s;
}

struct Found {
    uint8_t attr;
    uint16_t date, time;
    uint32_t size;
    std::string name;
};

void write_found(uint8_t *dta, const Found &f)
{
    dta[21] = f.attr;
    dta[22] = static_cast<uint8_t>(f.time);
    dta[23] = static_cast<uint8_t>(f.time >> 8);
    dta[24] = static_cast<uint8_t>(f.date);
    dta[25] = static_cast<uint8_t>(f.date >> 8);
    for (int i = 0; i < 4; i++) dta[26 + i] = static_cast<uint8_t>(f.size >> (8 * i));
    std::memset(dta + 30, 0, 13);
    std::memcpy(dta + 30, f.name.data(), f.name.size() < 12 ? f.name.size() : 12);
}

void write_state(uint8_t *dta, int slot, uint16_t generation, uint32_t position)
{
    std::memset(dta, 0, 21);
    std::memcpy(dta, kMagic, 4);
    dta[4] = static_cast<uint8_t>(slot);
    dta[5] = static_cast<uint8_t>(generation);
    dta[6] = static_cast<uint8_t>(generation >> 8);
    for (int i = 0; i < 4; i++) dta[7 + i] = static_cast<uint8_t>(position >> (8 * i));
}

bool visible(uint8_t attr, uint8_t mask)
{
    constexpr uint8_t kHiding = dos_attrib::HIDDEN | dos_attrib::SYSTEM | dos_attrib::DIRECTORY;
    return (attr & kHiding & ~mask) == 0;
}

bool describe(const std::shared_ptr<const dos_found::Dir> &dir, const std::string &host_name,
              const std::string &dos_name, Found *out)
{
    int dirfd = dir->fd();
    struct stat st;
    if (fstatat(dirfd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    dos_attrib::Stored stored = dos_attrib::read_stored(dirfd, host_name);
    dos_found::remember(dir, dos_name, host_name, st, stored);
    out->attr = dos_attrib::of(stored, host_name, st);
    dos_stamp::pack(st.st_mtim.tv_sec, &out->date, &out->time);
    out->size = S_ISDIR(st.st_mode) ? 0
              : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    out->name = dos_name;
    return true;
}

// Entries of a search: "." and ".." (where shown) at 0 and 1, then the
// listing's entries.
Status next_match(Search &s, uint32_t *position, uint8_t *dta)
{
    uint32_t first = s.dots ? 2 : 0;
    uint32_t count = first + static_cast<uint32_t>(s.listing->entries.size());
    while (*position < count) {
        uint32_t pos = (*position)++;
        Found f;
        if (pos < first) {
            std::string dots = pos == 0 ? "." : "..";
            if (!dos_names::fcb_match(dos_names::fcb_form(dots), s.pattern)) continue;
            // "." is the directory the listing was read from, as it was then;
            // ".." is the directory above, as the way down found it. In a
            // directory the host would not list, they are there only as
            // far as the host lets them be looked at.
            time_t mtime = pos == 0 ? s.listing->mtime : s.dir->parent_mtime;
            if (!s.listing->readable) {
                struct stat st;
                if (fstatat(s.dir->fd(), pos == 0 ? "." : "..", &st, 0) != 0) continue;
                mtime = st.st_mtim.tv_sec;
            }
            f.attr = dos_attrib::DIRECTORY;
            dos_stamp::pack(mtime, &f.date, &f.time);
            f.size = 0;
            f.name = dots;
        } else {
            const dos_listing::Entry &e = s.listing->entries[pos - first];
            if (!dos_names::fcb_match(dos_names::fcb_form(e.dos_name), s.pattern)) continue;
            if (!describe(s.dir, e.host_name, e.dos_name, &f)) continue;
        }
        if (!visible(f.attr, s.mask)) continue;
        write_found(dta, f);
        return OK;
    }
    return NO_MORE_FILES;
}

// A finished search frees its slot; its number stays stale for good.
void retire(Search &s)
{
    uint16_t generation = s.generation;
    s = Search{};
    s.generation = generation;
}

int take_slot()
{
    State &st = state();
    int best = 0;
    for (int i = 0; i < kSlots; i++) {
        if (!st.slots[i].live) return i;
        if (st.slots[i].last_use < st.slots[best].last_use) best = i;
    }
    return best;  // the search unused the longest gives way
}

}  // namespace

void set_dta(uint16_t seg, uint16_t off)
{
    state().dta_seg = seg;
    state().dta_off = off;
}

void get_dta(uint16_t *seg, uint16_t *off)
{
    *seg = state().dta_seg;
    *off = state().dta_off;
}

Status find_first(CpuRegs &r)
{
    std::string text;
    if (!dos_memory::read_string(r.ds, r.dx, 127, &text)) return PATH_NOT_FOUND;
    uint8_t *dta = dos_memory::at(state().dta_seg, state().dta_off);
    if (dta == nullptr) return INVALID_FUNCTION;

    dos_drives::Path path;
    Status st = dos_drives::parse(text.c_str(), &path);
    if (st != OK) return st;
    auto dir = std::make_shared<dos_found::Dir>();
    st = dos_drives::open_dir(*path.drive, path.dir, &dir->handle, &dir->parent_mtime);
    if (st != OK) return st;
    uint8_t mask = static_cast<uint8_t>(r.cx);
    // A search for the volume label alone finds nothing: there is none.
    if (mask == dos_attrib::VOLUME || path.last.empty()) return NO_MORE_FILES;

    int slot = take_slot();
    Search &s = state().slots[slot];
    s.live = true;
    s.generation++;
    s.last_use = ++state().clock;
    dir->letter = path.drive->letter;
    dir->names = path.dir;
    s.dir = std::move(dir);
    s.listing = dos_listing::read(s.dir->fd(), true);
    s.dots = !path.dir.empty();
    s.pattern = dos_names::fcb_form(path.last);
    s.mask = mask;
    if (!s.listing) {
        s.live = false;
        return PATH_NOT_FOUND;
    }
    uint32_t position = 0;
    st = next_match(s, &position, dta);
    if (st != OK) {
        retire(s);
        return NO_MORE_FILES;
    }
    write_state(dta, slot, s.generation, position);
    return OK;
}

Status find_next(CpuRegs &)
{
    uint8_t *dta = dos_memory::at(state().dta_seg, state().dta_off);
    if (dta == nullptr || std::memcmp(dta, kMagic, 4) != 0) return NO_MORE_FILES;
    int slot = dta[4];
    uint16_t generation = static_cast<uint16_t>(dta[5] | dta[6] << 8);
    uint32_t position = 0;
    for (int i = 0; i < 4; i++) position |= static_cast<uint32_t>(dta[7 + i]) << (8 * i);
    if (slot >= kSlots) return NO_MORE_FILES;
    Search &s = state().slots[slot];
    if (!s.live || s.generation != generation) return NO_MORE_FILES;
    s.last_use = ++state().clock;
    Status st = next_match(s, &position, dta);
    if (st != OK) {
        retire(s);
        return NO_MORE_FILES;
    }
    write_state(dta, slot, s.generation, position);
    return OK;
}

}  // namespace dos
