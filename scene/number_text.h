// The values of numerals, as ReadFloat and ReadInt give them: C's strtod
// in the C locale rounded to double and then to float (that double
// rounding is what scenes have always been read with), and strtol's
// decimal reading saturated at the int range.
//
// One path for every number token: the plain form (below) is read in one
// pass wherever the tokens stand, in the block buffer or in a token's
// text; everything else goes to the general conversions, which take any
// text.
#pragma once

#include <cstdint>
#include <cstring>

#include "scene/scan_bytes.h"

// Any text, as strtod reads its longest prefix that is a numeral (blanks,
// a sign, decimal, hex, inf, nan with its payload), rounded to float.
float TextToFloat(const char* first, const char* last);
// A decimal int as strtol reads it, saturating at the int range.
int TextToInt(const char* text);

namespace qmNumberText {

// The bytes the plain readers may look at past a numeral's end.
const int kPad = 8;

const uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
const double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The decimal digits at p, up to eight of them: how many, and their value.
// Eight bytes are looked at in one word.
inline int LeadingDigits(const unsigned char* p, uint32_t& value) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    // A byte is a digit when taking '0' from it and adding 0x46 to it (which
    // reaches 0x80 from ':' on) both leave its top bit clear; borrows and
    // carries only start at bytes that are not digits, so the first of
    // those is found right.
    const uint64_t values = x - 0x3030303030303030ull;
    const uint64_t other = (values | (x + 0x4646464646464646ull)) & 0x8080808080808080ull;
    const int n = other ? __builtin_ctzll(other) >> 3 : 8;
    if (n == 0) return 0;
    // The digits' values moved to the top, below them zeros: eight digits
    // by three multiplications.
    uint64_t v = values << (8 * (8 - n));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    value = static_cast<uint32_t>(v);
    return n;
}

// The plain float numeral at p: a sign or not, digits with at most one
// point among them (at least one digit, at most 15, so they make an
// integer below 2^53), an exponent or not ("e", a sign or not, digits),
// and then a byte no number token holds. Its value w * 10^e (e within
// +-22) is Clinger's one correctly rounded operation on exact doubles,
// strtod's double; it lies within the float range, so the cast is the
// general rounding. Returns the numeral's end, or null for any other text
// (which the general conversion then reads). Reads up to kPad bytes past
// the end.
const unsigned char* PlainFloatLong(const unsigned char* p, float& out);

// The same; coordinates, with at most seven digits before and after the
// point and no exponent, are read here inline.
inline const unsigned char* PlainFloat(const unsigned char* p, float& out) {
    using namespace qmScanBytes;
    const unsigned char* const first = p;
    if (!IsNumberStart(*p)) return nullptr;
    const bool negative = *p == '-';
    p += !IsDigit(*p);
    // The whole part of a coordinate is mostly a digit or two.
    uint32_t whole = 0;
    int wholeDigits = 0;
    while (IsDigit(p[wholeDigits]) && wholeDigits < 8) whole = whole * 10 + (p[wholeDigits++] - '0');
    p += wholeDigits;
    uint32_t fraction = 0;
    int fractionDigits = 0;
    if (*p == '.' && wholeDigits < 8) {
        fractionDigits = LeadingDigits(p + 1, fraction);
        p += 1 + fractionDigits;
    }
    if (wholeDigits < 8 && fractionDigits < 8 && wholeDigits + fractionDigits > 0 && !Has(*p, kNumber)) {
        const double w = static_cast<double>(uint64_t{whole} * kPowersOfTen[fractionDigits] + fraction);
        const double d = fractionDigits ? w / kExactPowers[fractionDigits] : w;
        out = static_cast<float>(negative ? -d : d);
        return p;
    }
    return PlainFloatLong(first, out);
}

// The plain int numeral at p: a sign or not, one to eight digits, and
// then a byte no number token holds; its value, which needs no
// saturation. Returns its end, or null for any other text. Reads up to
// kPad bytes past the end.
inline const unsigned char* PlainInt(const unsigned char* p, int& out) {
    using namespace qmScanBytes;
    const bool negative = *p == '-';
    p += *p == '-' || *p == '+';
    uint32_t value = 0;
    const int n = LeadingDigits(p, value);
    p += n;
    if (n == 0 || Has(*p, kNumber)) return nullptr;
    out = negative ? -static_cast<int>(value) : static_cast<int>(value);
    return p;
}

}  // namespace qmNumberText
