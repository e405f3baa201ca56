// The command tail split into words, as a DOS C start-up splits it.
#include "machine.h"

namespace machine {

// The DOS shell hands a program one command tail; the C start-up splits it
// again at blanks and tabs, without quoting. Word 0 is a placeholder.
int split_tail(std::string &tail, char **words)
{
    static char placeholder[] = "";
    int count = 0;
    words[count++] = placeholder;
    size_t i = 0;
    while (i < tail.size() && count < MAX_WORDS) {
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) i++;
        if (i >= tail.size()) break;
        words[count++] = &tail[i];
        while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t') i++;
        if (i < tail.size()) tail[i++] = '\0';
    }
    words[count] = nullptr;
    return count;
}

}  // namespace machine
