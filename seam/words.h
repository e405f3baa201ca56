// The command tail split into words, as a DOS C start-up splits it. The
// real PC's start-up and the stand-in PC's both split with this one
// routine, so that a program sees the same words on either.
#pragma once

// The DOS shell hands a program one command tail; it is split again at
// blanks and tabs, without quoting, in place. Word 0 is a placeholder, not
// the program's name. At most max_words words; `words` has room for one
// more, the closing null. Returns the count.
static inline int start_split_words(char *tail, char **words, int max_words)
{
    static char placeholder[] = "";
    int count = 0;
    words[count++] = placeholder;
    char *p = tail;
    while (*p != '\0' && count < max_words) {
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\0') break;
        words[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') p++;
        if (*p != '\0') *p++ = '\0';
    }
    words[count] = nullptr;
    return count;
}
