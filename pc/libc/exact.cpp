// The exact decimal expansion of a double. Every binary fraction has a
// finite decimal one: m * 2^-k is m * 5^k / 10^k, so the digits come from
// one big integer, and rounding them afterwards is plain decimal rounding,
// the same for every conversion and free of the host's floating point.
#include "format.h"

#include <stdint.h>

namespace {

enum {
    LIMB_BASE = 1000000000,  // nine decimal digits a limb
    MAX_LIMBS = 92,          // 5^1074 * 2^53 has 767 digits
    FIVE_13 = 1220703125,    // the largest power of five below 2^31
};

struct Big {
    uint32_t limb[MAX_LIMBS];  // least significant first
    int used;
};

void multiply(Big *n, uint32_t factor)
{
    uint64_t carry = 0;
    for (int i = 0; i < n->used; i++) {
        uint64_t t = (uint64_t)n->limb[i] * factor + carry;
        n->limb[i] = (uint32_t)(t % LIMB_BASE);
        carry = t / LIMB_BASE;
    }
    while (carry != 0 && n->used < MAX_LIMBS) {
        n->limb[n->used++] = (uint32_t)(carry % LIMB_BASE);
        carry /= LIMB_BASE;
    }
}

void power_multiply(Big *n, uint32_t base, uint32_t base_chunk, int chunk, int count)
{
    for (; count >= chunk; count -= chunk) multiply(n, base_chunk);
    uint32_t rest = 1;
    for (; count > 0; count--) rest *= base;
    if (rest != 1) multiply(n, rest);
}

int decimal_text(const Big *n, char *out)
{
    int len = 0;
    uint32_t top = n->limb[n->used - 1];
    char tmp[10];
    int t = 0;
    do {
        tmp[t++] = (char)('0' + top % 10);
        top /= 10;
    } while (top != 0);
    while (t > 0) out[len++] = tmp[--t];
    for (int i = n->used - 2; i >= 0; i--) {
        uint32_t v = n->limb[i];
        for (int k = 8; k >= 0; k--) {
            out[len + k] = (char)('0' + v % 10);
            v /= 10;
        }
        len += 9;
    }
    return len;
}

}  // namespace

int pc_exact_digits(double value, char *digits, int *point)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    int exponent_bits = (int)((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((UINT64_C(1) << 52) - 1);
    if (exponent_bits == 0 && mantissa == 0) {
        *point = 0;
        return 0;
    }
    int exponent;
    if (exponent_bits == 0) {
        exponent = -1074;
    } else {
        mantissa |= UINT64_C(1) << 52;
        exponent = exponent_bits - 1075;
    }
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        exponent++;
    }
    Big n;
    n.limb[0] = (uint32_t)(mantissa % LIMB_BASE);
    n.limb[1] = (uint32_t)(mantissa / LIMB_BASE % LIMB_BASE);
    n.used = n.limb[1] != 0 ? 2 : 1;
    int fraction_digits = 0;
    if (exponent > 0) {
        power_multiply(&n, 2, 1u << 28, 28, exponent);
    } else if (exponent < 0) {
        power_multiply(&n, 5, FIVE_13, 13, -exponent);
        fraction_digits = -exponent;
    }
    int len = decimal_text(&n, digits);
    *point = len - fraction_digits;
    while (len > 0 && digits[len - 1] == '0') len--;
    return len;
}
