// A test hook: the time-of-day ticks from somewhere other than the clock.
#pragma once

#include <cstdint>

namespace pc_timer {

// Returns the ticks since midnight that INT 1Ah function 00h answers.
using TickSource = uint32_t (*)();

// nullptr goes back to the host's clock.
void set_tick_source(TickSource source);

}  // namespace pc_timer
