// INT 16h: the BIOS keyboard over the terminal. Function 01h peeks at the
// next key with at most one read; function 00h sleeps in poll() until a key
// or a break arrives. With no terminal no key is ever waiting, and a wait
// answers Escape, the answer that changes nothing at every prompt.
#include "cpu/devices.h"
#include "decode.h"
#include "text/conout.h"
#include "raw_terminal.h"
#include "start/machine.h"

#include <cerrno>
#include <ctime>
#include <deque>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace keyboard {
namespace {

// How long an ESC waits for the rest of a sequence before it is the Escape
// key; terminals send a key's sequence in one write.
constexpr long kLoneEscapeMs = 100;

constexpr Entry kEscape{27, 1};

struct Keyboard {
    std::string input;          // bytes read and not yet decoded
    timespec input_since{};     // when the undecoded bytes came
    std::deque<Entry> entries;  // the BIOS keyboard buffer
    bool gone = false;          // the terminal hung up
};

// Made at the first keyboard call: a std::deque builds its buffer when it
// is constructed, which as a static every start-up would pay for.
Keyboard *made = nullptr;

Keyboard &board()
{
    if (made == nullptr) made = new Keyboard;
    return *made;
}

long ms_since(const timespec &t)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1'000'000;
}

void decode_input(bool final)
{
    while (!board().input.empty()) {
        Decoded d = decode(board().input, final);
        if (d.used == 0) return;
        if (d.has_entry) board().entries.push_back(d.entry);
        board().input.erase(0, d.used);
    }
}

// One read of what the terminal has. End of file or an error means the
// terminal has gone: from then on no key comes.
void read_terminal(int fd)
{
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        if (board().input.empty()) clock_gettime(CLOCK_MONOTONIC, &board().input_since);
        board().input.append(buffer, static_cast<size_t>(n));
        decode_input(false);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        board().gone = true;
    }
}

// A started escape sequence whose rest did not come is the Escape key.
void settle_escape()
{
    if (!board().input.empty() && ms_since(board().input_since) >= kLoneEscapeMs) decode_input(true);
}

bool terminal_usable(int fd)
{
    return fd >= 0 && !board().gone;
}

void answer(CpuRegs &r, Entry e)
{
    r.ax = static_cast<uint16_t>(e.scan << 8 | e.character);
}

void peek(CpuRegs &r)
{
    // Asked between any two files of a listing: the keyboard is looked up
    // once (it stays where it was made).
    int fd = raw_terminal();
    Keyboard &b = board();
    if (b.entries.empty() && terminal_usable(fd)) {
        read_terminal(fd);
        settle_escape();
    }
    if (b.entries.empty()) {
        r.flags |= CPU_ZERO;
        return;
    }
    r.flags &= static_cast<uint16_t>(~CPU_ZERO);
    answer(r, b.entries.front());
}

void wait(CpuRegs &r)
{
    dos_console::flush();
    if (bios_video_flush) bios_video_flush();
    int fd = raw_terminal();
    while (board().entries.empty() && terminal_usable(fd)) {
        int timeout = -1;
        if (!board().input.empty()) {
            long left = kLoneEscapeMs - ms_since(board().input_since);
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {machine::break_fd(), POLLIN, 0}};
        int ready = poll(fds, machine::break_fd() >= 0 ? 2 : 1, timeout);
        machine::check_break();
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_terminal(fd);
        settle_escape();
    }
    if (board().entries.empty()) {
        answer(r, kEscape);
        return;
    }
    answer(r, board().entries.front());
    board().entries.pop_front();
}

}  // namespace
}  // namespace keyboard

void bios_keyboard_int16(CpuRegs &r)
{
    machine::check_break();
    switch (r.ax >> 8) {
    case 0x00:
        keyboard::wait(r);
        break;
    case 0x01:
        keyboard::peek(r);
        break;
    default:
        break;
    }
}
