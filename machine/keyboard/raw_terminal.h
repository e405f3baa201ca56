// The controlling terminal in raw mode, from the first keyboard call to the
// exit, and given back in its own state on every way out and around Ctrl-Z.
#pragma once

namespace keyboard {

// The terminal's descriptor, opened and put in raw mode on the first call;
// -1 when the program has no controlling terminal.
int raw_terminal();

}  // namespace keyboard
