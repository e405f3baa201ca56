// Which C library functions the loader binds before main.
//
// A program imports about a hundred functions of the C library, and a run
// of qtoday or qspace calls forty of them: binding every import at load
// made the loader look up sixty names no run asked for, a third of the
// instructions of a start-up. Bound lazily, a function costs nothing until
// its first call, but that call goes through the loader's trampoline, which
// saves and restores the whole vector register file around the look-up.
// So the functions a start-up calls are bound at load and the rest when
// first called: an instruction that reads a function's address from its
// slot in the global offset table makes the linker give the function such
// a slot, which the loader fills before the program runs, and route the
// program's calls of it through that slot. A function missing from the
// list only costs its trampoline; one listed that a program never calls,
// one look-up.
//
// The list is what `LD_DEBUG=bindings` shows bound after the loader hands
// over control, in a lazily bound build, for the start-ups of qtoday
// (with /N, /T, /? and none) and qspace (none and /?), and for a listing
// of qflag and qstamp.
namespace machine {

void bind_at_load()
{
#if defined(__x86_64__) && defined(__PIC__)
#define QTOOLS_BOUND(name) "mov " #name "@GOTPCREL(%%rip), %%rax\n\t"
    // The instructions run once and leave only %rax changed.
    asm volatile(
        QTOOLS_BOUND(__errno_location) QTOOLS_BOUND(clock_gettime) QTOOLS_BOUND(close)
        QTOOLS_BOUND(dup) QTOOLS_BOUND(exit) QTOOLS_BOUND(free) QTOOLS_BOUND(fstat)
        QTOOLS_BOUND(fstatat) QTOOLS_BOUND(fstatfs) QTOOLS_BOUND(fstatvfs)
        QTOOLS_BOUND(futimens) QTOOLS_BOUND(getcwd) QTOOLS_BOUND(getenv) QTOOLS_BOUND(isatty)
        QTOOLS_BOUND(localtime_r) QTOOLS_BOUND(lseek) QTOOLS_BOUND(mallopt)
        QTOOLS_BOUND(memchr) QTOOLS_BOUND(memcmp) QTOOLS_BOUND(memcpy) QTOOLS_BOUND(memmove)
        QTOOLS_BOUND(memrchr) QTOOLS_BOUND(memset) QTOOLS_BOUND(open) QTOOLS_BOUND(openat)
        QTOOLS_BOUND(pthread_mutex_lock) QTOOLS_BOUND(pthread_mutex_unlock)
        QTOOLS_BOUND(putenv) QTOOLS_BOUND(sigaction) QTOOLS_BOUND(sigemptyset)
        QTOOLS_BOUND(signal) QTOOLS_BOUND(snprintf) QTOOLS_BOUND(stat) QTOOLS_BOUND(strchr)
        QTOOLS_BOUND(strcmp) QTOOLS_BOUND(strcpy) QTOOLS_BOUND(strlen) QTOOLS_BOUND(strncmp)
        QTOOLS_BOUND(strnlen) QTOOLS_BOUND(strrchr) QTOOLS_BOUND(syscall) QTOOLS_BOUND(write)
        ::: "rax");
#undef QTOOLS_BOUND
#endif
}

}  // namespace machine
