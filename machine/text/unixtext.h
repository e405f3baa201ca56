// Redirected output as Unix text, for QTOOLS_TEXT=unix: what a cron mail,
// grep or a Linux editor reads without noise.
#pragma once

#include <cstdint>
#include <string>

namespace unix_text {

// Whether QTOOLS_TEXT asks for Unix text. Anything else, unset included,
// keeps DOS text (code page 437, CR LF), which batch files and files on
// DOS disks expect.
bool wanted();

// Appends one DOS output byte as Unix text: code page 437 as UTF-8, CR LF
// as LF. A CR waits in held_cr for the byte after it; a CR that no LF
// follows is kept.
void append(std::string &out, uint8_t byte, bool &held_cr);

}  // namespace unix_text
