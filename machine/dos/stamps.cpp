#include "stamps.h"

#include "../start/machine.h"

namespace dos_stamp {

namespace {

void convert(time_t t, uint16_t *date, uint16_t *time)
{
    tm lt;
    machine::name_time_zone();
    localtime_r(&t, &lt);
    int year = lt.tm_year + 1900;
    if (year < 1980) {
        *date = (0 << 9) | (1 << 5) | 1;
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>((year - 1980) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
    *time = static_cast<uint16_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
}

}  // namespace

void pack(time_t t, uint16_t *date, uint16_t *time)
{
    // Files of one directory are mostly written in the same few seconds,
    // and a find hands them out in name order, which mixes those seconds:
    // the last few conversions serve again for the same second (the zone is
    // set once, at start-up).
    enum { kKept = 4 };
    struct Kept {
        time_t t;
        uint16_t date, time;
    };
    static Kept kept[kKept];
    static unsigned count = 0, next = 0;
    for (unsigned i = 0; i < count; i++) {
        if (kept[i].t == t) {
            *date = kept[i].date;
            *time = kept[i].time;
            return;
        }
    }
    convert(t, date, time);
    kept[next] = Kept{t, *date, *time};
    next = (next + 1) % kKept;
    if (count < kKept) count++;
}

namespace {

time_t convert_back(uint16_t date, uint16_t time)
{
    tm lt{};
    lt.tm_year = (date >> 9) + 80;
    lt.tm_mon = ((date >> 5) & 0x0F) - 1;
    lt.tm_mday = date & 0x1F;
    lt.tm_hour = time >> 11;
    lt.tm_min = (time >> 5) & 0x3F;
    lt.tm_sec = (time & 0x1F) * 2;
    lt.tm_isdst = -1;
    machine::name_time_zone();
    return mktime(&lt);
}

}  // namespace

time_t unpack(uint16_t date, uint16_t time)
{
    // A run re-dates its files to one date and time.
    static uint16_t last_date = 0, last_time = 0;
    static time_t last_t = 0;
    static bool have_last = false;
    if (have_last && date == last_date && time == last_time) return last_t;
    last_t = convert_back(date, time);
    last_date = date;
    last_time = time;
    have_last = true;
    return last_t;
}

timespec now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

}  // namespace dos_stamp
