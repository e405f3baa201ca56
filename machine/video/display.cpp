#include "display.h"

#include "text/conout.h"
#include "text/cp437.h"
#include "start/machine.h"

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

// How long a terminal asked to grow may take before it counts as one that
// keeps its size (tmux does, and says nothing).
constexpr int kResizeWaitMs = 400;

// The size to give back, for a second Ctrl-C that leaves from inside the
// signal handler: written with one write(), nothing else.
int resize_fd = -1;
char resize_back[32];
size_t resize_back_len = 0;

void give_size_back()
{
    if (resize_fd >= 0 && resize_back_len > 0) {
        ssize_t n = write(resize_fd, resize_back, resize_back_len);
        (void)n;
    }
}

bool read_size(int fd, int &rows, int &columns)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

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
    if (!read_size(fd_, rows_, columns_)) return;
    if (rows_ < kRows || columns_ < kColumns) ask_for_full_size();
    if (rows_ < kRows) top_ = kRows - rows_;
}

// CSI 8 t asks the terminal for a size in characters. A dimension that is
// already large enough is asked for as it is, so a wide terminal stays
// wide. The terminal answers nothing: it either grows or keeps its size.
void Display::ask_for_full_size()
{
    int want_rows = rows_ < kRows ? kRows : rows_;
    int want_columns = columns_ < kColumns ? kColumns : columns_;
    char seq[32];
    int len = std::snprintf(seq, sizeof seq, "\x1b[8;%d;%dt", want_rows, want_columns);
    dos_console::write_all(fd_, seq, static_cast<size_t>(len));
    int rows = rows_, columns = columns_;
    for (int waited = 0; waited < kResizeWaitMs; waited += 10) {
        poll(nullptr, 0, 10);
        if (read_size(fd_, rows, columns) && rows >= want_rows && columns >= want_columns) break;
    }
    if (rows == rows_ && columns == columns_) return;  // it kept its size
    old_rows_ = rows_;
    old_columns_ = columns_;
    rows_ = rows;
    columns_ = columns;
    resize_back_len = static_cast<size_t>(
        std::snprintf(resize_back, sizeof resize_back, "\x1b[8;%d;%dt", old_rows_, old_columns_));
    resize_fd = fd_;
    machine::at_sudden_exit(give_size_back);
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

// On a terminal of fewer rows the shown rows follow the cursor, which
// stands where the program writes or asks: at the bottom rows whenever the
// cursor is among them (the pager's key line, a scrolling listing), else
// moved only as far as the cursor needs. True when the rows moved.
bool Display::follow_cursor(int row)
{
    if (rows_ >= kRows) return false;
    int top = top_;
    if (row >= kRows - rows_)
        top = kRows - rows_;
    else if (row < top)
        top = row;
    else if (row >= top + rows_)
        top = row - rows_ + 1;
    if (top == top_) return false;
    top_ = top;
    return true;
}

void Display::paint(const Screen &screen, int index)
{
    int row = index / kColumns, column = index % kColumns;
    const Cell &cell = screen.cell(0, row, column);
    shown_[index] = Shown{true, cell};
    if (row + offset() < 0 || row + offset() >= rows_ || column >= columns_) return;  // clipped
    move_to(row + offset(), column);
    set_attribute(cell.attribute);
    out_ += cp437::utf8[cell.character];
    // At the right edge the terminal's cursor waits to wrap; where it
    // stands then is its own business.
    if (++at_column_ >= columns_) at_row_ = -1;
}

void Display::draw(Screen &screen)
{
    const Cursor &c = screen.cursor(0);
    bool moved = follow_cursor(c.row);
    auto written = screen.take_written();
    for (int i = 0; i < kRows * kColumns; i++) {
        if (moved) {
            // Every row now shown is painted afresh from the model.
            int row = i / kColumns;
            if (row + offset() >= 0 && row + offset() < rows_) paint(screen, i);
            continue;
        }
        if (!written[i]) continue;
        if (shown_[i].known && shown_[i].cell == screen.cell(0, i / kColumns, i % kColumns)) continue;
        paint(screen, i);
    }
    if (c.row + offset() >= 0 && c.row + offset() < rows_)
        move_to(c.row + offset(), c.column < columns_ ? c.column : columns_ - 1);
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
    if (old_rows_ > 0) {
        out_.append(resize_back, resize_back_len);
        resize_back_len = 0;
        flush();
        // The terminal changes size in its own time; the shell and the next
        // program should find the size it had before.
        int rows = 0, columns = 0;
        for (int waited = 0; waited < kResizeWaitMs; waited += 10) {
            if (read_size(fd_, rows, columns) && rows == old_rows_ && columns == old_columns_) break;
            poll(nullptr, 0, 10);
        }
    } else if (rows_ < kRows || columns_ < kColumns) {
        // One line, where the user was looking, so that nobody takes the
        // clipped screen for all there was.
        if (at_column_ != 0) out_ += "\r\n";
        char note[96];
        std::snprintf(note, sizeof note, "The PC screen is %dx%d; this %dx%d terminal did not show all of it.\r\n",
                      kColumns, kRows, columns_, rows_);
        out_ += note;
    }
    flush();
}

void Display::flush()
{
    if (out_.empty()) return;
    dos_console::write_all(fd_, out_.data(), out_.size());
    out_.clear();
}

}  // namespace video
