#include "screen.h"

namespace video {

void Screen::put(int page, int row, int column, Cell c)
{
    pages_[page][row * kColumns + column] = c;
    if (page == 0) written_.set(row * kColumns + column);
}

void Screen::scroll(Window w, int lines, uint8_t attribute, bool down)
{
    int height = w.bottom - w.top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    const Cell blank{' ', attribute};
    for (int i = 0; i < height; i++) {
        // Up: row top+i takes the row lines below it; down: bottom-i takes
        // the row lines above it.
        int row = down ? w.bottom - i : w.top + i;
        int from = down ? row - lines : row + lines;
        bool inside = down ? from >= w.top : from <= w.bottom;
        for (int col = w.left; col <= w.right; col++)
            put(0, row, col, inside ? cell(0, from, col) : blank);
    }
}

std::bitset<kRows * kColumns> Screen::take_written()
{
    std::bitset<kRows * kColumns> w = written_;
    written_.reset();
    return w;
}

}  // namespace video
