// malloc and its kin over the heap of the program's segment.
#include <stdlib.h>

#include "heap.h"

extern "C" {

void *malloc(size_t size)
{
    return pc_heap_take(size);
}

void free(void *block)
{
    pc_heap_give(block);
}

void *calloc(size_t count, size_t size)
{
    return pc_heap_take_cleared(count, size);
}

void *realloc(void *block, size_t size)
{
    return pc_heap_resize(block, size);
}

}  // extern "C"
