// The heap: what lies between the end of the program's data and the bottom
// of its stack, in its one 64 KiB segment. A list of free blocks kept in
// address order, first fit, and neighbours merged again when freed, so that
// a program that frees what it took never loses room.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "heap.h"

namespace {

struct Block {
    size_t size;  // of the whole block, header included
    Block *next;  // the next free block; unused while the block is taken
};

// Blocks start where a Block may: four bytes on the PC, eight on a 64-bit
// host that runs the tests.
enum { HEADER = alignof(Block) > sizeof(size_t) ? alignof(Block) : sizeof(size_t),
       ALIGN = alignof(Block), SMALLEST = sizeof(Block) };

Block *free_list;

size_t block_size(size_t request)
{
    size_t size = (request + HEADER + ALIGN - 1) & ~(size_t)(ALIGN - 1);
    return size < SMALLEST ? (size_t)SMALLEST : size;
}

}  // namespace

void pc_heap_init(void *start, void *end)
{
    uintptr_t from = ((uintptr_t)start + ALIGN - 1) & ~(uintptr_t)(ALIGN - 1);
    uintptr_t to = (uintptr_t)end & ~(uintptr_t)(ALIGN - 1);
    free_list = nullptr;
    if (to <= from || to - from < SMALLEST) return;
    free_list = (Block *)from;
    free_list->size = to - from;
    free_list->next = nullptr;
}

void *pc_heap_take(size_t request)
{
    if (request == 0 || request > 0xFFF0) return nullptr;
    size_t size = block_size(request);
    for (Block **link = &free_list; *link != nullptr; link = &(*link)->next) {
        Block *b = *link;
        if (b->size < size) continue;
        if (b->size - size >= SMALLEST) {
            Block *rest = (Block *)((char *)b + size);
            rest->size = b->size - size;
            rest->next = b->next;
            *link = rest;
            b->size = size;
        } else {
            *link = b->next;
        }
        return (char *)b + HEADER;
    }
    return nullptr;
}

void pc_heap_give(void *p)
{
    if (p == nullptr) return;
    Block *b = (Block *)((char *)p - HEADER);
    Block **link = &free_list;
    while (*link != nullptr && *link < b) link = &(*link)->next;
    b->next = *link;
    *link = b;
    if (b->next != nullptr && (char *)b + b->size == (char *)b->next) {
        b->size += b->next->size;
        b->next = b->next->next;
    }
    if (link != &free_list) {
        Block *before = (Block *)((char *)link - offsetof(Block, next));
        if ((char *)before + before->size == (char *)b) {
            before->size += b->size;
            before->next = b->next;
        }
    }
}

void *pc_heap_take_cleared(size_t count, size_t size)
{
    if (size != 0 && count > 0xFFF0 / size) return nullptr;
    void *p = pc_heap_take(count * size);
    if (p != nullptr) memset(p, 0, count * size);
    return p;
}

void *pc_heap_resize(void *p, size_t request)
{
    if (p == nullptr) return pc_heap_take(request);
    if (request == 0) {
        pc_heap_give(p);
        return nullptr;
    }
    size_t have = ((Block *)((char *)p - HEADER))->size - HEADER;
    if (have >= request) return p;
    void *q = pc_heap_take(request);
    if (q == nullptr) return nullptr;
    memcpy(q, p, have);
    pc_heap_give(p);
    return q;
}
