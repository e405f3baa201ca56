#include "raw_terminal.h"

#include "start/machine.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace keyboard {
namespace {

struct RawTerminal {
    int fd = -1;
    bool opened = false;
    termios original{};
    termios raw{};
};

RawTerminal state;

void give_back()
{
    if (state.fd >= 0) tcsetattr(state.fd, TCSANOW, &state.original);
}

void install_stop_handler();

// Ctrl-Z: the shell gets its terminal as it left it, and the program gets
// raw mode again when it is continued. Only async-signal-safe calls here.
void on_stop(int)
{
    int saved_errno = errno;
    give_back();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Continued.
    install_stop_handler();
    tcsetattr(state.fd, TCSANOW, &state.raw);
    errno = saved_errno;
}

void install_stop_handler()
{
    // A program started with Ctrl-Z ignored (by a shell without job
    // control) keeps ignoring it.
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
}

void open_terminal()
{
    state.opened = true;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (tcgetattr(fd, &state.original) != 0) {
        close(fd);
        return;
    }
    state.raw = state.original;
    // No echo and no line editing, but Ctrl-C stays a signal and output
    // processing stays on, so printed lines do not stair-step.
    state.raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    state.raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    state.raw.c_cc[VMIN] = 1;
    state.raw.c_cc[VTIME] = 0;
    state.fd = fd;
    machine::at_exit(give_back);
    machine::at_sudden_exit(give_back);
    install_stop_handler();
    tcsetattr(fd, TCSANOW, &state.raw);
}

}  // namespace

int raw_terminal()
{
    if (!state.opened) open_terminal();
    return state.fd;
}

}  // namespace keyboard
