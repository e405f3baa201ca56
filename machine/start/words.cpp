// The command tail split into words with the real PC start-up's own
// routine, so that the stand-in PC hands a program the same words.
#include "machine.h"

#include <words.h>

namespace machine {

int split_tail(std::string &tail, char **words)
{
    return start_split_words(tail.data(), words, MAX_WORDS);
}

}  // namespace machine
