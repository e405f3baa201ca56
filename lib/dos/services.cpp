/*
 * Each routine fills a register block, sends it through os_call and unpacks the registers DOS
 * hands back. os_regs_init comes first, because it clears the block and loads the current
 * segments; pointers go in afterwards. Where DOS reports failure by carry, os_call's status is
 * passed on, 0 meaning success. The date, time, current drive and transfer address calls have no
 * such report, so their status is ignored.
 */
#include "dos/dos.h"

#include <string.h>

// Points DS:DX (or DS:SI) at a buffer of the program's.
static void point_dx(RegBlock *regs, const void *p)
{
    // Call this after os_regs_init, which would otherwise overwrite DS and clear DX.
    FarPtr far;
    os_far_ptr(p, &far);
    regs->ds = far.seg;
    regs->dx = far.off;
}

int os_get_date(int *year, int *month, int *day)
{
    RegBlock regs;
    os_regs_init(&regs);
    // DOS returns the full year in CX, the month in DH and the day in DL: DX 0C19h is 25 December.
    regs.ax = 0x2A00;
    os_call(&regs);
    *year = regs.cx;
    *month = regs.dx >> 8;
    *day = regs.dx & 0xFF;
    return 0;
}

int os_get_time(int *hour, int *minute, int *second, int *hundredths)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x2C00;
    os_call(&regs);
    *hour = regs.cx >> 8;
    *minute = regs.cx & 0xFF;
    *second = regs.dx >> 8;
    *hundredths = regs.dx & 0xFF;
    return 0;
}

int os_get_drive(void)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x1900;
    os_call(&regs);
    // AL counts from 0 for A:, while the drive arguments in this file count from 1 and use 0 for
    // the current drive.
    return regs.ax & 0xFF;
}

// The buffer needs up to 67 bytes: three for the drive prefix, 63 of path and the NUL. On failure
// it is left untouched.
int os_get_cwd(int drive, char *buf)
{
    char work[64];
    RegBlock regs;
    os_regs_init(&regs);
    // DOS gives the path without drive or leading backslash, so both are added below; in a root
    // directory the path is empty and the result is like "C:\".
    regs.ax = 0x4700;
    regs.dx = (uint16_t)(drive & 0xFF);
    FarPtr far;
    os_far_ptr(work, &far);
    regs.ds = far.seg;
    regs.si = far.off;
    int status = os_call(&regs);
    if (status != 0) return status;
    int letter = drive == 0 ? 'A' + os_get_drive() : 'A' + drive - 1;
    buf[0] = (char)letter;
    buf[1] = ':';
    buf[2] = '\\';
    // Bounds the strcpy to the 64 bytes of work.
    work[63] = '\0';
    strcpy(buf + 3, work);
    return 0;
}

int os_chdir(const char *path)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x3B00;
    point_dx(&regs, path);
    return os_call(&regs);
}

// The attribute replaces the whole set, so a caller changing one bit must pass the others too.
int os_set_attr(const char *path, int attribute)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x4301;
    regs.cx = (uint16_t)attribute;
    point_dx(&regs, path);
    return os_call(&regs);
}

int os_get_dta(FarPtr *far)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x2F00;
    // Going through os_call matters: dta_before_call first restores the program's own address if
    // the find layer has its area in place.
    os_call(&regs);
    far->seg = regs.es;
    far->off = regs.bx;
    return 0;
}

int os_set_dta(const FarPtr *far)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x1A00;
    regs.ds = far->seg;
    regs.dx = far->off;
    // dta_before_call records this address as the program's, and the next find points DOS back at
    // its own area if they differ.
    os_call(&regs);
    return 0;
}

int32_t os_disk_free(int drive, uint16_t *avail, uint16_t *total, uint16_t *bytes_per_sector,
                     uint16_t *sectors_per_cluster)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x3600;
    regs.dx = (uint16_t)(drive & 0xFF);
    os_call(&regs);
    // This function signals a bad drive by AX, not by carry; the four outputs then stay unset.
    if (regs.ax == 0xFFFF) return -1;
    *avail = regs.bx;
    *total = regs.dx;
    *bytes_per_sector = regs.cx;
    *sectors_per_cluster = regs.ax;
    // Signed 32-bit, left to right, as the 1987 figures were formed; the
    // space tool forms its own byte counts wider.
    return (int32_t)((uint32_t)regs.bx * (uint32_t)regs.ax * (uint32_t)regs.cx);
}

static uint32_t le32(const uint8_t *p)
{
    // Low byte first: 00 02 00 00 gives 512. The casts keep the top byte's shift unsigned.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int os_disk_free_ext(int drive, uint32_t *avail, uint32_t *total, uint32_t *bytes_per_sector,
                     uint32_t *sectors_per_cluster)
{
    enum { RECORD_SIZE = 44 };
    uint8_t record[RECORD_SIZE];
    memset(record, 0, sizeof record);  // version 0 is the one asked for
    char root[4] = "?:\\";
    // Both numberings meet here: drive 3 gives 'A' + 2, "C:\".
    root[0] = (char)('A' + (drive == 0 ? os_get_drive() : drive - 1));
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x7303;
    regs.cx = RECORD_SIZE;
    point_dx(&regs, root);
    FarPtr far;
    os_far_ptr(record, &far);
    // The root path occupies DS:DX, so the record goes in ES:DI.
    regs.es = far.seg;
    regs.di = far.off;
    int status = os_call(&regs);
    if (status != 0) return status;
    // An older DOS sets no carry for a function it lacks: it leaves AX as
    // it was, or clears AL.
    if (regs.ax == 0x7300 || (regs.ax & 0xFF) == 0) return 1;
    *sectors_per_cluster = le32(record + 4);
    *bytes_per_sector = le32(record + 8);
    *avail = le32(record + 12);
    *total = le32(record + 16);
    return 0;
}

int os_open(const char *path, int *handle, int mode)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = (uint16_t)(0x3D00 | (mode & 0xFF));
    point_dx(&regs, path);
    // AX is a handle only on success; after an error it holds the error code, so -1 is stored
    // instead.
    int status = os_call(&regs);
    *handle = status == 0 ? regs.ax : -1;
    return status;
}

// Create (3Ch) and create new (5Bh) take the same registers.
static int create_call(uint16_t function, const char *path, int attribute, RegBlock *regs)
{
    os_regs_init(regs);
    regs->ax = function;
    regs->cx = (uint16_t)(attribute & 0xFF);
    point_dx(regs, path);
    return os_call(regs);
}

int os_create(const char *path, int *handle, int attribute)
{
    RegBlock regs;
    int status = create_call(0x3C00, path, attribute, &regs);
    *handle = status == 0 ? regs.ax : -1;
    return status;
}

int os_create_new(const char *path, int *handle, int attribute)
{
    RegBlock regs;
    int status = create_call(0x5B00, path, attribute, &regs);
    // DOS 2 knows no such function and sets no carry: AX stays 5B00h,
    // which no handle is.
    if (status == 0 && (regs.ax == 0 || regs.ax > 0xFF)) status = 1;
    *handle = status == 0 ? regs.ax : -1;
    return status;
}

int os_lock(int handle, uint32_t offset, uint32_t length, int unlock)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = (uint16_t)(unlock ? 0x5C01 : 0x5C00);
    regs.bx = (uint16_t)handle;
    // Each 32-bit value is split high word first: offset 12345h becomes CX 1, DX 2345h.
    regs.cx = (uint16_t)(offset >> 16);
    regs.dx = (uint16_t)offset;
    regs.si = (uint16_t)(length >> 16);
    regs.di = (uint16_t)length;
    return os_call(&regs);
}

int os_write(int handle, const void *bytes, uint16_t count)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x4000;
    regs.bx = (uint16_t)handle;
    // A count of 0 writes no bytes; DOS then sets the file's length to the current position.
    regs.cx = count;
    point_dx(&regs, bytes);
    return os_call(&regs);
}

int os_close(int handle)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x3E00;
    regs.bx = (uint16_t)handle;
    return os_call(&regs);
}

int os_set_file_time(int handle, DosDate date, DosTime time)
{
    RegBlock regs;
    os_regs_init(&regs);
    // AL 1 sets the stamp, AL 0 would read it. The file must still be open.
    regs.ax = 0x5701;
    regs.bx = (uint16_t)handle;
    regs.cx = time;
    regs.dx = date;
    return os_call(&regs);
}
