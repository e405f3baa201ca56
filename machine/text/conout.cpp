// Character output is gathered, never reordered. To a terminal it is written
// at each line end, so a user sees every line at once; to a file or pipe in
// blocks of 4 KiB or after a tenth of a second, so that a long listing costs
// tens of writes rather than one per byte.
#include "conout.h"

#include "../start/machine.h"
#include "cp437.h"
#include "unixtext.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace dos_console {
namespace {

constexpr size_t kBlock = 4096;
constexpr long kMaxDelayNs = 100'000'000;

struct Output {
    std::string buffer;
    int terminal = -1;  // unknown until the first byte
    timespec oldest{};
    Teletype teletype = nullptr;
    bool hooked = false;
    bool held_cr = false;  // Unix text: a CR waiting to see whether LF follows
};

Output &out()
{
    static Output o;
    return o;
}

// The age of gathered output is looked at once a line: the coarse clock,
// which reads a value the kernel keeps rather than the hardware's counter,
// is a few milliseconds behind at worst, nothing next to the tenth of a
// second that is waited for.
void stamp(timespec *when)
{
    clock_gettime(CLOCK_MONOTONIC_COARSE, when);
}

long elapsed_ns(const timespec &since)
{
    timespec now;
    stamp(&now);
    return (now.tv_sec - since.tv_sec) * 1'000'000'000L + (now.tv_nsec - since.tv_nsec);
}

void flush_at_exit()
{
    Output &o = out();
    if (o.held_cr) o.buffer.push_back('\r');
    o.held_cr = false;
    flush();
}

}  // namespace

bool stdout_is_terminal()
{
    Output &o = out();
    if (o.terminal < 0) o.terminal = isatty(STDOUT_FILENO) ? 1 : 0;
    return o.terminal == 1;
}

void write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) machine::output_gone();
            return;  // a full disk or a closed descriptor: DOS output has no error path
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void flush()
{
    // Every wait of the machine's begins with a flush, and so does every
    // write that a slow reader could hold up.
    machine::before_wait();
    Output &o = out();
    if (o.buffer.empty()) return;
    std::string pending;
    pending.swap(o.buffer);
    write_all(STDOUT_FILENO, pending.data(), pending.size());
    // The block's storage gathers the next one, rather than a buffer grown
    // again from nothing for each block; unless the write itself put out
    // more (a hook at a broken pipe), which then stays where it is.
    if (o.buffer.empty()) {
        pending.clear();
        o.buffer.swap(pending);
    }
}

void route_to_screen(Teletype teletype)
{
    flush();
    out().teletype = teletype;
}

void put_block(const uint8_t *bytes, size_t size)
{
    machine::check_break();
    Output &o = out();
    if (size == 0) return;
    if (stdout_is_terminal() || unix_text::wanted()) {
        // The screen takes its bytes one by one (it moves a cursor), a
        // terminal line is written at its end, and Unix text looks at each
        // line end: those go the way of single characters.
        for (size_t i = 0; i < size; i++) put(bytes[i]);
        return;
    }
    if (!o.hooked) {
        o.hooked = true;
        machine::at_exit(flush_at_exit);
    }
    if (o.buffer.empty()) stamp(&o.oldest);
    o.buffer.append(reinterpret_cast<const char *>(bytes), size);
    // The age of the oldest byte is checked at a line end, as byte by byte
    // output checks it; the last line end of the block stands for the others.
    // Most blocks are a line, whose end is its last byte.
    bool line_end = bytes[size - 1] == '\n' || std::memchr(bytes, '\n', size - 1) != nullptr;
    if (o.buffer.size() >= kBlock || (line_end && elapsed_ns(o.oldest) >= kMaxDelayNs))
        flush();
}

void put(uint8_t byte)
{
    machine::check_break();
    Output &o = out();
    if (!o.hooked) {
        o.hooked = true;
        machine::at_exit(flush_at_exit);
    }
    bool terminal = stdout_is_terminal();
    if (terminal && o.teletype != nullptr) {
        o.teletype(byte);
        return;
    }
    if (o.buffer.empty()) stamp(&o.oldest);
    if (!terminal) {
        // Redirected output is the program's bytes, unchanged, unless
        // QTOOLS_TEXT asks for Unix text.
        if (unix_text::wanted())
            unix_text::append(o.buffer, byte, o.held_cr);
        else
            o.buffer.push_back(static_cast<char>(byte));
        if (o.buffer.size() >= kBlock || (byte == '\n' && elapsed_ns(o.oldest) >= kMaxDelayNs))
            flush();
        return;
    }
    switch (byte) {
    case '\r':
    case '\n':
    case '\b':
    case '\a':
    case '\t':
        o.buffer.push_back(static_cast<char>(byte));
        break;
    default:
        o.buffer += cp437::utf8[byte];
        break;
    }
    if (byte == '\n' || o.buffer.size() >= kBlock) flush();
}

}  // namespace dos_console
