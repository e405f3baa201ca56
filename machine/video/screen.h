// The text screen as the BIOS keeps it: cells of character and attribute
// on four pages, a cursor per page. Page 0 is the one displayed.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace video {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kPages = 4;
constexpr uint8_t kNormal = 0x07;  // light grey on black

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = kNormal;
    bool operator==(const Cell &o) const
    {
        return character == o.character && attribute == o.attribute;
    }
    bool operator!=(const Cell &o) const { return !(*this == o); }
};

struct Cursor {
    int row = 0;
    int column = 0;
};

struct Window {
    int top, left, bottom, right;
};

class Screen {
public:
    const Cell &cell(int page, int row, int column) const
    {
        return pages_[page][row * kColumns + column];
    }
    void put(int page, int row, int column, Cell c);
    Cursor &cursor(int page) { return cursors_[page]; }
    const Cursor &cursor(int page) const { return cursors_[page]; }

    // Scrolls the displayed page's window by lines, up or down; 0 lines or
    // more than the window holds blank it.
    void scroll(Window w, int lines, uint8_t attribute, bool down);

    // The cells of page 0 written since the last call.
    std::bitset<kRows * kColumns> take_written();

private:
    std::array<std::array<Cell, kRows * kColumns>, kPages> pages_{};
    std::array<Cursor, kPages> cursors_{};
    std::bitset<kRows * kColumns> written_;
};

}  // namespace video
