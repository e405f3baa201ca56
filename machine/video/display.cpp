#include "display.h"

#include "dos/conout.h"
#include "dos/cp437.h"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace video {
namespace {

// How long the terminal may take to say where its cursor is.
constexpr int kCursorAnswerMs = 200;

// The PC's colour numbers (blue is 1, red 4) in the terminal's order
// (red is 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::unique_ptr<Display> Display::open()
{
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (!isatty(fd)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<Display>(fd);
}

Display::Display(int fd) : fd_(fd)
{
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    }
}

Display::~Display()
{
    close(fd_);
}

bool Display::same_terminal_as(int fd) const
{
    // /dev/tty is one device for every process; the descriptor is the same
    // terminal when it is this session's controlling terminal.
    pid_t session = tcgetsid(fd);
    return session != -1 && session == getsid(0);
}

std::optional<Cursor> Display::query_cursor()
{
    termios saved;
    if (tcgetattr(fd_, &saved) != 0) return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= ~(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &quiet);
    dos_console::write_all(fd_, "\x1b[6n", 4);
    std::string answer;
    int waited = 0;
    while (answer.find('R') == std::string::npos && waited < kCursorAnswerMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            waited += 20;
            continue;
        }
        char buffer[64];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    tcsetattr(fd_, TCSANOW, &saved);

    size_t start = answer.rfind("\x1b[");
    int row, column;
    if (start == std::string::npos || std::sscanf(answer.c_str() + start, "\x1b[%d;%dR", &row, &column) != 2)
        return std::nullopt;
    Cursor c;
    c.row = row - 1 - (rows_ - kRows);
    c.column = column - 1;
    if (c.row < 0) c.row = 0;
    if (c.row >= kRows) c.row = kRows - 1;
    if (c.column >= kColumns) c.column = kColumns - 1;
    if (c.column < 0) c.column = 0;
    at_row_ = row - 1;
    at_column_ = column - 1;
    return c;
}

void Display::move_to(int row, int column)
{
    if (row == at_row_ && column == at_column_) return;
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row + 1, column + 1);
    out_ += seq;
    at_row_ = row;
    at_column_ = column;
}

void Display::set_attribute(uint8_t attribute)
{
    if (attribute == attribute_) return;
    attribute_ = attribute;
    // Light grey on black is the terminal's own colours, so plain output
    // looks as any other program's does.
    if (attribute == kNormal) {
        out_ += "\x1b[0m";
        return;
    }
    int fg = attribute & 0x0F, bg = attribute >> 4;
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[0;%d;%dm", (fg < 8 ? 30 : 90) + kAnsiColour[fg & 7],
                  (bg < 8 ? 40 : 100) + kAnsiColour[bg & 7]);
    out_ += seq;
}

void Display::draw(Screen &screen)
{
    int offset = rows_ - kRows;
    auto written = screen.take_written();
    for (int i = 0; i < kRows * kColumns; i++) {
        if (!written[i]) continue;
        int row = i / kColumns, column = i % kColumns;
        const Cell &cell = screen.cell(0, row, column);
        if (shown_[i].known && shown_[i].cell == cell) continue;
        shown_[i] = Shown{true, cell};
        if (row + offset < 0 || column >= columns_) continue;  // clipped
        move_to(row + offset, column);
        set_attribute(cell.attribute);
        out_ += cp437::utf8[cell.character];
        // At the right edge the terminal's cursor waits to wrap; where it
        // stands then is its own business.
        if (++at_column_ >= columns_) at_row_ = -1;
    }
    const Cursor &c = screen.cursor(0);
    if (c.row + offset >= 0) move_to(c.row + offset, c.column < columns_ ? c.column : columns_ - 1);
    flush();
}

void Display::scroll_line()
{
    set_attribute(kNormal);
    move_to(rows_ - 1, 0);
    out_ += "\r\n";
    for (int i = 0; i < (kRows - 1) * kColumns; i++) shown_[i] = shown_[i + kColumns];
    for (int i = (kRows - 1) * kColumns; i < kRows * kColumns; i++) shown_[i] = Shown{true, Cell{}};
}

void Display::bell()
{
    out_ += '\a';
}

void Display::restore()
{
    set_attribute(kNormal);
    flush();
}

void Display::flush()
{
    if (out_.empty()) return;
    dos_console::write_all(fd_, out_.data(), out_.size());
    out_.clear();
}

}  // namespace video
