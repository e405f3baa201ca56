// Splitting the stamp tool's file specification into the directory it names
// and the pattern of the names to stamp there. Only a specification with a
// backslash is looked up: a bare name is a pattern of the current
// directory, and one that finds nothing selects nothing.
#include "qstamp.h"

#include "console/conout.h"
#include "dos/dos.h"

#include <string.h>

static const char not_found_msg[] = "From file or path does not exist\n";
static const char long_dir_msg[] = "Directory too long (%s)\n";
static const char long_search_msg[] = "File specification too long (%s%s)\n";

// Sets the directory part to the first len characters of text, followed by
// tail; 0, or 1 after a message for a part that does not fit.
static int set_dir(StampTarget *target, const char *text, size_t len, const char *tail)
{
    if (len + strlen(tail) > SPEC_MAX_LEN) {
        char shown[SPEC_MAX_LEN + 2];
        memcpy(shown, text, len);
        shown[len] = '\0';
        strcat(shown, tail);
        con_printf(long_dir_msg, shown);
        return 1;
    }
    memcpy(target->dir, text, len);
    target->dir[len] = '\0';
    strcat(target->dir, tail);
    return 0;
}

// The name after a backslash. Only a name without wildcards can name a
// directory: a pattern that happens to match a directory first still means
// the files it matches, not that directory's contents.
static int split_at_backslash(const char *spec, size_t at, StampTarget *target,
                              const char **pattern)
{
    int names_dir;
    if (spec_lookup(spec, &names_dir) != 0) {
        con_printf(not_found_msg);
        return 1;
    }
    const char *name = spec + at + 1;
    if (!spec_has_wildcard(name) && names_dir) {
        *pattern = "*.*";
        return set_dir(target, spec, strlen(spec), "\\");
    }
    *pattern = name;
    return set_dir(target, spec, at + 1, "");
}

// The current directory of the current drive; the file specification is all
// pattern.
static int set_current_dir(StampTarget *target)
{
    // X:\ and up to 63 characters of path.
    char cwd[3 + 63 + 1];
    if (os_get_cwd(0, cwd) != 0) {
        con_printf(not_found_msg);
        return 1;
    }
    strcpy(target->dir, cwd);
    return spec_close_dir(target->dir, long_dir_msg);
}

int qstamp_split_spec(const char *spec, StampTarget *target)
{
    const char *pattern = spec;
    size_t at = spec_name_at(spec);
    int failed;
    if (at == 0) {
        failed = set_current_dir(target);
    } else if (spec[at - 1] == ':') {
        pattern = spec + at;
        failed = set_dir(target, spec, at, "");
    } else {
        failed = split_at_backslash(spec, at - 1, target, &pattern);
    }
    if (failed) return 1;
    if (strlen(target->dir) + strlen(pattern) > SEARCH_MAX_LEN) {
        con_printf(long_search_msg, target->dir, pattern);
        return 1;
    }
    strcpy(target->search, target->dir);
    strcat(target->search, pattern);
    return 0;
}
