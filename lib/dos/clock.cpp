/*
 * Packs the system clock's date and time into the words a directory entry holds; seconds are
 * halved, so 31 is stored as 15.
 */
#include "dos/dos.h"

DosDate date_today(void)
{
    int year, month, day;
    os_get_date(&year, &month, &day);
    return (DosDate)((year - 1980) << 9 | month << 5 | day);
}

DosTime time_now(void)
{
    int hour, minute, second, hundredths;
    os_get_time(&hour, &minute, &second, &hundredths);
    return (DosTime)(hour << 11 | minute << 5 | second / 2);
}

int date_time_now(DosDate *date, DosTime *time)
{
    *date = date_today();
    *time = time_now();
    return 0;
}
