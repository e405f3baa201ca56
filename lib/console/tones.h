// Speaker tunes, timed by the BIOS tick count.
#pragma once

#include <stdint.h>

enum {
    TUNE_BEEP = 1,   // before a key is awaited, and after a refused key
    TUNE_ALARM = 5,  // the space tool's low-space warning
};

// The tunes, one after the other, closed by 31999.
typedef int16_t TuneTable[52];
extern const TuneTable tune_table;

// While 1, tone_play plays nothing.
extern int16_t sound_off;

void tone_play(int tune);
void tone_play_8(void);
void tone_sound(unsigned frequency, int ticks);
uint16_t tone_wait(uint16_t ticks);
void spk_on(unsigned frequency);
void spk_off(void);
