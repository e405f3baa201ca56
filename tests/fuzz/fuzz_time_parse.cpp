// The first byte chooses quiet or not, the rest is the typed time; an
// accepted time is shown again as the listing shows it.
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
    DosTime time = 0;
    if (time_parse((int16_t)(data[0] & 1), text, &time) == 0) {
        if (time >> 11 > 23 || (time >> 5 & 63) > 59 || (time & 31) != 0) abort();
        char date_text[10], time_text[10];
        DosDate date = (DosDate)(size > 2 ? data[1] << 8 | data[2] : 0);
        date_time_format(date, time, date_text, time_text);
        if (strlen(time_text) != 6 || strlen(date_text) > 7) abort();
    }
    free(text);
    return 0;
}
