// A question answered with one key out of a list of letters.
#pragma once

enum { CHOICE_ESC = 11 };

int ask_choice(const char *letters, const char *prompt, ...);

// 1 when a key is waiting; the key stays for the next read.
int kbd_key_waiting(void);

// The pause of a long listing: the keys typed ahead are dropped, the pause
// line printed (then tune 1 when beep is set) and the next key awaited.
// 1 when that key is Escape, the character 27 only: an extended key whose
// scan code happens to be 27 is just another key.
int kbd_run_pause(int beep);
