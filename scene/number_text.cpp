#include "scene/number_text.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace {

using qmScanBytes::IsDigit;
using qmScanBytes::IsHexDigit;
using qmScanBytes::IsKeyByte;
using qmScanBytes::IsSpace;

// Rounds a double to single precision; values beyond the float range
// become infinities explicitly rather than by an out-of-range conversion.
float ToFloat(double d) {
    const double limit = 0x1.ffffffp+127;  // FLT_MAX plus half a unit: rounds to infinity
    if (d >= limit) return HUGE_VALF;
    if (d <= -limit) return -HUGE_VALF;
    return static_cast<float>(d);
}

bool StartsWithNoCase(const char* p, const char* last, const char* lower) {
    for (; *lower; ++p, ++lower)
        if (p == last || (*p | 0x20) != *lower) return false;
    return true;
}

// The digits of a mantissa, with at most one point; its end.
const char* MantissaEnd(const char* p, const char* last, bool hex) {
    while (p < last && (hex ? IsHexDigit(*p) : IsDigit(*p))) ++p;
    if (p < last && *p == '.')
        for (++p; p < last && (hex ? IsHexDigit(*p) : IsDigit(*p)); ++p) {
        }
    return p;
}

// The exponent after a mantissa ("e-12", "P+3"), held at +-2^50, which is
// far out of range for any mantissa a text can hold; 0 when the text has
// none, as when the letter is not followed by digits.
long long ExponentOf(const char* p, const char* last, char letter) {
    if (p == last || (*p | 0x20) != letter) return 0;
    ++p;
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == last || !IsDigit(*p)) return 0;
    long long e = 0;
    for (; p < last && IsDigit(*p); ++p)
        if (e < (1ll << 50)) e = e * 10 + (*p - '0');
    return negative ? -e : e;
}

// For a nonzero numeral the double cannot hold: whether it lies above the
// range (else below). Its leading digit places it within one digit's
// weight, and out-of-range values lie far from 1 on either side.
bool AboveRange(const char* p, const char* mantissaEnd, long long exponent, bool hex) {
    const long long weight = hex ? 4 : 1;  // exponent units per digit
    long long whole = 0, zeros = 0;
    bool seen = false;
    for (; p < mantissaEnd && *p != '.'; ++p) {
        if (seen || *p != '0') {
            seen = true;
            ++whole;
        }
    }
    if (!seen && p < mantissaEnd)
        for (++p; p < mantissaEnd && *p == '0'; ++p) ++zeros;
    return (whole > 0 ? exponent + whole * weight : exponent - zeros * weight) > 0;
}

// A nonzero decimal numeral the double cannot hold: infinity or zero.
[[gnu::cold, gnu::noinline]] double DecimalOutOfRange(const char* p, const char* last, bool negative) {
    const char* m = MantissaEnd(p, last, false);
    const double d = AboveRange(p, m, ExponentOf(m, last, 'e'), false) ? HUGE_VAL : 0.0;
    return negative ? -d : d;
}

// p follows the "0x".
[[gnu::cold, gnu::noinline]] float HexToFloat(const char* p, const char* last, bool negative) {
    const char* m = MantissaEnd(p, last, true);
    if (m == p || (m == p + 1 && *p == '.')) return negative ? -0.0f : 0.0f;  // no digit: the numeral is the 0
    // The exponent is written out again for the library: strtod reads
    // "p+-3" as no exponent, and one held within +-(digits' weight + 1100)
    // keeps every value that is out of range out of range, on its side,
    // while staying far inside int.
    long long exponent = ExponentOf(m, last, 'p');
    const long long bound = 4 * static_cast<long long>(m - p) + 1100;
    if (exponent > bound) exponent = bound;
    if (exponent < -bound) exponent = -bound;
    std::string numeral(p, m);
    numeral += 'p';
    numeral += std::to_string(exponent);
    double d = 0.0;
    std::from_chars_result r =
        std::from_chars(numeral.data(), numeral.data() + numeral.size(), d, std::chars_format::hex);
    if (r.ec == std::errc::result_out_of_range) d = AboveRange(p, m, exponent, true) ? HUGE_VAL : 0.0;
    return ToFloat(negative ? -d : d);
}

// p follows the "nan". A following "(n-char-sequence)" that is wholly one
// unsigned integer in C's notation (0x hex, 0 octal, else decimal;
// saturating) puts its low 51 bits into the quiet NaN's payload, and the
// sign goes onto the NaN, as glibc's strtod does.
[[gnu::cold, gnu::noinline]] float NanToFloat(const char* p, const char* last, bool negative) {
    unsigned long long bits = 0x7FF8000000000000ull;
    if (p < last && *p == '(') {
        const char* q = p + 1;
        const char* close = q;
        while (close < last && IsKeyByte(*close)) ++close;
        if (close < last && *close == ')') {
            int base = 10;
            if (close - q >= 3 && q[0] == '0' && (q[1] | 0x20) == 'x' && IsHexDigit(q[2])) {
                base = 16;
                q += 2;
            } else if (q < close && *q == '0') {
                base = 8;
            }
            unsigned long long payload = 0;
            std::from_chars_result r = std::from_chars(q, close, payload, base);
            if (r.ptr == close) {
                if (r.ec == std::errc::result_out_of_range) payload = ULLONG_MAX;
                bits |= payload & ((1ull << 51) - 1);
            }
        }
    }
    if (negative) bits |= 1ull << 63;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return ToFloat(d);
}

// No digits: inf, nan, or no numeral at all.
[[gnu::cold, gnu::noinline]] float WordToFloat(const char* p, const char* last, bool negative) {
    if (StartsWithNoCase(p, last, "inf")) return negative ? -HUGE_VALF : HUGE_VALF;
    if (StartsWithNoCase(p, last, "nan")) return NanToFloat(p + 3, last, negative);
    return 0.0f;  // no numeral: no sign either
}

}  // namespace

// The tokenizer sends here only what the plain reader leaves; any text
// may come, so the decimal case is the library's, which rounds correctly
// and gives the plain reader's value where both read.
float TextToFloat(const char* p, const char* last) {
    while (p < last && IsSpace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = p < last && *p == '-';
    const char* q = p + (p < last && (*p == '+' || negative));
    const bool digits = q < last && (IsDigit(*q) || (*q == '.' && q + 1 < last && IsDigit(q[1])));
    if (!digits) return WordToFloat(q, last, negative);
    if (*q == '0' && q + 1 < last && (q[1] | 0x20) == 'x') return HexToFloat(q + 2, last, negative);
    double d = 0.0;
    // from_chars reads a minus sign itself, but no plus.
    if (std::from_chars(negative ? p : q, last, d, std::chars_format::general).ec == std::errc::result_out_of_range)
        d = DecimalOutOfRange(q, last, negative);
    return ToFloat(d);
}

int TextToInt(const char* s) {
    while (IsSpace(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    long long v = 0;
    const long long cap = static_cast<long long>(INT_MAX) + 1;
    for (; IsDigit(static_cast<unsigned char>(*s)); ++s) {
        v = v * 10 + (*s - '0');
        if (v > cap) v = cap;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

const unsigned char* qmNumberText::PlainFloatLong(const unsigned char* p, float& out) {
    const bool negative = *p == '-';
    p += !IsDigit(*p);
    uint64_t w = 0;
    int digits = 0, exponent = 0;
    for (; IsDigit(*p); ++p, ++digits) w = w * 10 + static_cast<unsigned>(*p - '0');
    if (*p == '.')
        for (++p; IsDigit(*p); ++p, ++digits, --exponent) w = w * 10 + static_cast<unsigned>(*p - '0');
    if (digits == 0 || digits > 15) return nullptr;
    if ((*p | 0x20) == 'e') {
        // strtod leaves an "e" without digits; the general reading does too.
        const unsigned char* q = p + 1;
        const bool minus = *q == '-';
        q += *q == '-' || *q == '+';
        if (!IsDigit(*q)) return nullptr;
        int x = 0;
        while (IsDigit(*q) && x < 1000) x = x * 10 + (*q++ - '0');
        exponent += minus ? -x : x;
        p = q;
    }
    if (qmScanBytes::Has(*p, qmScanBytes::kNumber)) return nullptr;
    double d = 0.0;
    if (w != 0) {
        if (exponent < -22 || exponent > 22) return nullptr;
        const double m = static_cast<double>(w);
        d = exponent < 0 ? m / kExactPowers[-exponent] : m * kExactPowers[exponent];
    }
    out = static_cast<float>(negative ? -d : d);
    return p;
}
