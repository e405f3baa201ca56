// What a call prints through DOS character output, caught by pointing the
// process's standard output at a temporary file around the call.
#pragma once

#include "text/conout.h"

#include <cstdio>
#include <string>
#include <unistd.h>

template <class Call>
std::string printed_by(Call call)
{
    dos_console::flush();
    std::fflush(stdout);
    FILE *file = std::tmpfile();
    if (file == nullptr) return "<no temporary file>";
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    call();
    dos_console::flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string text;
    std::rewind(file);
    char block[512];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    std::fclose(file);
    return text;
}

// A message as DOS prints it to a file: each line ends in CR LF.
inline std::string dos_lines(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
