// Splitting the stamp tool's file specification into the directory it names
// and the pattern of the names to stamp there.
#include "qstamp.h"

#include "console/conout.h"
#include "dos/dos.h"

#include <string.h>

static const char not_found_msg[] = "From file or path does not exist\n";
static const char long_dir_msg[] = "Directory too long (%s)\n";
static const char long_search_msg[] = "File specification too long (%s%s)\n";

// Read-only, hidden, system and directory: every entry a name can stand for.
enum { LOOKUP_ATTR = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY };

static int has_wildcard(const char *text)
{
    return strchr(text, '*') != nullptr || strchr(text, '?') != nullptr;
}

// Sets the directory part to the first len characters of text, followed by
// tail; refuses a part that does not fit.
static void set_dir(StampTarget *target, const char *text, size_t len, const char *tail)
{
    if (len + strlen(tail) > SPEC_MAX_LEN) {
        char shown[SPEC_MAX_LEN + 2];
        memcpy(shown, text, len);
        shown[len] = '\0';
        strcat(shown, tail);
        qstamp_refuse(long_dir_msg, shown);
    }
    memcpy(target->dir, text, len);
    target->dir[len] = '\0';
    strcat(target->dir, tail);
}

// The name after a backslash. Only a name without wildcards can name a
// directory: a pattern that happens to match a directory first still means
// the files it matches, not that directory's contents.
static void split_at_backslash(const char *spec, size_t at, StampTarget *target, const char **pattern)
{
    FindRecord rec;
    if (os_find_first(spec, LOOKUP_ATTR, &rec) != 0) qstamp_refuse(not_found_msg, nullptr);
    const char *name = spec + at + 1;
    if (!has_wildcard(name) && (rec.attr & ATTR_DIRECTORY) != 0 && rec.name[0] != '.') {
        set_dir(target, spec, strlen(spec), "\\");
        *pattern = "*.*";
        return;
    }
    set_dir(target, spec, at + 1, "");
    *pattern = name;
}

void qstamp_split_spec(const char *spec, StampTarget *target)
{
    const char *pattern = nullptr;
    for (size_t i = strlen(spec); i-- > 0;) {
        if (spec[i] == ':') {
            set_dir(target, spec, i + 1, "");
            pattern = spec + i + 1;
            break;
        }
        if (spec[i] == '\\') {
            split_at_backslash(spec, i, target, &pattern);
            break;
        }
    }
    if (pattern == nullptr) {
        // X:\ and up to 63 characters of path.
        char cwd[3 + 63 + 1];
        if (os_get_cwd(0, cwd) != 0) qstamp_refuse(not_found_msg, nullptr);
        size_t len = strlen(cwd);
        set_dir(target, cwd, len, cwd[len - 1] == '\\' ? "" : "\\");
        pattern = spec;
    }
    if (strlen(target->dir) + strlen(pattern) > SEARCH_MAX_LEN) {
        con_printf(long_search_msg, target->dir, pattern);
        qstamp_refuse(nullptr, nullptr);
    }
    strcpy(target->search, target->dir);
    strcat(target->search, pattern);
}
