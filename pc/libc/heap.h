// The start-up hands the heap its room.
#pragma once

void pc_heap_init(void *start, void *end);
