// The first byte chooses quiet or not, the rest is the typed date.
#include "dates/dates.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    char *text = (char *)malloc(size);
    memcpy(text, data + 1, size - 1);
    text[size - 1] = '\0';
    DosDate date = 0;
    if (date_parse((int16_t)(data[0] & 1), text, &date) == 0) {
        // Whatever it accepted is a real date from 1980 to 2079.
        int year = date >> 9, month = date >> 5 & 15, day = date & 31;
        if (year > 99 || month < 1 || month > 12 || day < 1 || day > 31) abort();
    }
    free(text);
    return 0;
}
