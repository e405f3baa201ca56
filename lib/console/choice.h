// A question answered with one key out of a list of letters.
#pragma once

enum { CHOICE_ESC = 11 };

int ask_choice(const char *letters, const char *prompt, ...);
