// INT 21h: the DOS function dispatcher. Each function reads its arguments
// from the registers and answers as DOS does: carry clear on success, carry
// set with the error code in AX on failure.
#include "../cpu/devices.h"
#include "../start/machine.h"
#include "clock.h"
#include "../text/conout.h"
#include "services.h"

#include <cstring>

namespace {

void get_date(CpuRegs &r)
{
    dos_clock::LocalTime t = dos_clock::now();
    r.cx = static_cast<uint16_t>(t.year);
    r.dx = static_cast<uint16_t>(t.month << 8 | t.day);
    r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | t.weekday);
}

void get_time(CpuRegs &r)
{
    dos_clock::LocalTime t = dos_clock::now();
    r.cx = static_cast<uint16_t>(t.hour << 8 | t.minute);
    r.dx = static_cast<uint16_t>(t.second << 8 | t.hundredths);
}

}  // namespace

void dos_int21(CpuRegs &r)
{
    machine::check_break();
    uint8_t function = static_cast<uint8_t>(r.ax >> 8);
    dos::Status status = dos::OK;
    switch (function) {
    case 0x02:
        dos_console::put(static_cast<uint8_t>(r.dx));
        r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (r.dx & 0xFF));
        break;
    case 0x19:
        r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | dos::current_drive());
        break;
    case 0x1A:
        dos::set_dta(r.ds, r.dx);
        break;
    case 0x2A:
        get_date(r);
        break;
    case 0x2C:
        get_time(r);
        break;
    case 0x2F:
        dos::get_dta(&r.es, &r.bx);
        break;
    case 0x36:
        dos::disk_free(r);
        break;
    case 0x3B:
        status = dos::chdir(r);
        break;
    case 0x3C:
        status = dos::create(r);
        break;
    case 0x3D:
        status = dos::open(r);
        break;
    case 0x3E:
        status = dos::close(r);
        break;
    case 0x40:
        status = dos::write(r);
        break;
    case 0x43:
        status = dos::attributes(r);
        break;
    case 0x47:
        status = dos::get_cwd(r);
        break;
    case 0x4C:
        dos_console::flush();
        machine::terminate(r.ax & 0xFF);
    case 0x4E:
        status = dos::find_first(r);
        break;
    case 0x4F:
        status = dos::find_next(r);
        break;
    case 0x57:
        status = dos::file_time(r);
        break;
    case 0x5B:
        status = dos::create_new(r);
        break;
    case 0x5C:
        status = dos::lock(r);
        break;
    case 0x73:
        // Of DOS 7's FAT32 functions only the free-space call is served; the
        // others answer as an older DOS answers an unknown function.
        if ((r.ax & 0xFF) == 0x03) {
            status = dos::ext_disk_free(r);
        } else {
            status = dos::INVALID_FUNCTION;
        }
        break;
    default:
        status = dos::INVALID_FUNCTION;
        break;
    }
    if (status == dos::OK) {
        r.flags &= static_cast<uint16_t>(~CPU_CARRY);
    } else {
        r.ax = status;
        r.flags |= CPU_CARRY;
    }
}
