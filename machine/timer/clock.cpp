// INT 1Ah function 00h: the BIOS tick count since local midnight.
#include "cpu/devices.h"
#include "text/conout.h"
#include "speaker.h"
#include "start/machine.h"
#include "timer/tick_source.h"

#include <ctime>

namespace pc_timer {
namespace {

// The timer's input clock divided by the 65536 of channel 0: about 18.2 Hz.
constexpr uint64_t kClockHz = 1193180;
constexpr uint64_t kDivisor = 65536;

// Programs wait by reading the count over and over; a millisecond's sleep
// per read keeps such a loop off the processor without blurring a tick.
constexpr long kYieldNs = 1'000'000;

TickSource tick_source = nullptr;
int last_day = -1;

uint32_t clock_ticks(bool *midnight)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    machine::name_time_zone();
    localtime_r(&now.tv_sec, &local);
    int day = local.tm_year * 400 + local.tm_yday;
    *midnight = last_day >= 0 && day != last_day;
    last_day = day;
    uint64_t us = (static_cast<uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 +
                   local.tm_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec / 1000);
    return static_cast<uint32_t>(us * kClockHz / kDivisor / 1'000'000);
}

void yield()
{
    timespec pause{0, kYieldNs};
    nanosleep(&pause, nullptr);
}

}  // namespace

void set_tick_source(TickSource source)
{
    tick_source = source;
}

}  // namespace pc_timer

void bios_clock_int1a(CpuRegs &r)
{
    machine::check_break();
    if ((r.ax >> 8) != 0x00) return;
    // Reading the clock is how these programs wait: what they printed
    // must be on the screen first.
    dos_console::flush();
    if (bios_video_flush) bios_video_flush();
    bool midnight = false;
    uint32_t ticks = pc_timer::tick_source ? pc_timer::tick_source() : pc_timer::clock_ticks(&midnight);
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks);
    r.ax = midnight ? 1 : 0;
    speaker::pump();
    pc_timer::yield();
    machine::check_break();
}
