// The 64-bit division the compiler calls on a 32-bit processor. A divisor
// that fits 32 bits takes two of the processor's own 64-by-32 divisions;
// a wider one is long division, one bit at a time.
#include <stdint.h>

namespace {

uint64_t divide(uint64_t n, uint64_t d, uint64_t *remainder)
{
    if ((d >> 32) == 0) {
        uint32_t d32 = (uint32_t)d;
        uint32_t high = (uint32_t)(n >> 32);
        uint32_t q_high = high / d32;
        uint32_t r = high % d32;
        uint32_t q_low, r_low;
        // r < d32, so the quotient of r:low by d32 fits 32 bits.
        __asm__("divl %4" : "=a"(q_low), "=d"(r_low) : "a"((uint32_t)n), "d"(r), "rm"(d32));
        *remainder = r_low;
        return (uint64_t)q_high << 32 | q_low;
    }
    uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; bit--) {
        r = r << 1 | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= UINT64_C(1) << bit;
        }
    }
    *remainder = r;
    return q;
}

uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d)
{
    uint64_t r;
    return divide(n, d, &r);
}

uint64_t __umoddi3(uint64_t n, uint64_t d)
{
    uint64_t r;
    divide(n, d, &r);
    return r;
}

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t *r)
{
    uint64_t rest;
    uint64_t q = divide(n, d, &rest);
    if (r != nullptr) *r = rest;
    return q;
}

// Quotients round toward zero; a remainder has the dividend's sign.
int64_t __divdi3(int64_t n, int64_t d)
{
    uint64_t r;
    uint64_t q = divide(magnitude(n), magnitude(d), &r);
    return (n < 0) != (d < 0) ? (int64_t)(0 - q) : (int64_t)q;
}

int64_t __moddi3(int64_t n, int64_t d)
{
    uint64_t r;
    divide(magnitude(n), magnitude(d), &r);
    return n < 0 ? (int64_t)(0 - r) : (int64_t)r;
}

int64_t __divmoddi4(int64_t n, int64_t d, int64_t *rem)
{
    uint64_t r;
    uint64_t q = divide(magnitude(n), magnitude(d), &r);
    if (rem != nullptr) *rem = n < 0 ? (int64_t)(0 - r) : (int64_t)r;
    return (n < 0) != (d < 0) ? (int64_t)(0 - q) : (int64_t)q;
}

}  // extern "C"
