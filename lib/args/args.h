// The command line as the four tools read it. The first word carries the
// operand (a file specification, a drive, a marker name); whatever in it
// follows its first "/" is switch text, and so is every later word that
// begins with "/". The switch text is then walked against the tool's table
// of switches: one row a switch, saying its letters, the kind of value it
// takes, where the value goes and what a refusal says. Only what differs
// between the tools is theirs: the rows, the limits, the messages, and what
// a refusal does, which the reader leaves to its caller.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    // The first word is searched this far for its switches; a "/" further
    // on stays in the operand, which is then too long to be one.
    ARG_SEARCH_LEN = 100,
    ARG_VALUE_MAX_LEN = 79,  // one switch's value
    ARG_NAME_MAX_LEN = 29,   // a /F: or /L: name
};

// The switch text that word i carries: in the first word, from its first
// "/" among its first `search` characters on; a later word all of it when
// it begins with "/". NULL when the word carries none.
char *arg_switch_text(char **argv, int i, size_t search);

// How a tool gathers its words.
enum {
    // The operand's length is checked on the first word before its switch
    // text is taken, and a refusal shows the word as typed.
    ARG_OPERAND_AS_TYPED = 1,
};

struct ArgWords {
    char *operand;          // operand_max + 1 bytes
    size_t operand_max;
    const char *long_operand_msg;  // shows the operand through one %s
    char *switches;         // switches_max + 1 bytes
    size_t switches_max;
    int rules;              // ARG_OPERAND_AS_TYPED
};

// Fills the operand and the switch text from words 1 and up. 0, or 1 after
// a message (an operand or a switch text that does not fit).
int arg_gather(int argc, char **argv, const ArgWords *w);

// The kinds of switch.
enum {
    ARG_FLAG,    // sets the flag
    ARG_NAME,    // ":" and a name up to the next "/", upper-cased, into
                 // `to`; sets the flag; msg without the colon, long_msg
                 // when the name is longer than ARG_NAME_MAX_LEN
    ARG_VALUE,   // the text up to the next "/" is handed back to the caller
    ARG_HAND,    // handed back at once, reading to go on after the row's
                 // letters: the caller reads what follows and may move r->at
    // With ARG_VALUE: the value begins at the switch's letter, not after
    // the row's letters.
    ARG_FROM_LETTER = 0x10,
    // With ARG_VALUE and a ":" after the letter: every "/" after the colon
    // that a digit follows is read as "-", so that a date written with
    // slashes stays one value.
    ARG_DATE_SLASHES = 0x20,
    ARG_KIND = 0x0F,
};

// One switch. The letters are those after "/", in upper case, matched
// without regard to case; "?" stands for any one character (or the end of
// the text, which it does not pass). Rows are tried in order, so a longer
// row stands before a shorter one it begins with. Where a switch's value
// goes is an offset in the tool's option record, so that a tool's table is
// constant data.
struct ArgRow {
    const char *letters;
    int16_t kind;
    int16_t flag;          // offset of the int16_t the switch sets to 1
    int16_t to;            // ARG_NAME: offset of its ARG_NAME_MAX_LEN + 1 bytes
    const char *msg;
    const char *long_msg;
};

// How a tool reads its switch text.
enum {
    ARG_SKIP_BLANKS = 1,     // blanks between switches are passed over
    ARG_NAME_REQUIRED = 2,   // an empty name is refused with the row's msg
    ARG_SHOW_FITTING = 4,    // a name too long is shown as far as it fits
};

struct ArgReader {
    char *at;                // where reading goes on
    char *options;           // the record the rows' offsets point into
    const ArgRow *rows;
    size_t row_count;
    int rules;
    const ArgRow *row;       // the row handed back
    char *letter;            // where its letter stands
    char value[ARG_VALUE_MAX_LEN + 1];
};

enum { ARG_END, ARG_HANDED, ARG_REFUSED };

void arg_start(ArgReader *r, char *switches, const ArgRow *rows, size_t row_count, int rules,
               void *options);

// Reads switches until one that is not a flag (ARG_HANDED with r->row,
// reading to go on after the row's letters), the end (ARG_END), or a
// refusal (ARG_REFUSED, after its message). Flags are stored as they are
// read. For tools whose switches take no names and no values.
int arg_next(ArgReader *r);

// As arg_next, and names are stored as they are read too: only ARG_VALUE
// rows (with r->value) and ARG_HAND rows are handed back. A tool whose
// switches take no names or values leaves this out, and its reading out of
// the program.
int arg_next_value(ArgReader *r);

// A character upper-cased when it is an ASCII letter.
int arg_upper(int c);
