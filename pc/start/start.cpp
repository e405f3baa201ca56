// Program start on a PC: the command tail split into words, the heap, the
// math coprocessor where the program computes with one, then the tool and
// the exit through DOS.
#include <gates.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "../libc/heap.h"
#include <words.h>

int PROGRAM_MAIN(int argc, char **argv);

extern "C" {
extern unsigned char pc_psp[256];  // the program segment prefix
extern char _end[];
// Set by the entry before it clears the uninitialised data, so it is kept
// with the initialised data.
uint16_t pc_stack_top = 0xFFF0;
[[noreturn]] void pc_start(void);
}

namespace {

enum {
    MAX_WORDS = 32,
    TAIL_LENGTH = 0x80,  // the prefix's count of the tail's bytes
    TAIL_TEXT = 0x81,
    STACK_SIZE = 8192,
};

char tail[128];
char *words[MAX_WORDS + 1];

// The tail is copied before it is split: its place in the prefix is also
// DOS's default transfer area.
int split_tail(void)
{
    int length = pc_psp[TAIL_LENGTH];
    if (length > 126) length = 126;
    memcpy(tail, &pc_psp[TAIL_TEXT], (size_t)length);
    tail[length] = '\0';
    char *cr = strchr(tail, '\r');
    if (cr != nullptr) *cr = '\0';
    return start_split_words(tail, words, MAX_WORDS);
}

#if PROGRAM_NEEDS_FPU
void say(const char *text)
{
    CpuRegs regs;
    memset(&regs, 0, sizeof regs);
    regs.ax = 0x4000;
    regs.bx = 2;
    regs.cx = (uint16_t)strlen(text);
    regs.dx = (uint16_t)(uintptr_t)text;
    uint16_t cs, ss;
    cpu_seg_regs(&cs, &ss, &regs.ds, &regs.es);
    cpu_int(0x21, &regs);
}

// After FNINIT a coprocessor answers a status word of 0 and a control word
// of 037Fh; with none, nothing is stored and the planted values stay.
bool have_coprocessor(void)
{
    volatile uint16_t status = 0x5A5A, control = 0;
    __asm__ volatile("fninit\n\tfnstsw %0" : "=m"(status));
    if ((status & 0xFF) != 0) return false;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return (control & 0x103F) == 0x003F;
}
#endif

}  // namespace

void pc_start(void)
{
#if PROGRAM_NEEDS_FPU
    if (!have_coprocessor()) {
        say(PROGRAM_NAME " needs a math coprocessor (80387 or later).\r\n");
        exit(2);
    }
#endif
    pc_heap_init(_end, (char *)(uintptr_t)pc_stack_top - STACK_SIZE);
    int count = split_tail();
    exit(PROGRAM_MAIN(count, words));
}
