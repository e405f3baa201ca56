// The DOS clock is the host's local time (TZ honoured). Files the machine
// creates or re-dates take their stamps from here too, so a shifted clock
// shifts everything alike.
#include "clock.h"

#include "../start/machine.h"

#include <ctime>

namespace dos_clock {

LocalTime now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    machine::name_time_zone();
    localtime_r(&ts.tv_sec, &t);
    LocalTime lt;
    lt.year = t.tm_year + 1900;
    lt.month = t.tm_mon + 1;
    lt.day = t.tm_mday;
    lt.weekday = t.tm_wday;
    lt.hour = t.tm_hour;
    lt.minute = t.tm_min;
    lt.second = t.tm_sec;
    lt.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return lt;
}

}  // namespace dos_clock
