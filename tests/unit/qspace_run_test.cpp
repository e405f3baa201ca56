// The space tool's run against a DOS of the test's own, which answers the
// free-space calls with figures no disk at hand has: a volume of 100 TiB,
// 80 % full. The tool is linked with the support library and with these
// gates in place of the machine.
#include <gtest/gtest.h>

#include <gates.h>

#include <cstring>
#include <string>

int qspace_main(int argc, char **argv);

namespace {

enum class Ext { DOS7, CARRY, AL_ZERO };  // how the DOS answers 7303h

struct FakeDos {
    Ext ext = Ext::DOS7;
    std::string printed;
    int ext_calls = 0;
};

FakeDos dos;

constexpr uint64_t kTiB = 1ull << 40;
constexpr uint64_t kTotal = 100 * kTiB;
constexpr uint64_t kAvail = 20 * kTiB;

void put32(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// 7303h as DOS 7 answers it: 512-byte sectors, 64 to a cluster, so the
// cluster counts of 100 TiB fit 32 bits.
void ext_free(CpuRegs &r)
{
    dos.ext_calls++;
    if (dos.ext == Ext::CARRY) {
        r.ax = 0x7300;
        r.flags |= CPU_CARRY;
        return;
    }
    if (dos.ext == Ext::AL_ZERO) {
        r.ax = 0x7300 & 0xFF00;
        return;
    }
    const char *root = static_cast<const char *>(cpu_linear(r.ds, r.dx));
    auto *rec = static_cast<uint8_t *>(cpu_linear(r.es, r.di));
    if (root == nullptr || std::strcmp(root, "C:\\") != 0 || rec == nullptr || r.cx < 44) {
        r.ax = 15;
        r.flags |= CPU_CARRY;
        return;
    }
    std::memset(rec, 0, 44);
    rec[0] = 44;
    const uint64_t cluster = 64 * 512;
    put32(rec + 4, 64);
    put32(rec + 8, 512);
    put32(rec + 12, kAvail / cluster);
    put32(rec + 16, kTotal / cluster);
}

// 36h can only cap: 32768 sectors of 32768 bytes a cluster, 65535 clusters.
void old_free(CpuRegs &r)
{
    const uint64_t cluster = 32768ull * 32768;
    r.ax = 32768;
    r.cx = 32768;
    r.dx = 0xFFFF;
    r.bx = static_cast<uint16_t>(kAvail / cluster);
}

}  // namespace

void cpu_int(int vector, CpuRegs *r)
{
    if (vector != 0x21) return;  // no BIOS: the runs below use neither screen nor keys
    switch (r->ax >> 8) {
    case 0x02:
        dos.printed += static_cast<char>(r->dx & 0xFF);
        break;
    case 0x40:  // write to a handle: the standard output's, as 02h prints
        if (r->bx == 1 && cpu_linear(r->ds, r->dx) != nullptr) {
            dos.printed.append(static_cast<const char *>(cpu_linear(r->ds, r->dx)), r->cx);
            r->ax = r->cx;
        } else {
            r->ax = 6;
            r->flags |= CPU_CARRY;
        }
        break;
    case 0x19:
        r->ax = static_cast<uint16_t>((r->ax & 0xFF00) | 2);
        break;
    case 0x36:
        old_free(*r);
        break;
    case 0x73:
        ext_free(*r);
        break;
    default:
        r->ax = 1;
        r->flags |= CPU_CARRY;
        break;
    }
}

uint8_t cpu_in(uint16_t)
{
    return 0xFF;
}

void cpu_out(uint16_t, uint8_t) {}

namespace {

int run(const char *switches)
{
    static char placeholder[] = "";
    char words[80];
    std::strcpy(words, switches);
    char *argv[] = {placeholder, words, nullptr};
    dos.printed.clear();
    dos.ext_calls = 0;
    return qspace_main(2, argv);
}

TEST(QspaceRun, FiguresPast64TiBWarn)
{
    struct Case {
        Ext ext;
        int low;           // the exit code of /W30
        const char *total;  // the total line's figure
    } cases[] = {
        // 100 TiB, 20 TiB free: 20 % is below 30 %.
        {Ext::DOS7, 1, "109951162777600"},
        // An older DOS: 36h's capped 64 TiB with 20 TiB free shows 31 %
        // free, and the tool can say no more than that.
        {Ext::CARRY, 0, "70367670435840"},
        {Ext::AL_ZERO, 0, "70367670435840"},
    };
    for (const Case &c : cases) {
        dos.ext = c.ext;
        EXPECT_EQ(run("/W30/C/N/S/P"), c.low) << static_cast<int>(c.ext);
        EXPECT_EQ(dos.ext_calls, 1);
        EXPECT_NE(dos.printed.find(std::string("Total space on drive is ") + c.total),
                  std::string::npos)
            << dos.printed;
        EXPECT_EQ(dos.printed.find("is low on space") != std::string::npos, c.low == 1)
            << dos.printed;
    }
}

TEST(QspaceRun, ThousandsOfBytesPast64TiB)
{
    dos.ext = Ext::DOS7;
    // 20 TiB free is 21990232555 K: just below warns, at it does not.
    EXPECT_EQ(run("/B21990232556/C/N/S/P"), 1);
    EXPECT_EQ(run("/B21990232555/C/N/S/P"), 0);
}

}  // namespace
