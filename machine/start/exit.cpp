#include "machine.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace machine {
namespace {

std::vector<ExitHook> &hooks()
{
    static std::vector<ExitHook> list;
    return list;
}

bool exiting = false;
constexpr int kSuddenHooks = 4;
ExitHook sudden_hooks[kSuddenHooks];
volatile sig_atomic_t sudden_count = 0;
volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t unbroken_depth = 0;
volatile sig_atomic_t leave_when_whole = 0;
constexpr long kOverdueUs = 500000;
volatile int break_pipe[2] = {-1, -1};

void run_hooks()
{
    if (exiting) return;
    exiting = true;
    auto &list = hooks();
    while (!list.empty()) {
        ExitHook hook = list.back();
        list.pop_back();
        hook();
    }
}

constexpr long kUnbrokenBoundS = 2;

void leave_now(bool forced = false)
{
    // Inside a step that must not be split the program leaves at its end,
    // a few system calls later; a step stuck in a call that does not
    // return (a hung device) holds it two seconds at most.
    if (unbroken_depth > 0 && !forced) {
        if (!leave_when_whole) {
            leave_when_whole = 1;
            itimerval bound{};
            bound.it_value.tv_sec = kUnbrokenBoundS;
            setitimer(ITIMER_REAL, &bound, nullptr);
        }
        return;
    }
    for (int i = sudden_count - 1; i >= 0; i--) sudden_hooks[i]();
    _exit(128 + pending_signal);
}

// The break was not noticed in time: the program is inside a long
// computation (naming a huge directory) or a call that does not return.
void on_overdue(int)
{
    // Once an unbroken step has been waited for, the alarm is its bound.
    leave_now(leave_when_whole != 0);
}

void on_break(int sig)
{
    if (pending_signal != 0) {
        // A second break while the first is still being handled: the
        // program is stuck, so leave at once, or at the end of the step
        // it is in.
        leave_now();
        return;
    }
    pending_signal = sig;
    if (break_pipe[1] >= 0) {
        char byte = 1;
        ssize_t n = write(break_pipe[1], &byte, 1);
        (void)n;
    }
    // Every DOS call and every wait notices the break at once; what runs
    // between them gets half a second, then the program ends all the same,
    // the terminal given back, so a signal ends any run within a second.
    // The alarm's handler is set here, when it is first wanted (sigaction
    // may be called in a handler), and not by every start-up.
    struct sigaction on_alarm {};
    on_alarm.sa_handler = on_overdue;
    sigemptyset(&on_alarm.sa_mask);
    sigaction(SIGALRM, &on_alarm, nullptr);
    itimerval overdue{};
    overdue.it_value.tv_usec = kOverdueUs;
    setitimer(ITIMER_REAL, &overdue, nullptr);
}

}  // namespace

Unbroken::Unbroken()
{
    unbroken_depth = unbroken_depth + 1;
}

Unbroken::~Unbroken()
{
    unbroken_depth = unbroken_depth - 1;
    if (unbroken_depth == 0 && leave_when_whole) leave_now();
}

void at_exit(ExitHook hook)
{
    hooks().push_back(hook);
}

static std::vector<ExitHook> &wait_hooks()
{
    static std::vector<ExitHook> list;
    return list;
}

void at_wait(ExitHook hook)
{
    wait_hooks().push_back(hook);
}

void before_wait()
{
    for (ExitHook hook : wait_hooks()) hook();
}

void at_sudden_exit(ExitHook hook)
{
    if (sudden_count < kSuddenHooks) {
        sudden_hooks[sudden_count] = hook;
        sudden_count = sudden_count + 1;
    }
}

void terminate(int code)
{
    run_hooks();
    std::exit(code);
}

void check_break()
{
    if (pending_signal == 0) return;
    int sig = pending_signal;
    run_hooks();
    // Ctrl-C ends the run as Ctrl-Break does on DOS; a script sees 130 and
    // never mistakes the interrupted run for a result.
    _exit(128 + sig);
}

// Made by the first wait that asks, not by every start-up: most runs never
// wait. A break that came before the pipe did is written into it here.
int break_fd()
{
    if (break_pipe[0] < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        break_pipe[0] = fds[0];
        break_pipe[1] = fds[1];
        if (pending_signal != 0) {
            char byte = 1;
            ssize_t n = write(break_pipe[1], &byte, 1);
            (void)n;
        }
    }
    return break_pipe[0];
}

void output_gone()
{
    run_hooks();
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

void install_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_break;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait must wake up
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(run_hooks);
}

}  // namespace machine
