// INT 10h and INT 11h: the BIOS video services over the screen model, and
// DOS character output as teletype output on it when standard output is
// the terminal.
#include "cpu/devices.h"
#include "display.h"
#include "text/conout.h"
#include "text/cp437.h"
#include "screen.h"
#include "start/machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace video {
namespace {

constexpr uint16_t kCursorShape = 0x0607;  // the colour adapter's underline
constexpr uint8_t kMode = 3;               // 80 x 25 colour text

// Constant-initialised, so that the blank pages are data in the program
// file: the first look maps them from the file and only the page written
// is copied, where a model built at run time wrote all 16 KiB of cells and
// faulted in four pages of zeros to do it.
Screen blank_screen;

struct Video {
    Screen &screen = blank_screen;
    std::unique_ptr<Display> display;
    std::string dump_path;  // QTOOLS_SCREEN_DUMP: the model, for tests
    std::string dumped;     // what the dump file holds
};

Video *active = nullptr;

// The model as text: the cursor, the 25 rows as UTF-8, the attributes in
// hex. Written whole and renamed into place, so a reader never sees half.
void write_dump(Video &v)
{
    std::string text;
    const Cursor &c = v.screen.cursor(0);
    text += "cursor " + std::to_string(c.row) + " " + std::to_string(c.column) + "\n";
    for (int row = 0; row < kRows; row++) {
        for (int col = 0; col < kColumns; col++) text += cp437::utf8[v.screen.cell(0, row, col).character];
        text += "\n";
    }
    for (int row = 0; row < kRows; row++) {
        for (int col = 0; col < kColumns; col++) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", v.screen.cell(0, row, col).attribute);
            text += hex;
        }
        text += "\n";
    }
    if (text == v.dumped) return;
    v.dumped = text;
    std::string temp = v.dump_path + ".new";
    FILE *f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), v.dump_path.c_str());
}

void refresh()
{
    Video &v = *active;
    if (v.display)
        v.display->draw(v.screen);
    else
        v.screen.take_written();
    if (!v.dump_path.empty()) write_dump(v);
}

void new_line(Video &v)
{
    Cursor &c = v.screen.cursor(0);
    if (++c.row < kRows) return;
    c.row = kRows - 1;
    refresh();
    v.screen.scroll(Window{0, 0, kRows - 1, kColumns - 1}, 1, kNormal, false);
    if (v.display) {
        v.display->scroll_line();
        v.screen.take_written();  // the terminal moved its own cells
    }
}

void teletype(uint8_t byte)
{
    Video &v = *active;
    Cursor &c = v.screen.cursor(0);
    switch (byte) {
    case '\r':
        c.column = 0;
        break;
    case '\n':
        new_line(v);
        refresh();
        break;
    case '\b':
        if (c.column > 0) c.column--;
        break;
    case '\a':
        if (v.display) v.display->bell();
        break;
    case '\t':
        // DOS expands a tab to the next multiple of eight columns.
        do teletype(' ');
        while (c.column % 8 != 0);
        break;
    default:
        v.screen.put(0, c.row, c.column, Cell{byte, v.screen.cell(0, c.row, c.column).attribute});
        if (++c.column == kColumns) {
            c.column = 0;
            new_line(v);
        }
        break;
    }
}

void finish()
{
    refresh();
    if (active->display) active->display->restore();
}

int sudden_fd = -1;

// At a sudden exit only a plain write is safe: the colours go back to the
// terminal's own, and the rest of the picture stays as drawn.
void finish_suddenly()
{
    static const char reset[] = "\x1b[0m";
    if (sudden_fd >= 0) {
        ssize_t n = write(sudden_fd, reset, sizeof reset - 1);
        (void)n;
    }
}

// The model comes into use with the first BIOS screen call.
Video &start()
{
    static Video v;
    active = &v;
    if (const char *dump = std::getenv("QTOOLS_SCREEN_DUMP")) v.dump_path = dump;
    v.display = Display::open();
    if (v.display) {
        if (auto cursor = v.display->query_cursor()) v.screen.cursor(0) = *cursor;
        if (dos_console::stdout_is_terminal() && v.display->same_terminal_as(STDOUT_FILENO))
            dos_console::route_to_screen(teletype);
    }
    machine::at_exit(finish);
    if (v.display) {
        sudden_fd = v.display->fd();
        machine::at_sudden_exit(finish_suddenly);
    }
    return v;
}

Video &model()
{
    return active != nullptr ? *active : start();
}

int clamp(int value, int high)
{
    return value > high ? high : value;
}

void write_cells(Video &v, CpuRegs &r)
{
    int page = (r.bx >> 8) & 0xFF;
    if (page >= kPages) return;
    const Cursor &c = v.screen.cursor(page);
    Cell cell{static_cast<uint8_t>(r.ax), static_cast<uint8_t>(r.bx)};
    // The cells follow one another in memory, so a long count runs on into
    // the next rows and stops at the end of the page.
    for (int k = 0, pos = c.row * kColumns + c.column; k < r.cx && pos < kRows * kColumns; k++, pos++)
        v.screen.put(page, pos / kColumns, pos % kColumns, cell);
}

void scroll(Video &v, CpuRegs &r, bool down)
{
    Window w{clamp(r.cx >> 8, kRows - 1), clamp(r.cx & 0xFF, kColumns - 1),
             clamp(r.dx >> 8, kRows - 1), clamp(r.dx & 0xFF, kColumns - 1)};
    if (w.top > w.bottom || w.left > w.right) return;
    v.screen.scroll(w, r.ax & 0xFF, static_cast<uint8_t>(r.bx >> 8), down);
}

}  // namespace
}  // namespace video

void bios_video_int10(CpuRegs &r)
{
    using namespace video;
    machine::check_break();
    // What DOS output gathered comes first, so the screen shows the calls
    // in the order they were made. Without a display nothing of the
    // screen's reaches the host: the output keeps gathering (qspace's scale
    // was five writes), and only what a flush does before a wait is done.
    if (active == nullptr || active->display)
        dos_console::flush();
    else
        machine::before_wait();
    Video &v = model();
    int page = (r.bx >> 8) & 0xFF;
    switch (r.ax >> 8) {
    case 0x02:
        if (page < kPages) v.screen.cursor(page) = Cursor{clamp(r.dx >> 8, kRows - 1), clamp(r.dx & 0xFF, kColumns - 1)};
        break;
    case 0x03:
        if (page < kPages) {
            const Cursor &c = v.screen.cursor(page);
            r.dx = static_cast<uint16_t>(c.row << 8 | c.column);
            r.cx = kCursorShape;
        }
        break;
    case 0x06:
    case 0x07:
        scroll(v, r, (r.ax >> 8) == 0x07);
        break;
    case 0x08:
        if (page < kPages) {
            const Cursor &c = v.screen.cursor(page);
            const Cell &cell = v.screen.cell(page, c.row, c.column);
            r.ax = static_cast<uint16_t>(cell.attribute << 8 | cell.character);
        }
        break;
    case 0x09:
        write_cells(v, r);
        break;
    case 0x0E:
        teletype(static_cast<uint8_t>(r.ax));
        break;
    case 0x0F:
        r.ax = static_cast<uint16_t>(kColumns << 8 | kMode);
        r.bx = static_cast<uint16_t>(r.bx & 0x00FF);  // page 0 is displayed
        break;
    default:
        break;
    }
    refresh();
}

void bios_video_flush()
{
    if (video::active != nullptr) video::refresh();
}

void bios_equipment_int11(CpuRegs &r)
{
    // Bits 5 and 4 = 10: an 80 x 25 colour adapter.
    r.ax = 0x0020;
}
