// Find first and find next (4Eh, 4Fh). The search lives in the 21 reserved
// bytes of the caller's transfer area: a search number and a position. A
// caller that copies the area away and back resumes its search, which is how
// a tree walk interleaves with the searches of its caller.
#include "drives.h"
#include "../drives/kind.h"
#include "memory.h"
#include "names.h"
#include "services.h"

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
    std::unique_ptr<dos_kind::Listing> listing;
    char pattern[11] = {};   // in the blank-padded form
    bool any_name = false;   // the pattern matches every name: none is formed
    uint8_t mask = 0;
    bool label = false;  // the volume label alone
};

struct State {
    uint16_t dta_seg = 0, dta_off = 0;
    std::array<Search, kSlots> slots;
    uint64_t clock = 0;
    // What a search steps over, kept from one entry to the next so that
    // its strings are not made and freed for each.
    std::string name;
    dos_kind::Found found;
};

State &state()
{
    static State s;
    return s;
}

using dos_kind::Found;

void write_found(uint8_t *dta, const Found &f)
{
    dta[21] = f.attr;
    dta[22] = static_cast<uint8_t>(f.time);
    dta[23] = static_cast<uint8_t>(f.time >> 8);
    dta[24] = static_cast<uint8_t>(f.date);
    dta[25] = static_cast<uint8_t>(f.date >> 8);
    for (int i = 0; i < 4; i++) dta[26 + i] = static_cast<uint8_t>(f.size >> (8 * i));
    std::memset(dta + 30, 0, 13);
    std::memcpy(dta + 30, f.name, f.name_length);
}

void write_position(uint8_t *dta, uint32_t position)
{
    dta[7] = static_cast<uint8_t>(position);
    dta[8] = static_cast<uint8_t>(position >> 8);
    dta[9] = static_cast<uint8_t>(position >> 16);
    dta[10] = static_cast<uint8_t>(position >> 24);
}

void write_state(uint8_t *dta, int slot, uint16_t generation, uint32_t position)
{
    std::memset(dta, 0, 21);
    std::memcpy(dta, kMagic, 4);
    dta[4] = static_cast<uint8_t>(slot);
    dta[5] = static_cast<uint8_t>(generation);
    dta[6] = static_cast<uint8_t>(generation >> 8);
    write_position(dta, position);
}

// Hidden, system and directory entries are found only where the mask
// names them; a search for the label finds it whatever its other bits.
bool visible(const Search &s, uint8_t attr)
{
    constexpr uint8_t kHiding = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    return s.label || (attr & kHiding & ~s.mask) == 0;
}

Status next_match(State &all, Search &s, uint32_t *position, uint8_t *dta)
{
    std::string &name = all.name;
    Found &f = all.found;
    // A pattern that takes every name needs none of them: the entry's
    // description carries its name.
    while (s.any_name ? s.listing->next_entry(position) : s.listing->next_name(position, &name)) {
        if (!s.any_name) {
            char form[11];
            dos_names::fcb_form(name, form);
            if (!dos_names::fcb_match(form, s.pattern)) continue;
        }
        // Each entry is described from nothing, as a fresh record would be.
        f.attr = 0;
        f.date = f.time = 0;
        f.size = 0;
        f.name_length = 0;
        if (!s.listing->describe(&f) || !visible(s, f.attr)) continue;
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
    Status st = dos_drives::resolve(text.c_str(), &path);
    if (st != OK) return st;
    uint8_t mask = static_cast<uint8_t>(r.cx);
    if (path.last.empty()) {
        st = path.drive->kind->check_dir(path.dir);
        return st != OK ? st : static_cast<Status>(NO_MORE_FILES);
    }
    // A mask of exactly the volume bit asks for the label alone.
    bool label = mask == ATTR_VOLUME;
    std::unique_ptr<dos_kind::Listing> listing;
    st = path.drive->kind->list(path.dir, label, &listing);
    if (st != OK) return st;

    int slot = take_slot();
    Search &s = state().slots[slot];
    s.live = true;
    s.generation++;
    s.last_use = ++state().clock;
    s.listing = std::move(listing);
    dos_names::fcb_form(path.last, s.pattern);
    s.any_name = dos_names::fcb_matches_all(s.pattern);
    s.mask = mask;
    s.label = label;
    uint32_t position = 0;
    st = next_match(state(), s, &position, dta);
    if (st != OK) {
        retire(s);
        return NO_MORE_FILES;
    }
    write_state(dta, slot, s.generation, position);
    return OK;
}

Status find_next(CpuRegs &)
{
    State &all = state();
    uint8_t *dta = dos_memory::at(all.dta_seg, all.dta_off);
    if (dta == nullptr || std::memcmp(dta, kMagic, 4) != 0) return NO_MORE_FILES;
    int slot = dta[4];
    uint16_t generation = static_cast<uint16_t>(dta[5] | dta[6] << 8);
    uint32_t position = static_cast<uint32_t>(dta[7]) | static_cast<uint32_t>(dta[8]) << 8 |
                        static_cast<uint32_t>(dta[9]) << 16 | static_cast<uint32_t>(dta[10]) << 24;
    if (slot >= kSlots) return NO_MORE_FILES;
    Search &s = all.slots[slot];
    if (!s.live || s.generation != generation) return NO_MORE_FILES;
    s.last_use = ++all.clock;
    Status st = next_match(all, s, &position, dta);
    if (st != OK) {
        retire(s);
        return NO_MORE_FILES;
    }
    // The magic, slot and generation are in the area as they were checked;
    // the rest of the reserved bytes are cleared as find first left them.
    std::memset(dta + 11, 0, 10);
    write_position(dta, position);
    return OK;
}

}  // namespace dos
