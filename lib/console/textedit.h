// In-place normalisation of typed text.
#pragma once

enum {
    TE_SQUEEZE = 1,
    TE_TRIM_LEAD = 2,
    TE_TRIM_TRAIL = 4,
    TE_COLLAPSE = 8,
    TE_QUOTES = 16,
    TE_UPPER = 32,
    TE_LOWER = 64,
    TE_NOCTRL = 128,
};

char *text_edit(char *text, int flags);
