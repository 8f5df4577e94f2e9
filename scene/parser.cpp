#include "scene/parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "core/console.h"

namespace {

const char* const kKindNames[] = {
    "key", "string", "float", "int", "{ (begin aggregate)", "} (end aggregate)", "< (begin list)", "> (end list)",
    "eof", "unknown",
};

const size_t kBufferSize = 1 << 16;
// Bytes after the buffer: the one after the data is a zero, which no run
// of white space, number or key takes, so those loops need no end test;
// and short tokens are copied in one fixed move that may read past them.
const size_t kBufferPad = 16;

// Bytes are classified by their ASCII meaning only, whatever the locale.
inline bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(int c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsNumberByte(int c) { return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }
inline bool IsKeyByte(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// The same classes as one table lookup per byte; kFloatMark flags the
// bytes that make a number a float.
enum : unsigned char { kSpace = 1, kNumber = 2, kKey = 4, kFloatMark = 8 };
struct ByteClasses {
    unsigned char of[256];
    ByteClasses() {
        for (int c = 0; c < 256; ++c) {
            of[c] = static_cast<unsigned char>((IsSpace(c) ? kSpace : 0) | (IsNumberByte(c) ? kNumber : 0) |
                                               (IsKeyByte(c) ? kKey : 0) |
                                               (c == '.' || c == 'e' || c == 'E' ? kFloatMark : 0));
        }
    }
};
const ByteClasses kClasses;

// Rounds a double to single precision; values beyond the float range
// become infinities explicitly rather than by an out-of-range conversion.
float ToFloat(double d) {
    const double limit = 0x1.ffffffp+127;  // FLT_MAX plus half a unit: rounds to infinity
    if (d >= limit) return HUGE_VALF;
    if (d <= -limit) return -HUGE_VALF;
    return static_cast<float>(d);
}

// Numerals are read as C's strtod reads them in the C locale, rounded
// to double and then to float; that double rounding is what scenes have
// always been read with, so it stays.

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

// The common numeral, at most 15 or 16 digits with a small exponent, by
// Clinger's fast path: its digits as an integer w below 2^53 and its
// decimal exponent e within +-22 make w * 10^e (or w / 10^-e) one
// correctly rounded operation on exact doubles, which is the correctly
// rounded value the library gives. p is at the first digit or point, after
// the sign; false sends the numeral to the library.
inline bool FastDecimal(const char* p, const char* last, double& d) {
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const uint64_t kRoom = (uint64_t{1} << 53) / 10;  // w * 10 + 9 stays below 2^53
    uint64_t w = 0;
    int e = 0;
    for (; p < last && IsDigit(*p); ++p) {
        if (w >= kRoom) return false;
        w = w * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p < last && *p == '.') {
        for (++p; p < last && IsDigit(*p); ++p) {
            if (w >= kRoom) return false;
            w = w * 10 + static_cast<unsigned>(*p - '0');
            --e;
        }
    }
    if (p < last && (*p | 0x20) == 'e') {
        // An exponent only when digits follow, as the library reads it.
        const char* q = p + 1;
        const bool negative = q < last && *q == '-';
        if (q < last && (*q == '+' || *q == '-')) ++q;
        if (q < last && IsDigit(*q)) {
            int x = 0;
            for (; q < last && IsDigit(*q); ++q) {
                if (x > 1000) return false;
                x = x * 10 + (*q - '0');
            }
            e += negative ? -x : x;
        }
    }
    if (w == 0) {
        d = 0.0;
        return true;
    }
    if (e < -22 || e > 22) return false;
    d = e < 0 ? static_cast<double>(w) / kPowers[-e] : static_cast<double>(w) * kPowers[e];
    return true;
}

inline float TextToFloat(const char* p, const char* last) {
    while (p < last && (kClasses.of[static_cast<unsigned char>(*p)] & kSpace)) ++p;
    const bool negative = p < last && *p == '-';
    const char* q = p + (p < last && (*p == '+' || negative));
    const bool digits = q < last && (IsDigit(*q) || (*q == '.' && q + 1 < last && IsDigit(q[1])));
    if (!digits) return WordToFloat(q, last, negative);
    if (*q == '0' && q + 1 < last && (q[1] | 0x20) == 'x') return HexToFloat(q + 2, last, negative);
    double d = 0.0;
    if (FastDecimal(q, last, d)) return ToFloat(negative ? -d : d);
    // from_chars reads a minus sign itself, but no plus.
    if (std::from_chars(negative ? p : q, last, d, std::chars_format::general).ec == std::errc::result_out_of_range)
        d = DecimalOutOfRange(q, last, negative);
    return ToFloat(d);
}

const uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The decimal digits at p, up to eight of them: how many, and their value.
// Eight bytes are looked at in one word; the block's padding makes them
// readable wherever p may stand, up to its end.
inline int LeadingDigits(const unsigned char* p, uint32_t& value) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    const uint64_t high = 0xF0F0F0F0F0F0F0F0ull, zeros = 0x3030303030303030ull;
    // A byte is a digit when its high half is 3 and adding 6 keeps it so;
    // carries only start at bytes that are not digits, so the first of
    // those is found right.
    const uint64_t other = ((x & high) ^ zeros) | (((x + 0x0606060606060606ull) & high) ^ zeros);
    const int n = other ? __builtin_ctzll(other) >> 3 : 8;
    if (n == 0) return 0;
    // The digits moved to the top, below them zeros: eight digits by three
    // multiplications.
    uint64_t v = (x - zeros) << (8 * (8 - n));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    value = static_cast<uint32_t>(v);
    return n;
}

// White space from p on, its line feeds counted; between the tokens of
// plain text mostly a single space, taken first.
inline const unsigned char* SkipSpace(const unsigned char* p, int& lines) {
    p += *p == ' ';
    while (kClasses.of[*p] & kSpace) lines += *p++ == '\n';
    return p;
}

}  // namespace

const char* TokenKindName(qmTokenKind kind) {
    int k = static_cast<int>(kind);
    return (k >= 0 && k <= TokenUnknown) ? kKindNames[k] : "unknown";
}

qmParser::~qmParser() {
    if (file) Close();
}

bool qmParser::Open(const char* path, long long foreseenBytes) {
    return OpenFile(path, Role::Scene, nullptr, foreseenBytes);
}

bool qmParser::OpenIncluded(const char* path, qmParser& includer, bool foreseen) {
    return OpenFile(path, foreseen ? Role::Foreseen : Role::Included, &includer, 0);
}

bool qmParser::OpenSilent(const char* path) { return OpenFile(path, Role::Silent, nullptr, 0); }

bool qmParser::OpenFile(const char* path, Role role, qmParser* includedBy, long long foreseenBytes) {
    if (file) Close();
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // Opening a directory succeeds on some systems, but it has no bytes to
    // read: treat it as a file that cannot be opened.
    struct stat st;
    bool regular = false;
    if (fstat(fileno(f), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            std::fclose(f);
            return false;
        }
        regular = S_ISREG(st.st_mode);
    }
    long long size = -1;
    if (regular && std::fseek(f, 0, SEEK_END) == 0) {
        size = std::ftell(f);
        if (std::fseek(f, 0, SEEK_SET) != 0) size = -1;
    }
    size_t nameLength = std::strlen(path);
    char* name = static_cast<char*>(std::malloc(nameLength + 1));
    unsigned char* block = static_cast<unsigned char*>(std::calloc(kBufferSize + kBufferPad, 1));
    if (!name || !block) {
        std::free(name);
        std::free(block);
        std::fclose(f);
        return false;
    }
    std::memcpy(name, path, nameLength + 1);

    file = f;
    fileName = name;
    buffer = block;
    bufferPos = bufferLen = 0;
    atEnd = false;
    line = 1;
    bufferOffset = 0;
    StartMeter(size, role, includedBy, foreseenBytes);
    error = false;
    printed = 0;
    // A UTF-8 byte-order mark is no part of the scene; its bytes count as
    // read, like white space on the first line.
    if (Fill() && bufferLen >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) bufferPos = 3;
    Scan();
    return true;
}

// An unknown size (a pipe, say) shows no percentage. An included file
// joins its includer's meter: its bytes are shown where the include
// statement's name ends, the total grown by its size unless it was
// foreseen.
void qmParser::StartMeter(long long size, Role role, qmParser* includedBy, long long foreseenBytes) {
    includer = includedBy;
    silent = role == Role::Silent;
    counting = size > 0 && !silent;
    fileSize = counting ? size : 0;
    if (includer) {
        meter = includer->meter;
        includer->SyncMeter();
        base = firstBase = meter->metered;
        if (counting && role == Role::Included) meter->Grow(fileSize);
    } else {
        meter = &ownMeter;
        base = firstBase = 0;
        ownMeter = qmParserMeter();
        if (!silent) ownMeter.Grow(fileSize + foreseenBytes);
    }
    quietUntil = counting ? -1 : LLONG_MAX;
}

// A size beyond the meter's int count is shown in coarser units.
void qmParserMeter::Grow(long long size) {
    total += size;
    while ((total >> shift) > INT_MAX) ++shift;
    progress.Retotal(static_cast<int>(total >> shift), static_cast<int>(metered >> shift));
}

void qmParser::SyncMeter() {
    if (counting) MeterSteps(Offset(), false);
}

void qmParser::Close() {
    std::free(fileName);
    fileName = nullptr;
    std::free(buffer);
    buffer = nullptr;
    bufferPos = bufferLen = 0;
    if (file) std::fclose(file);
    file = nullptr;
    // Later scans yield the end of the file and move the meter no more.
    counting = false;
    quietUntil = LLONG_MAX;
    // The includer goes on after all of this file's bytes, whether or not
    // they were read.
    if (includer) {
        includer->base += base - firstBase + fileSize;
        includer->SyncMeter();
        includer = nullptr;
    }
}

bool qmParser::Fill() {
    if (atEnd || !file) return false;
    size_t n = std::fread(buffer, 1, kBufferSize, file);
    if (n == 0) {
        // End of file or a read error: either way the input ends here, for
        // good, so every later scan yields the end of the file.
        atEnd = true;
        return false;
    }
    bufferOffset += static_cast<long long>(bufferLen);
    bufferPos = 0;
    bufferLen = n;
    buffer[n] = 0;
    return true;
}

// The meter has always moved one step per byte, a step back for each byte
// looked at and left, and printed when a step reaches its next line. Runs
// of steps that print nothing are taken at once; only the printing steps
// are taken one by one, so the lines are those of the byte-by-byte walk.
void qmParser::MeterWalk(long long steps) {
    qmProgress& progress = meter->progress;
    while (steps > 0) {
        const long long quiet = progress.QuietSteps();
        if (quiet >= steps) {
            progress.Skip(static_cast<int>(steps));
            return;
        }
        progress.Skip(static_cast<int>(quiet));
        progress.Advance(1);
        steps -= quiet + 1;
    }
}

// offset is in this file; the meter counts the bytes of the whole scene,
// this file's from base on.
void qmParser::MeterSteps(long long offset, bool look) {
    if (!counting) return;
    if (offset > fileSize) offset = fileSize;
    qmParserMeter& m = *meter;
    // An included file that grew since it was foreseen is shown no
    // further than the total.
    const long long at = std::min(base + offset, m.total);
    if (at > m.metered) {
        MeterWalk((at >> m.shift) - (m.metered >> m.shift));
        m.metered = at;
    }
    // A byte beyond the measured size is not shown; in coarse units the
    // step back is left out, so those meters only go forward.
    if (look && m.shift == 0 && offset < fileSize && m.progress.QuietSteps() < 1) {
        m.progress.Advance(1);
        m.progress.Advance(-1);
    }
    const long long quiet = m.progress.QuietSteps();
    const long long quietAt =
        m.shift == 0 ? m.metered + quiet : (((m.metered >> m.shift) + quiet + 1) << m.shift) - 1;
    quietUntil = quietAt - base;
}

// The next token, read from the buffer block by block; the meter follows
// the offset reached.
void qmParser::Scan() {
    int stored = 0;
    bool tooLong = false;
    // Appends the bytes [p, q) to the token text, as far as it holds.
    auto store = [&](const unsigned char* p, const unsigned char* q) {
        size_t n = static_cast<size_t>(q - p);
        if (n <= kBufferPad && stored + static_cast<int>(kBufferPad) < TextSize) {
            std::memcpy(text + stored, p, kBufferPad);
            stored += static_cast<int>(n);
            return;
        }
        const size_t room = static_cast<size_t>(TextSize - 1 - stored);
        if (n > room) {
            n = room;
            tooLong = true;
        }
        std::memcpy(text + stored, p, n);
        stored += static_cast<int>(n);
    };

    // White space and comments. The zero after the data ends the runs of
    // white space, numbers and keys within a block.
    int c = EOF;
    for (;;) {
        if (bufferPos == bufferLen && !Fill()) break;
        const unsigned char* p = buffer + bufferPos;
        const unsigned char* const end = buffer + bufferLen;
        while (kClasses.of[*p] & kSpace) {
            line += *p == '\n';
            ++p;
        }
        bufferPos = static_cast<size_t>(p - buffer);
        if (p == end) continue;
        if (*p != '/' && *p != '#') {
            c = *p;
            break;
        }
        // A comment runs to the line end, which is then read as white
        // space, where it counts as a line.
        ++bufferPos;
        for (;;) {
            if (bufferPos == bufferLen && !Fill()) break;
            const unsigned char* const from = buffer + bufferPos;
            const unsigned char* const stop = buffer + bufferLen;
            const void* lf = std::memchr(from, '\n', static_cast<size_t>(stop - from));
            const unsigned char* q = lf ? static_cast<const unsigned char*>(lf) : stop;
            if (const void* cr = std::memchr(from, '\r', static_cast<size_t>(q - from)))
                q = static_cast<const unsigned char*>(cr);
            bufferPos = static_cast<size_t>(q - buffer);
            if (q < stop) {
                Meter(Offset(), true);
                break;
            }
        }
    }

    if (c == EOF) {
        kind = TokenEof;
        Meter(Offset(), false);
    } else if (IsDigit(c) || c == '-' || c == '+' || IsLetter(c) || c == '_') {
        // A number or key runs while its bytes do; the byte after it is
        // looked at and left for the next token.
        const bool number = IsDigit(c) || c == '-' || c == '+';
        unsigned char seen = 0;
        bool looked = false;
        for (;;) {
            if (bufferPos == bufferLen && !Fill()) break;
            const unsigned char* const p = buffer + bufferPos;
            const unsigned char* const end = buffer + bufferLen;
            const unsigned char* q = p;
            if (number)
                while (kClasses.of[*q] & kNumber) seen |= kClasses.of[*q++];
            else
                while (kClasses.of[*q] & kKey) ++q;
            store(p, q);
            bufferPos = static_cast<size_t>(q - buffer);
            if (q < end) {
                looked = true;
                break;
            }
        }
        Meter(Offset(), looked);
        kind = !number ? TokenKey : (seen & kFloatMark) ? TokenFloat : TokenInt;
    } else if (c == '"') {
        kind = TokenString;
        ++bufferPos;
        for (;;) {
            if (bufferPos == bufferLen && !Fill()) {
                Meter(Offset(), false);
                text[stored] = '\0';
                Error("unterminated string.");
                break;
            }
            const unsigned char* const p = buffer + bufferPos;
            const unsigned char* const end = buffer + bufferLen;
            const void* quote = std::memchr(p, '"', static_cast<size_t>(end - p));
            const unsigned char* const q = quote ? static_cast<const unsigned char*>(quote) : end;
            store(p, q);
            bufferPos = static_cast<size_t>(q - buffer);
            if (q < end) {
                ++bufferPos;
                break;
            }
        }
        Meter(Offset(), false);
    } else {
        ++bufferPos;
        Meter(Offset(), false);
        if (c == '<') {
            kind = TokenBeginList;
        } else if (c == '>') {
            kind = TokenEndList;
        } else if (c == '{') {
            kind = TokenBeginAggregate;
        } else if (c == '}') {
            kind = TokenEndAggregate;
        } else {
            text[stored++] = static_cast<char>(c);
            kind = TokenUnknown;
        }
    }
    text[stored] = '\0';
    length = stored;
    if (tooLong) Error("token too long.");
}

// The plain "a b c >" after a "<", in one pass over the block: the same
// bytes the scanner would take as the same tokens, so the same values and
// line count. The meter would walk the whole stretch without printing, so
// leaving its calls out changes nothing; where it would print, the token
// by token path takes over.
bool qmParser::TakeTriple(float* floats, int* ints) {
    if (kind != TokenBeginList) return false;
    return TakeTripleFrom(buffer + bufferPos, 0, floats, ints);
}

bool qmParser::TakeEntry(const char* key, float* floats, int* ints) {
    if (kind != TokenKey || !KeyIs(text, key)) return false;
    const unsigned char* p = buffer + bufferPos;
    int lines = 0;
    p = SkipSpace(p, lines);
    if (*p != '<') return false;
    return TakeTripleFrom(p + 1, lines, floats, ints);
}

bool qmParser::TakeTripleFrom(const unsigned char* p, int lines, float* floats, int* ints) {
    p = TripleEnd(p, lines, floats, ints);
    if (!p || bufferOffset + (p - buffer) > quietUntil) return false;
    line += lines;
    bufferPos = static_cast<size_t>(p - buffer);
    Scan();
    return true;
}

// A run of entries is taken entry by entry as above, and where the next
// one starts with the same key, that key is taken too without the scanner:
// the state after it (position, line, current token) is the one the
// scanner gives, the key's text being the same.
int qmParser::TakeEntries(const char* key, float* floats, int* ints, int room, int below) {
    const size_t keyLength = std::strlen(key);
    if (kind != TokenKey || static_cast<size_t>(length) != keyLength || std::memcmp(text, key, keyLength) != 0)
        return 0;
    const unsigned char* const end = buffer + bufferLen;
    const unsigned char* p = buffer + bufferPos;  // after the current key
    int lines = 0;                                // from line to the current key's line
    int taken = 0;
    while (taken < room) {
        float* const f = floats ? floats + 3 * taken : nullptr;
        int* const n = ints ? ints + 3 * taken : nullptr;
        int entryLines = 0;
        const unsigned char* q = p;
        q = SkipSpace(q, entryLines);
        if (*q != '<') break;
        q = TripleEnd(q + 1, entryLines, f, n);
        if (!q || bufferOffset + (q - buffer) > quietUntil) break;
        if (n && (n[0] < 0 || n[0] >= below || n[1] < 0 || n[1] >= below || n[2] < 0 || n[2] >= below)) break;
        ++taken;
        lines += entryLines;
        const unsigned char* r = q;
        int keyLines = 0;
        r = SkipSpace(r, keyLines);
        size_t same = 0;  // keys are a few bytes: compared here, not by a call
        while (same < keyLength && r[same] == static_cast<unsigned char>(key[same])) ++same;
        if (r + keyLength < end && same == keyLength && !(kClasses.of[r[keyLength]] & kKey) &&
            bufferOffset + (r + keyLength - buffer) + 1 <= quietUntil) {
            p = r + keyLength;
            lines += keyLines;
            continue;
        }
        // The run ends with this entry; the scanner takes the token after.
        line += lines;
        bufferPos = static_cast<size_t>(q - buffer);
        Scan();
        return taken;
    }
    // Stopped before the entry at p, whose key is the current token.
    line += lines;
    bufferPos = static_cast<size_t>(p - buffer);
    return taken;
}

// The number token at p, its value as ReadFloat (into f) or ReadInt (into
// i) gives it; its end, or null when there is none or it may go on in the
// next block.
[[gnu::always_inline]] inline const unsigned char* qmParser::NumberEnd(const unsigned char* p, float* f,
                                                                      int* i) const {
    const unsigned char* const first = p;
    if (!IsDigit(*p) && *p != '-' && *p != '+') return nullptr;
    const bool negative = *p == '-';
    p += !IsDigit(*p);
    uint32_t whole = 0;
    int wholeDigits = 0;
    if (i) {
        wholeDigits = LeadingDigits(p, whole);
    } else {
        // The whole part of a coordinate is mostly a digit or two.
        while (IsDigit(p[wholeDigits]) && wholeDigits < 8) whole = whole * 10 + (p[wholeDigits++] - '0');
    }
    p += wholeDigits;
    if (i) {
        // A sign and up to eight digits need no saturation; longer ones,
        // and any '.', 'e' or inner sign, are left to ReadInt.
        if (kClasses.of[*p] & kNumber) return nullptr;
        *i = negative ? -static_cast<int>(whole) : static_cast<int>(whole);
    } else {
        uint32_t fraction = 0;
        int fractionDigits = 0;
        if (*p == '.' && wholeDigits < 8) {
            fractionDigits = LeadingDigits(p + 1, fraction);
            p += 1 + fractionDigits;
        }
        if (wholeDigits < 8 && fractionDigits < 8 && wholeDigits + fractionDigits > 0 &&
            !(kClasses.of[*p] & kNumber)) {
            // At most 14 digits and no exponent: Clinger's fast path, as the
            // general conversion takes it.
            const double w = static_cast<double>(uint64_t{whole} * kPowersOfTen[fractionDigits] + fraction);
            const double d = fractionDigits ? w / static_cast<double>(kPowersOfTen[fractionDigits]) : w;
            *f = ToFloat(negative ? -d : d);
        } else {
            p = first;
            while (kClasses.of[*p] & kNumber) ++p;
            if (p - first > 64) return nullptr;
            *f = TextToFloat(reinterpret_cast<const char*>(first), reinterpret_cast<const char*>(p));
        }
    }
    return p == buffer + bufferLen ? nullptr : p;
}

// The end of a plain "a b c >" at p, or null; its values go to floats or
// ints, the line ends it passes over to lines. Nothing is committed.
const unsigned char* qmParser::TripleEnd(const unsigned char* p, int& lines, float* floats, int* ints) const {
    for (int n = 0; n < 3; ++n) {
        p = SkipSpace(p, lines);
        p = NumberEnd(p, floats ? floats + n : nullptr, ints ? ints + n : nullptr);
        if (!p) return nullptr;
    }
    p = SkipSpace(p, lines);
    if (*p != '>' || p == buffer + bufferLen) return nullptr;
    return p + 1;
}

// The pattern is walked item by item over the block, from the byte after
// the current token; nothing moves until Commit.
bool qmParser::Match(const char* pattern, float* floats, qmParserMatch& match) const {
    auto isMark = [](char c) { return c == '{' || c == '}' || c == '<' || c == '>'; };
    const char* item = pattern;
    const qmTokenKind first = *item == '{'   ? TokenBeginAggregate
                              : *item == '}' ? TokenEndAggregate
                              : *item == '<' ? TokenBeginList
                              : *item == '>' ? TokenEndList
                                             : TokenUnknown;
    if (first == TokenUnknown || kind != first) return false;
    ++item;
    const unsigned char* const end = buffer + bufferLen;
    const unsigned char* p = buffer + bufferPos;
    int lines = 0;
    match.string = nullptr;
    match.stringLength = 0;
    while (*item == ' ') {
        ++item;
        const bool single = item[1] == ' ' || item[1] == '\0';
        p = SkipSpace(p, lines);
        if (single && *item == 'f') {
            p = NumberEnd(p, floats++, nullptr);
            if (!p) return false;
        } else if (single && *item == 's') {
            // No escapes and no line count inside; a NUL byte would end the
            // name the token by token reading looks up, so it is refused
            // here, as is the zero after the block's data. Names are short:
            // one loop looks for all three.
            if (*p != '"') return false;
            const unsigned char* q = p + 1;
            while (*q != '"' && *q != '\0') ++q;
            if (*q != '"' || q - p - 1 >= TextSize) return false;
            match.string = reinterpret_cast<const char*>(p + 1);
            match.stringLength = static_cast<size_t>(q - p - 1);
            p = q + 1;
        } else if (single && isMark(*item)) {
            if (*p != static_cast<unsigned char>(*item)) return false;
            ++p;
        } else {
            // A key: the same bytes (the zero after the block's data differs
            // from any), and no key byte after them within the block.
            size_t k = 0;
            for (; item[k] != ' ' && item[k] != '\0'; ++k)
                if (p[k] != static_cast<unsigned char>(item[k])) return false;
            if (p + k >= end || (kClasses.of[p[k]] & kKey)) return false;
            p += k;
            item += k - 1;
        }
        ++item;
    }
    if (bufferOffset + (p - buffer) > quietUntil) return false;
    match.position = static_cast<size_t>(p - buffer);
    match.lines = lines;
    return true;
}

void qmParser::Commit(const qmParserMatch& match) {
    line += match.lines;
    bufferPos = match.position;
    Scan();
}

void qmParser::ReadToken(qmTokenKind expected) {
    if (kind != expected) ErrorExpected(expected);
    Scan();
}

int qmParser::ReadInt() {
    if (kind != TokenInt) ErrorExpected(TokenInt);
    int value = ConvertInt(text);
    Scan();
    return value;
}

float qmParser::ReadFloat() {
    float value;
    if (kind == TokenFloat || kind == TokenInt) {
        value = TextToFloat(text, text + length);
    } else {
        ErrorExpected(TokenFloat);
        value = ConvertFloat(text);
    }
    Scan();
    return value;
}

const char* qmParser::ReadString() {
    if (kind != TokenString) ErrorExpected(TokenString);
    // The token's length is known; a string holding a NUL byte reads the
    // same up to it either way.
    std::memcpy(copy, text, static_cast<size_t>(length) + 1);
    Scan();
    return copy;
}

const char* qmParser::ReadKey() {
    if (kind != TokenKey) ErrorExpected(TokenKey);
    std::memcpy(copy, text, static_cast<size_t>(length) + 1);
    Scan();
    return copy;
}


void qmParser::Error(const char* message) {
    error = true;
    ++printed;
    if (silent) return;
    if (includer)
        gConsole.Print("qmParser::ReadToken(): parse error, %s line %d: %s\n", fileName, line, message);
    else
        gConsole.Print("qmParser::ReadToken(): parse error, line %d: %s\n", line, message);
}

bool qmParser::TakeError() {
    bool was = error;
    error = false;
    return was;
}

// An included file is named before its line; the scene file itself is
// not.
void qmParser::ErrorExpected(qmTokenKind expected) {
    error = true;
    ++printed;
    if (silent) return;
    const char* const file = includer ? fileName : "";
    const char* const space = includer ? " " : "";
    if (text[0] != '\0')
        gConsole.Print("qmParser::ReadToken(): parse error, %s%sline %d: expected `%s', encountered `%s' (\"%s\").\n",
                       file, space, line, TokenKindName(expected), TokenKindName(kind), text);
    else
        gConsole.Print("qmParser::ReadToken(): parse error, %s%sline %d: expected `%s', encountered `%s'.\n", file,
                       space, line, TokenKindName(expected), TokenKindName(kind));
}

int qmParser::ConvertInt(const char* s) {
    // Decimal conversion as strtol does it, saturating at the int range
    // instead of overflowing.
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

float qmParser::ConvertFloat(const char* s) { return TextToFloat(s, s + std::strlen(s)); }

qmVector ReadVector(qmParser& parser) {
    qmVector v;
    float plain[3];
    if (parser.TakeFloatTriple(plain)) {
        v.x = plain[0];
        v.y = plain[1];
        v.z = plain[2];
        return v;
    }
    parser.ReadToken(TokenBeginList);
    v.x = parser.ReadFloat();
    v.y = parser.ReadFloat();
    v.z = parser.ReadFloat();
    parser.ReadToken(TokenEndList);
    return v;
}

void ReadIntTriple(qmParser& parser, int out[3]) {
    if (parser.TakeIntTriple(out)) return;
    parser.ReadToken(TokenBeginList);
    out[0] = parser.ReadInt();
    out[1] = parser.ReadInt();
    out[2] = parser.ReadInt();
    parser.ReadToken(TokenEndList);
}
