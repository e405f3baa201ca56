// The DOS view of one host directory: the input is its host names,
// separated by '/' (a byte no host name holds); a leading byte '\x01' makes
// a name a directory. Every entry must come out with one name of its own,
// an 8.3 name DOS can type, and be found again by it.
#include "drives/host/directory.h"
#include "dos/names.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// A name DOS can hold: one to eight characters, an optional dot and one to
// three more, every one allowed in a DOS name.
bool is_83(const std::string &n)
{
    size_t dot = n.find('.');
    size_t base = dot == std::string::npos ? n.size() : dot;
    size_t ext = dot == std::string::npos ? 0 : n.size() - dot - 1;
    if (base < 1 || base > 8 || ext > 3 || (dot != std::string::npos && ext == 0)) return false;
    for (size_t i = 0; i < n.size(); i++) {
        if (i == dot) continue;
        if (!dos_names::valid_char(static_cast<unsigned char>(n[i]))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<dos_listing::HostEntry> host;
    std::set<std::string> seen;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t slash = text.find('/', pos);
        if (slash == std::string::npos) slash = text.size();
        std::string name = text.substr(pos, slash - pos);
        pos = slash + 1;
        bool dir = !name.empty() && name[0] == '\x01';
        if (dir) name.erase(0, 1);
        // What a directory can hold: no NUL, no "." or "..", 255 bytes at most,
        // each name once.
        if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
            name.find('\0') != std::string::npos || !seen.insert(name).second)
            continue;
        host.push_back({name, dir});
    }
    dos_listing::Listing listing = dos_listing::name_entries(host);
    const std::vector<dos_listing::Entry> &entries = listing.entries;
    if (entries.size() != host.size()) std::abort();
    std::set<std::string> names, hosts;
    for (size_t i = 0; i < entries.size(); i++) {
        const dos_listing::Entry &e = entries[i];
        if (!is_83(e.dos_name())) std::abort();
        if (!names.insert(e.dos_name()).second) std::abort();
        if (!hosts.insert(e.host_name()).second || seen.count(e.host_name()) == 0) std::abort();
        if (i > 0 && !(entries[i - 1].dos_name() < e.dos_name())) std::abort();
        if (listing.find(e.dos_name()) != &listing.entries[i]) std::abort();
        // Typed back as DOS cuts a typed name, the name leads to its entry.
        if (dos_names::cut_component(e.dos_name()) != e.dos_name()) std::abort();
    }
    // The same directory names its entries the same way on every run.
    dos_listing::Listing again = dos_listing::name_entries(host);
    for (size_t i = 0; i < entries.size(); i++) {
        if (again.entries[i].dos_name() != entries[i].dos_name() ||
            std::string(again.entries[i].host_name()) != entries[i].host_name())
            std::abort();
    }
    return 0;
}
