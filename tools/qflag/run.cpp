// QFLAG: lists the files a specification selects with their size and
// attributes, and sets or clears those attributes, in one directory or on
// every directory of a drive.
#include "qflag.h"

#include "console/choice.h"
#include "console/conout.h"
#include "console/fmt.h"
#include "args/helpword.h"
#include "console/screen.h"
#include "console/tones.h"
#include "dos/dos.h"

#include <string.h>

static const char error_msg[] = "Error.  Enter QFLAG without parameters for help.\n";
static const char test_msg[] = "\nTEST specified, no files will be changed\n";
static const char ask_msg[] = "Change %s ? (Y or N) ";
static const char set_failed_msg[] = "Error %d resetting attribute for file %s\n";
static const char test_done_msg[] = "TEST specified so no files were actually changes\n";
static const char summary_msg[] = "Changed %d of %d files containing %lld characters\n";
static const char header_fmt[] = "===> %s\n";
static const char updated[] = " -- UPDATED";

// Single-directory runs also find read-only, hidden and system files, but
// not directories.
enum { FILE_MASK = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM };

// Counts and the byte total are wider than the 16 and 32 bits of 1986: a
// drive of today holds more files and more bytes than those wrap at.
struct RunState {
    int32_t selected;
    int32_t changed;
    int64_t total_size;
    int16_t lines;
    int16_t header_due;  // the directory's header line is still to come
    char directory[SPEC_MAX_LEN + 1];
    char pattern[SPEC_MAX_LEN + 1];
    char search[SPEC_MAX_LEN + 1];
    // The directory is copied here once; each file's name follows it.
    char path[SPEC_MAX_LEN + 13];
    size_t dir_len;
    size_t path_len;  // of the last file's path
};

enum { GO_ON, END_RUN };

// Every attribute word is nine characters, its blanks included.
enum { ATTR_WORD_LEN = 9 };

// Every attribute letter the words show, in the order they are listed.
static const struct {
    int bit;
    char word[ATTR_WORD_LEN + 1];
} attr_words[] = {
    {ATTR_ARCHIVE, "ARCHIVE  "},
    {ATTR_READONLY, "READONLY "},
    {ATTR_HIDDEN, "HIDDEN   "},
    {ATTR_SYSTEM, "SYSTEM   "},
};

// The attribute tool's pauses beep. END_RUN for Escape.
static int pause_run(void)
{
    return kbd_run_pause(1) ? END_RUN : GO_ON;
}

// The directory whose files are listed from now on: its text starts the
// path of each of them.
static void set_directory(RunState *st)
{
    st->dir_len = (size_t)(fmt_copy(st->path, sizeof st->path, st->directory) - st->path);
}

// A file's path: its name after the directory, which always leaves room
// for a DOS name.
static void name_path(RunState *st, const char *name)
{
    st->path_len = (size_t)(fmt_copy(st->path + st->dir_len, sizeof st->path - st->dir_len, name) -
                            st->path);
}

// The directory a walk is searching now; its header comes before its first
// listed file.
static void enter_directory(RunState *st, const char *listed)
{
    char *end = fmt_copy(st->directory, sizeof st->directory, listed);
    if (end > st->directory && end[-1] != '\\' && end < st->directory + sizeof st->directory - 1) {
        end[0] = '\\';
        end[1] = '\0';
    }
    st->header_due = 1;
    set_directory(st);
}

// The next candidate of a walk: an entry that is not a directory and whose
// name the pattern takes; with /O every file, since /O then passes over
// the ones the pattern takes. 1 when the drive is done.
static int next_walk_candidate(RunState *st, const AttrOptions *opt, FindRecord *rec)
{
    char listed[SPEC_MAX_LEN + 1];
    for (;;) {
        if (dir_walk_next(rec) == 0) {
            if (rec->attr & ATTR_DIRECTORY) continue;
            if (opt->omit || name_match(rec->name, st->pattern) == 0) return 0;
            continue;
        }
        if (dir_list(DIR_NEXT, 0, listed) != 0) return 1;
        enter_directory(st, listed);
    }
}

static int first_candidate(RunState *st, const AttrOptions *opt, FindRecord *rec)
{
    if (!opt->walk) return os_find_first(st->search, FILE_MASK, rec) != 0;
    char listed[SPEC_MAX_LEN + 1];
    dir_list(DIR_START, st->directory[0], listed);
    enter_directory(st, listed);
    return next_walk_candidate(st, opt, rec);
}

static int next_candidate(RunState *st, const AttrOptions *opt, FindRecord *rec)
{
    if (!opt->walk) return os_find_next(rec) != 0;
    return next_walk_candidate(st, opt, rec);
}

static int has_change(const AttrOptions *o)
{
    return o->hidden_on || o->system_on || o->readonly_on || o->archive_on || o->hidden_off ||
           o->system_off || o->readonly_off || o->archive_off;
}

// The selections of size, date and attribute; 0 when the file passes.
static int passed_over(const AttrOptions *opt, const FindRecord *rec)
{
    // The size DOS hands back is unsigned: a file past 2 GiB is large, not
    // negative.
    int64_t size = rec->size;
    if (opt->size_set && (opt->size_greater ? size <= opt->size_limit : size > opt->size_limit))
        return 1;
    if (!select_date_passes(&opt->sel, rec->date)) return 1;
    int wanted = (opt->sel_archive ? ATTR_ARCHIVE : 0) | (opt->sel_hidden ? ATTR_HIDDEN : 0) |
                 (opt->sel_system ? ATTR_SYSTEM : 0) | (opt->sel_readonly ? ATTR_READONLY : 0);
    if (wanted != 0 && (rec->attr & wanted) == 0) return 1;
    return 0;
}

static int new_attribute(const AttrOptions *o, int attr)
{
    if (o->hidden_on) attr |= ATTR_HIDDEN;
    if (o->system_on) attr |= ATTR_SYSTEM;
    if (o->readonly_on) attr |= ATTR_READONLY;
    if (o->archive_on) attr |= ATTR_ARCHIVE;
    if (o->hidden_off) attr &= ~ATTR_HIDDEN;
    if (o->system_off) attr &= ~ATTR_SYSTEM;
    if (o->readonly_off) attr &= ~ATTR_READONLY;
    if (o->archive_off) attr &= ~ATTR_ARCHIVE;
    return attr;
}

// The fields of the listing line are written in place over blanks laid
// down first: a copy or fill of a fixed size is a few moves, where one of a
// counted size is a call into the C library. The line's buffer has room for
// what each lays down past its field.
enum { BLANKS = 32 };

// "%-Ns", N at most BLANKS.
static char *put_left(char *at, const char *text, size_t len, size_t width)
{
    memset(at, ' ', BLANKS);
    memcpy(at, text, len);
    return at + (len > width ? len : width);
}

// "%7lu": the digits from the right.
static char *put_size(char *at, unsigned long size)
{
    size_t digits = 1;
    for (unsigned long rest = size / 10; rest != 0; rest /= 10) digits++;
    memset(at, ' ', 8);
    char *end = at + (digits > 7 ? digits : 7);
    char *p = end;
    do {
        *--p = (char)('0' + size % 10);
        size /= 10;
    } while (size != 0);
    return end;
}

// The listing line, "%-30s%7lu    %s %s\n" on a walk (the file's path) and
// "%-12s%7lu    %s %s\n" in one directory (its name), built by hand since
// it is printed once a file. No field comes near the 255 bytes at which
// con_printf would cut a conversion.
static void list_file(RunState *st, const AttrOptions *opt, const FindRecord *rec, int attr,
                      const char *status)
{
    st->total_size += rec->size;
    // Room for the line and the CR that its line end becomes, and for the
    // blanks laid down past the last field.
    char line[sizeof st->path + 80 + BLANKS];
    char *at = opt->walk ? put_left(line, st->path, st->path_len, 30)
                         : put_left(line, rec->name, strlen(rec->name), 12);
    at = put_size(at, (unsigned long)rec->size);
    memcpy(at, "    ", 4);
    at += 4;
    for (size_t i = 0; i < sizeof attr_words / sizeof attr_words[0]; i++) {
        if (attr & attr_words[i].bit) {
            memcpy(at, attr_words[i].word, ATTR_WORD_LEN);
            at += ATTR_WORD_LEN;
        }
    }
    *at++ = ' ';
    at = fmt_put(at, status);
    *at++ = '\n';
    con_write_line(line, (size_t)(at - line));
    st->lines++;
}

// One candidate from its selections to its listing; the /L: test, which
// every candidate gets, is the caller's. END_RUN on Escape.
static int process_file(RunState *st, AttrOptions *opt, const FindRecord *rec)
{
    if (select_before_first(&opt->sel, rec->name)) return GO_ON;
    if (opt->omit && name_match(rec->name, st->pattern) == 0) return GO_ON;
    if (opt->sel.page && st->lines > 15) {
        st->lines = 1;
        if (pause_run() == END_RUN) return END_RUN;
    }
    if (kbd_key_waiting() && pause_run() == END_RUN) return END_RUN;
    if (passed_over(opt, rec)) return GO_ON;
    name_path(st, rec->name);
    if (opt->sel.ask_each) {
        st->lines++;
        int answer = ask_choice("YN", ask_msg, st->path);
        if (answer == CHOICE_ESC) return END_RUN;
        if (answer != 0) return GO_ON;
    }
    if (st->header_due) {
        con_printf(header_fmt, st->directory);
        st->header_due = 0;
    }
    int attr = new_attribute(opt, rec->attr);
    const char *status = " ";
    st->selected++;
    if (has_change(opt)) {
        if (attr == rec->attr) return GO_ON;
        status = updated;
        if (!opt->sel.test) {
            int err = os_set_attr(st->path, attr);
            if (err != 0) {
                con_printf(set_failed_msg, err, st->path);
                return GO_ON;
            }
        }
        st->changed++;
    }
    list_file(st, opt, rec, attr, status);
    return GO_ON;
}

static void run_files(RunState *st, AttrOptions *opt)
{
    FindRecord rec;
    if (first_candidate(st, opt, &rec) != 0) return;
    for (;;) {
        if (process_file(st, opt, &rec) == END_RUN) return;
        if (select_is_last(&opt->sel, rec.name)) return;
        if (next_candidate(st, opt, &rec) != 0) return;
    }
}

// Resolves the file specification and prints the opening lines; 1 on the
// error path.
static int start_run(RunState *st, const AttrOptions *opt, const char *spec)
{
    if (spec_resolve(spec, st->directory, st->pattern) != 0) return 1;
    set_directory(st);
    st->lines += (int16_t)select_announce(&opt->sel);
    // spec_resolve leaves room for the pattern or "*.*" after the directory.
    const char *names = opt->omit ? "*.*" : st->pattern;
    if (strlen(st->directory) + strlen(names) > SPEC_MAX_LEN) return 1;
    strcpy(st->search, st->directory);
    strcat(st->search, names);
    st->lines += 2;
    return 0;
}

int qflag_main(int argc, char **argv)
{
    AttrOptions opt;
    RunState st;
    memset(&st, 0, sizeof st);
    char spec[SPEC_TYPED_MAX_LEN + 1];
    int asks = help_word(argc, argv);
    if (asks == ASKS_VERSION) {
        help_version("QFLAG", qflag_help.title);
        return 0;
    }
    int outcome = asks == ASKS_HELP ? QFLAG_HELP : qflag_parse(argc, argv, &opt, spec);
    if (outcome == QFLAG_HELP) {
        help_show(&qflag_help);
        scr_clear();
        scr_locate(0, 0);
        return 0;
    }
    if (outcome == QFLAG_RUN) {
        if (opt.sel.test) con_printf(test_msg);
        if (start_run(&st, &opt, spec) != 0)
            con_printf(error_msg);
        else
            run_files(&st, &opt);
    } else {
        con_printf(error_msg);
    }
    con_printf("\n");
    if (opt.sel.test) con_printf(test_done_msg);
    con_printf(summary_msg, st.changed, st.selected, (long long)st.total_size);
    return 0;
}
