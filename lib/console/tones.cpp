// Speaker tunes. Every duration is counted in BIOS timer ticks, and every
// wait is a busy poll of the tick count.
#include "console/tones.h"

#include "console/screen.h"

#include <gates.h>

enum {
    TUNE_START = 31900,  // 31900 + n starts tune n
    TABLE_END = 31999,
    TIMER_CLOCK = 1193180,
};

// Each tune: its start word, the pause after each note, the length of each
// note, the notes in Hz, and 0.
const TuneTable tune_table = {
    31901, 0, 3, 800, 0,
    31902, 1, 3, 1600, 1600, 0,
    31903, 1, 1, 700, 700, 700, 0,
    31904, 1, 1, 700, 700, 700, 700, 0,
    31905, 0, 4, 1900, 1100, 1900, 1100, 1900, 0,
    31906, 0, 0, 10, 0,
    31907, 0, 3, 500, 0,
    31908, 2, 3, 300, 1600, 0,
    TABLE_END,
};

int16_t sound_off = 0;

void tone_play(int tune)
{
    if (sound_off == 1) return;
    int i = 0;
    while (tune_table[i] != TABLE_END && tune_table[i] != TUNE_START + tune) i++;
    if (tune_table[i] == TABLE_END) return;
    int pause = tune_table[i + 1];
    int length = tune_table[i + 2];
    for (i += 3; tune_table[i] != 0; i++) {
        tone_sound((unsigned)tune_table[i], length);
        if (pause > 0) tone_wait((uint16_t)pause);
    }
}

void tone_play_8(void)
{
    tone_play(8);
}

void tone_sound(unsigned frequency, int ticks)
{
    spk_on(frequency);
    tone_wait((uint16_t)(ticks > 0 ? ticks : 0));
    spk_off();
}

static uint16_t tick_low_word(void)
{
    uint16_t ax = 0x0000, bx = 0, cx = 0, dx = 0, flags;
    rom_call(0x1A, &ax, &bx, &cx, &dx, &flags);
    return dx;
}

uint16_t tone_wait(uint16_t ticks)
{
    uint16_t start = tick_low_word();
    uint16_t passed = 0;
    // Unsigned 16-bit arithmetic: the difference stays right when the
    // count's low word wraps from 65535 to 0. A wait of 0 reads no more.
    while (passed < ticks) passed = (uint16_t)(tick_low_word() - start);
    return passed;
}

void spk_on(unsigned frequency)
{
    cpu_out(0x61, (uint8_t)(cpu_in(0x61) | 0x03));
    // Channel 2, low byte then high byte, square wave, binary count.
    cpu_out(0x43, 0xB6);
    uint16_t hz = (uint16_t)frequency;
    // A frequency of 0 would divide by zero; the timer reads divisor 0 as
    // 65536, its lowest tone.
    uint32_t divisor = hz != 0 ? (uint32_t)TIMER_CLOCK / hz : 0;
    cpu_out(0x42, (uint8_t)(divisor & 0xFF));
    cpu_out(0x42, (uint8_t)((divisor >> 8) & 0xFF));
}

void spk_off(void)
{
    cpu_out(0x61, (uint8_t)(cpu_in(0x61) & ~0x03));
}
