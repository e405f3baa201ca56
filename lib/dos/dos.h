// The DOS function calls the tools use, each a small routine over one gate.
#pragma once

#include <stdint.h>

// The register image of one DOS call.
struct RegBlock {
    uint16_t ax, bx, cx, dx, si, di, ds, es;
};

struct FarPtr {
    uint16_t off;
    uint16_t seg;
};

typedef uint16_t DosDate;  // year-1980 << 9 | month << 5 | day
typedef uint16_t DosTime;  // hour << 11 | minute << 5 | second / 2

struct FindRecord {
    uint16_t attr;
    DosTime time;
    DosDate date;
    uint32_t size;
    char name[13];
};

enum {
    ATTR_READONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};

enum {
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_OPEN = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_INVALID_ACCESS = 12,
    DOSERR_INVALID_DRIVE = 15,
    DOSERR_NO_MORE_FILES = 18,
    DOSERR_LOCK_VIOLATION = 33,
    DOSERR_FILE_EXISTS = 80,
};

// The one transfer area of find first and find next. DOS keeps its search
// state in the first 21 bytes; a caller that copies all 48 away and back
// resumes its search.
enum { FIND_AREA_SIZE = 48 };
extern uint8_t os_find_area[FIND_AREA_SIZE];

int os_regs_init(RegBlock *regs);
int os_call(RegBlock *regs);
void os_seg_regs(uint16_t *cs, uint16_t *ss, uint16_t *ds, uint16_t *es);
void os_far_ptr(const void *p, FarPtr *far);
void os_seg_copy(uint16_t src_seg, uint16_t src_off, uint16_t dst_seg, uint16_t dst_off,
                 uint16_t count);
int os_far_copy(const FarPtr *src, const FarPtr *dst, uint16_t count);

int os_get_date(int *year, int *month, int *day);
int os_get_time(int *hour, int *minute, int *second, int *hundredths);
int os_get_drive(void);
int os_get_cwd(int drive, char *buf);
int os_chdir(const char *path);
int os_find_first(const char *pattern, int attributes, FindRecord *rec);
int os_find_next(FindRecord *rec);
int os_set_attr(const char *path, int attribute);
int os_get_dta(FarPtr *far);
int os_set_dta(const FarPtr *far);
int32_t os_disk_free(int drive, uint16_t *avail, uint16_t *total, uint16_t *bytes_per_sector,
                     uint16_t *sectors_per_cluster);
// The free-space call DOS 7 added for large drives (7303h), with 32-bit
// counts: 0 with the figures filled, or non-zero where the DOS refused the
// call or does not have it (an older DOS), and 36h must serve instead.
int os_disk_free_ext(int drive, uint32_t *avail, uint32_t *total, uint32_t *bytes_per_sector,
                     uint32_t *sectors_per_cluster);
int os_open(const char *path, int *handle, int mode);
int os_close(int handle);
int os_set_file_time(int handle, DosDate date, DosTime time);
int os_create(const char *path, int *handle, int attribute);
// Creates a file only where none has the name (5Bh, DOS 3.0 and later):
// 80 when one has; 1 on a DOS without the function.
int os_create_new(const char *path, int *handle, int attribute);
// Locks (or with `unlock` unlocks) a byte range of an open file against
// other programs (5Ch): 33 when another holds it; 1 where DOS has no file
// sharing loaded.
int os_lock(int handle, uint32_t offset, uint32_t length, int unlock);
// Writes to a handle (40h); 0 or the DOS error.
int os_write(int handle, const void *bytes, uint16_t count);
// Ends the program with the exit code (4Ch).
[[noreturn]] void os_exit(int code);

DosDate date_today(void);
DosTime time_now(void);
int date_time_now(DosDate *date, DosTime *time);
