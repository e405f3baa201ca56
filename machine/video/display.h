// The terminal that shows page 0 of the screen model: its bottom-left
// 80 x 25 area. A smaller terminal is asked to grow to 80 x 25 and given
// its size back at the exit; one that keeps its size shows the rows being
// written, clips the rest, and a line at the exit says so.
#pragma once

#include "screen.h"

#include <memory>
#include <optional>
#include <string>

namespace video {

class Display {
public:
    // The controlling terminal, or nothing when the program has none.
    static std::unique_ptr<Display> open();

    explicit Display(int fd);
    ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Where the terminal's cursor stands, in screen coordinates; asked
    // with ESC [ 6 n and a short wait for the answer.
    std::optional<Cursor> query_cursor();

    // Paints the cells written since the last call that differ from what
    // the terminal shows, then places the cursor.
    void draw(Screen &screen);

    // The whole screen moved up a line, as teletype output scrolls it at
    // the bottom row: the terminal scrolls too, so its history grows as
    // with any program's output.
    void scroll_line();

    void bell();

    // The terminal's colours and size back to its own, at the exit, and
    // the note when the screen did not fit.
    void restore();

    bool same_terminal_as(int fd) const;

    // The terminal's descriptor, for a reset written from a signal handler.
    int fd() const { return fd_; }

private:
    void ask_for_full_size();
    int offset() const { return rows_ >= kRows ? rows_ - kRows : -top_; }
    bool follow_cursor(int row);
    void paint(const Screen &screen, int index);
    void move_to(int row, int column);
    void set_attribute(uint8_t attribute);
    void flush();

    struct Shown {
        bool known = false;
        Cell cell;
    };

    int fd_ = -1;
    int rows_ = kRows;
    int columns_ = kColumns;
    std::array<Shown, kRows * kColumns> shown_{};
    std::string out_;
    int at_row_ = -1;  // the terminal cursor, -1 when unknown
    int at_column_ = -1;
    int attribute_ = -1;  // the colours last set, -1 when unknown
    int top_ = 0;         // on a terminal of fewer rows, the model row it shows first
    int old_rows_ = 0;    // the size to give back, 0 when the machine kept it
    int old_columns_ = 0;
};

}  // namespace video
