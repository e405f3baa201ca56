// The timer's channel 2 (ports 42h and 43h) and the system control port
// 61h, whose bits 0 and 1 gate channel 2 and connect it to the speaker.
#include "cpu/devices.h"
#include "speaker.h"

namespace {

constexpr double kClockHz = 1193180.0;

struct Channel2 {
    uint8_t access = 3;     // 1 low byte, 2 high byte, 3 low then high
    bool low_next = true;   // the flip-flop of a two-byte load or read
    uint8_t low = 0;
    uint32_t divisor = 65536;
    uint8_t control61 = 0;  // what was last written to port 61h
    bool refresh = false;   // bit 4 of port 61h toggles as refresh runs
    bool sounding = false;
    uint32_t sounding_divisor = 0;
};

Channel2 &ch()
{
    static Channel2 c;
    return c;
}

void speaker_changed()
{
    Channel2 &c = ch();
    bool on = (c.control61 & 0x03) == 0x03;
    if (on == c.sounding && (!on || c.divisor == c.sounding_divisor)) return;
    c.sounding = on;
    c.sounding_divisor = c.divisor;
    speaker::set(on, kClockHz / c.divisor);
}

void load(uint32_t count)
{
    // A count of 0 is the largest, 65536, as the 8253 counts.
    ch().divisor = count == 0 ? 65536 : count;
    speaker_changed();
}

void write_control(uint8_t value)
{
    if ((value >> 6) != 2) return;  // only channel 2 is connected
    uint8_t access = (value >> 4) & 0x03;
    if (access == 0) return;  // a latch command: reads answer the load anyway
    ch().access = access;
    ch().low_next = true;
}

void write_data(uint8_t value)
{
    Channel2 &c = ch();
    switch (c.access) {
    case 1:
        load(value);
        break;
    case 2:
        load(static_cast<uint32_t>(value) << 8);
        break;
    default:
        if (c.low_next) {
            c.low = value;
            c.low_next = false;
        } else {
            c.low_next = true;
            load(static_cast<uint32_t>(value) << 8 | c.low);
        }
        break;
    }
}

uint8_t read_data()
{
    Channel2 &c = ch();
    uint16_t count = static_cast<uint16_t>(c.divisor);
    if (c.access == 2) return static_cast<uint8_t>(count >> 8);
    if (c.access == 1) return static_cast<uint8_t>(count);
    bool low = c.low_next;
    c.low_next = !c.low_next;
    return static_cast<uint8_t>(low ? count : count >> 8);
}

}  // namespace

uint8_t timer_port_in(uint16_t port)
{
    switch (port) {
    case 0x42:
        return read_data();
    case 0x61:
        ch().refresh = !ch().refresh;
        return static_cast<uint8_t>((ch().control61 & 0x0F) | (ch().refresh ? 0x10 : 0));
    default:
        return 0xFF;  // the control port cannot be read
    }
}

void timer_port_out(uint16_t port, uint8_t value)
{
    switch (port) {
    case 0x42:
        write_data(value);
        break;
    case 0x43:
        write_control(value);
        break;
    case 0x61:
        ch().control61 = value;
        speaker_changed();
        break;
    default:
        break;
    }
}
