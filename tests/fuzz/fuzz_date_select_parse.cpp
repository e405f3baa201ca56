#include "dates/dates.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Most inputs should reach past the "D:" that every selector begins
    // with, so the fuzzer's bytes follow it unless they start with a '!'.
    char *text = (char *)malloc(size + 3);
    size_t at = 0;
    if (size == 0 || data[0] != '!') {
        memcpy(text, "D:", 2);
        at = 2;
    }
    memcpy(text + at, data, size);
    text[at + size] = '\0';
    DosDate date = 0xBEEF;
    int16_t comparison = 99;
    int16_t status = date_select_parse(text, &date, &comparison);
    if (status != 0 && status != 1) abort();
    if (status == 0 && (comparison < -1 || comparison > 1)) abort();
    // A date taken is one a directory entry can hold: never day 0 or month 0.
    int month = date >> 5 & 15, day = date & 31;
    if (status == 0 && (month < 1 || month > 12 || day == 0)) abort();
    free(text);
    return 0;
}
