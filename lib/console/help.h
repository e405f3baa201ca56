// The help pager.
#pragma once

struct HelpText {
    const char *title;
    const char *rule;
    const char *footer;
    const char *const *lines;  // "~" ends a page, "~~" ends the text
};

// The key line every tool's help shows on the bottom row.
extern const char help_footer[];

int help_show(const HelpText *help);
