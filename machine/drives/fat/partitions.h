// Partition tables: the MBR's four slots and the chain of logical drives in
// an extended partition, numbered as Linux numbers them (1-4, then 5 and up).
#pragma once

#include "image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fat {

struct Partition {
    int number = 0;
    uint8_t type = 0;
    uint64_t offset = 0;  // in bytes from the image's start
    uint64_t size = 0;
};

// The partitions an MBR in sector 0 describes; empty when it is none.
std::vector<Partition> read_partitions(const Image &image);

// Types DOS and Windows give FAT volumes, and their hidden forms.
bool is_fat_type(uint8_t type);

}  // namespace fat
