// The first byte is the flag set, the rest the text.
#include "console/textedit.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    int flags = data[0];
    char *text = (char *)malloc(size);
    memcpy(text, data + 1, size - 1);
    text[size - 1] = '\0';
    size_t before = strlen(text);
    char *result = text_edit(text, flags);
    // No pass ever lengthens the text.
    if (result != text || strlen(text) > before) abort();
    free(text);
    return 0;
}
