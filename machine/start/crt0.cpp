// Program start: what a DOS C start-up does before main, and the exit after.
#include "machine.h"

#include "../drives/host/readahead.h"
#include "../text/cp437.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>

namespace machine {
void install_signals();
void bind_at_load();
}  // namespace machine

int PROGRAM_MAIN(int argc, char **argv);

int main(int argc, char **argv)
{
    machine::bind_at_load();
    // A directory's listing is a few large blocks, made and dropped once per
    // search. glibc would raise its threshold for giving large blocks their
    // own mappings after the first is freed, and then keep the freed space
    // of a half-million-name directory in its heap; a fixed threshold
    // returns it at once (the peak of such a listing drops by a sixth).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    machine::install_signals();
    std::string why;
    if (!dos_readahead::configure(&why)) {
        std::fprintf(stderr, "qtools: %s\n", why.c_str());
        machine::terminate(2);
    }
    if (!machine::start_drives()) machine::terminate(2);

    // The words reach the program in code page 437, as a PC's keyboard and
    // shell would have given them.
    static std::string tail;
    for (int i = 1; i < argc; i++) {
        std::string word;
        if (!cp437::from_utf8(argv[i], &word)) {
            std::fprintf(stderr, "qtools: \"%s\" holds a character code page 437 does not have\n",
                         argv[i]);
            machine::terminate(2);
        }
        if (i > 1) tail += ' ';
        tail += word;
    }
    static char *words[machine::MAX_WORDS + 1];
    int count = machine::split_tail(tail, words);
    int code = PROGRAM_MAIN(count, words);
    machine::terminate(code);
}
