// What the machine's devices share: the way out of the program, and the
// break signal that every wait must notice.
#pragma once

#include <string>

namespace machine {

using ExitHook = void (*)();

// Hooks run once, newest first, on every way out: a normal exit, Ctrl-C,
// SIGTERM, SIGHUP and a closed output pipe. Devices use them to flush output
// and give the terminal back.
void at_exit(ExitHook hook);

// Hooks that may run inside a signal handler (async-signal-safe calls only),
// for a second break that ends the program at once: the terminal is given
// back even then.
void at_sudden_exit(ExitHook hook);

// Hooks run before the program may wait: for a key, a tick, or output that
// a slow reader holds up. Drives give up there what other programs may be
// waiting for.
void at_wait(ExitHook hook);
void before_wait();

// Runs the hooks and ends the program with the code.
[[noreturn]] void terminate(int code);

// Ctrl-C, SIGTERM or SIGHUP has arrived: end the program now, as DOS ends it
// on Ctrl-Break. Called from every DOS call and every wait.
void check_break();

// A descriptor that becomes readable when a break arrives, for waits that
// sleep in poll().
int break_fd();

// A few system calls that must happen together or not at all (a mode and an
// attribute given back as one change): while one of these lives, a second
// break or an overdue one waits for it to end before the program leaves.
// They nest. The first break waits anyway, as every DOS call runs to its end.
class Unbroken {
public:
    Unbroken();
    ~Unbroken();
    Unbroken(const Unbroken &) = delete;
    Unbroken &operator=(const Unbroken &) = delete;
};

// Maps the drives afresh from QTOOLS_DRIVES and the current directory.
// False, with a line on stderr, when the program must not start: a letter
// given twice, or no drive that could be opened.
bool start_drives();

enum { MAX_WORDS = 32 };

// Splits the command tail in place into at most MAX_WORDS words (`words`
// has room for one more, the closing null), word 0 a placeholder, and
// returns their count.
int split_tail(std::string &tail, char **words);

// Called before every conversion to local time, on the program's thread.
void name_time_zone();

// The standard output's reader has gone: end quietly, as a pipeline expects.
[[noreturn]] void output_gone();

}  // namespace machine
