// The heap of the program's segment. The start-up hands it its room; the C
// library's malloc family are these under their own names.
#pragma once

#include <stddef.h>

void pc_heap_init(void *start, void *end);
void *pc_heap_take(size_t size);
void pc_heap_give(void *block);
void *pc_heap_take_cleared(size_t count, size_t size);
void *pc_heap_resize(void *block, size_t size);
