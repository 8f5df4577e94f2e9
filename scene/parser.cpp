#include "scene/parser.h"

#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/console.h"

namespace {

const char* const kKindNames[] = {
    "key", "string", "float", "int", "{ (begin aggregate)", "} (end aggregate)", "< (begin list)", "> (end list)",
    "eof", "unknown",
};

const size_t kBufferSize = 1 << 16;

// Bytes are classified by their ASCII meaning only, whatever the locale.
inline bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsNumberByte(int c) { return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }
inline bool IsKeyByte(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// The same classes as one table lookup per byte, for the quick scan.
enum : unsigned char { kSpace = 1, kNumber = 2, kKey = 4 };
struct ByteClasses {
    unsigned char of[256];
    ByteClasses() {
        for (int c = 0; c < 256; ++c) {
            of[c] = static_cast<unsigned char>((IsSpace(c) ? kSpace : 0) | (IsNumberByte(c) ? kNumber : 0) |
                                               (IsKeyByte(c) ? kKey : 0));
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

}  // namespace

const char* TokenKindName(qmTokenKind kind) {
    int k = static_cast<int>(kind);
    return (k >= 0 && k <= TokenUnknown) ? kKindNames[k] : "unknown";
}

qmParser::~qmParser() {
    if (file) Close();
}

bool qmParser::Open(const char* path) {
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
    unsigned char* block = static_cast<unsigned char*>(std::malloc(kBufferSize));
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
    // The meter counts in int; an unknown size (a pipe, say) or one it
    // cannot hold simply shows no percentage.
    counting = size > 0 && size <= INT_MAX;
    total = counting ? size : 0;
    counted = 0;
    progress = qmProgress(static_cast<int>(total));
    error = false;
    printed = 0;
    Scan();
    return true;
}

void qmParser::Close() {
    std::free(fileName);
    fileName = nullptr;
    std::free(buffer);
    buffer = nullptr;
    bufferPos = bufferLen = 0;
    if (file) std::fclose(file);
    file = nullptr;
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
    bufferPos = 0;
    bufferLen = n;
    return true;
}

inline void qmParser::Count(int step) {
    long long before = counted;
    counted += step;
    if (!counting) return;
    // Bytes beyond the size measured at Open (the file grew) are not shown.
    if (step > 0 ? counted <= total : before <= total) progress.Advance(step);
}

inline int qmParser::Get() {
    if (bufferPos == bufferLen && !Fill()) return EOF;
    Count(+1);
    return buffer[bufferPos++];
}

inline void qmParser::Unget() {
    --bufferPos;
    Count(-1);
}

bool qmParser::ScanQuick() {
    // The bytes this scan may read: those in the buffer, and no more than
    // the progress meter takes without printing, since the steps are
    // counted in one go at the end.
    size_t room = bufferLen - bufferPos;
    if (counting) {
        long long quiet = progress.QuietSteps();
        if (total - counted - 1 < quiet) quiet = total - counted - 1;
        if (quiet <= 0) return false;
        if (static_cast<unsigned long long>(quiet) < room) room = static_cast<size_t>(quiet);
    }
    const unsigned char* const start = buffer + bufferPos;
    const unsigned char* const end = start + room;
    const unsigned char* p = start;
    int lines = 0;
    for (;;) {
        while (p < end && (kClasses.of[*p] & kSpace)) {
            if (*p == '\n') ++lines;
            ++p;
        }
        if (p == end) return false;
        if (*p != '/' && *p != '#') break;
        // A comment runs to the line end, which is then white space.
        while (p < end && *p != '\r' && *p != '\n') ++p;
        if (p == end) return false;
    }

    const int c = *p++;
    int length = 0;
    qmTokenKind found;
    if (IsDigit(c) || c == '-' || c == '+' || IsLetter(c) || c == '_') {
        const bool number = !(IsLetter(c) || c == '_');
        bool isFloat = false;
        const unsigned char* first = p - 1;
        if (number) {
            for (; p < end && (kClasses.of[*p] & kNumber); ++p) {
                if (*p == '.' || *p == 'e' || *p == 'E') isFloat = true;
            }
        } else {
            while (p < end && (kClasses.of[*p] & kKey)) ++p;
        }
        // The byte after the token must be seen (and is pushed back).
        if (p == end) return false;
        length = static_cast<int>(p - first);
        if (length >= TextSize - 1) return false;
        std::memcpy(text, first, static_cast<size_t>(length));
        found = number ? (isFloat ? TokenFloat : TokenInt) : TokenKey;
    } else if (c == '"') {
        const unsigned char* first = p;
        while (p < end && *p != '"') ++p;
        if (p == end) return false;
        length = static_cast<int>(p - first);
        if (length >= TextSize - 1) return false;
        std::memcpy(text, first, static_cast<size_t>(length));
        ++p;
        found = TokenString;
    } else if (c == '<') {
        found = TokenBeginList;
    } else if (c == '>') {
        found = TokenEndList;
    } else if (c == '{') {
        found = TokenBeginAggregate;
    } else if (c == '}') {
        found = TokenEndAggregate;
    } else {
        text[length++] = static_cast<char>(c);
        found = TokenUnknown;
    }
    text[length] = '\0';
    kind = found;
    line += lines;
    const int consumed = static_cast<int>(p - start);
    bufferPos += static_cast<size_t>(consumed);
    counted += consumed;
    if (counting) progress.Skip(consumed);
    return true;
}

void qmParser::Scan() {
    if (buffer && ScanQuick()) return;
    int length = 0;
    bool tooLong = false;
    auto store = [&](int c) {
        if (length < TextSize - 1)
            text[length++] = static_cast<char>(c);
        else
            tooLong = true;
    };
    text[0] = '\0';
    for (;;) {
        int c;
        do {
            c = Get();
            if (c == '\n') ++line;
        } while (IsSpace(c));

        if (IsDigit(c) || c == '-' || c == '+') {
            bool isFloat = false;
            store(c);
            for (;;) {
                c = Get();
                if (!IsNumberByte(c)) break;
                if (c == '.' || c == 'e' || c == 'E') isFloat = true;
                store(c);
            }
            if (c != EOF) Unget();
            kind = isFloat ? TokenFloat : TokenInt;
        } else if (c == '<') {
            kind = TokenBeginList;
        } else if (c == '>') {
            kind = TokenEndList;
        } else if (IsLetter(c) || c == '_') {
            store(c);
            for (;;) {
                c = Get();
                if (!IsKeyByte(c)) break;
                store(c);
            }
            if (c != EOF) Unget();
            kind = TokenKey;
        } else if (c == '"') {
            kind = TokenString;
            for (;;) {
                c = Get();
                if (c == '"') break;
                if (c == EOF) {
                    text[length] = '\0';
                    Error("unterminated string.");
                    break;
                }
                store(c);
            }
        } else if (c == '{') {
            kind = TokenBeginAggregate;
        } else if (c == '}') {
            kind = TokenEndAggregate;
        } else if (c == '/' || c == '#') {
            do {
                c = Get();
            } while (c != EOF && c != '\r' && c != '\n');
            // The line end is read again as white space, where it counts.
            if (c != EOF) Unget();
            continue;
        } else if (c == EOF) {
            kind = TokenEof;
        } else {
            store(c);
            kind = TokenUnknown;
        }
        break;
    }
    text[length] = '\0';
    if (tooLong) Error("token too long.");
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
    if (kind != TokenFloat && kind != TokenInt) ErrorExpected(TokenFloat);
    float value = ConvertFloat(text);
    Scan();
    return value;
}

const char* qmParser::ReadString() {
    if (kind != TokenString) ErrorExpected(TokenString);
    std::memcpy(copy, text, std::strlen(text) + 1);
    Scan();
    return copy;
}

const char* qmParser::ReadKey() {
    if (kind != TokenKey) ErrorExpected(TokenKey);
    std::memcpy(copy, text, std::strlen(text) + 1);
    Scan();
    return copy;
}

bool qmParser::KeyIs(const char* a, const char* literal) { return std::strcmp(a, literal) == 0; }

void qmParser::Error(const char* message) {
    gConsole.Print("qmParser::ReadToken(): parse error, line %d: %s\n", line, message);
    error = true;
    ++printed;
}

bool qmParser::TakeError() {
    bool was = error;
    error = false;
    return was;
}

void qmParser::ErrorExpected(qmTokenKind expected) {
    if (text[0] != '\0')
        gConsole.Print("qmParser::ReadToken(): parse error, line %d: expected `%s', encountered `%s' (\"%s\").\n", line,
                       TokenKindName(expected), TokenKindName(kind), text);
    else
        gConsole.Print("qmParser::ReadToken(): parse error, line %d: expected `%s', encountered `%s'.\n", line,
                       TokenKindName(expected), TokenKindName(kind));
    error = true;
    ++printed;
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

float qmParser::ConvertFloat(const char* s) {
    // Fast exact path for plain decimals: a mantissa of at most 19 digits
    // that fits 53 bits, scaled by an exactly representable power of ten,
    // is rounded once, so it gives the same double as strtod. Everything
    // else goes to strtod itself. The double is then rounded to float.
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = s;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!IsDigit(static_cast<unsigned char>(*p)) && *p != '.') return ToFloat(std::strtod(s, nullptr));
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return ToFloat(std::strtod(s, nullptr));

    unsigned long long mantissa = 0;
    int significant = 0, digits = 0, scale = 0;
    for (; IsDigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        if (mantissa == 0 && *p == '0') continue;
        if (++significant > 19) return ToFloat(std::strtod(s, nullptr));
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    if (*p == '.') {
        for (++p; IsDigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
            --scale;
            if (mantissa == 0 && *p == '0') continue;
            if (++significant > 19) return ToFloat(std::strtod(s, nullptr));
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    if (digits == 0) return 0.0f;  // no number at all
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool expNegative = false;
        if (*q == '+' || *q == '-') expNegative = *q++ == '-';
        if (IsDigit(static_cast<unsigned char>(*q))) {
            int exponent = 0;
            for (; IsDigit(static_cast<unsigned char>(*q)); ++q) {
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            }
            scale += expNegative ? -exponent : exponent;
        }
    }
    if (mantissa == 0) return negative ? -0.0f : 0.0f;
    if (mantissa > (1ull << 53) || scale < -22 || scale > 22) return ToFloat(std::strtod(s, nullptr));
    double d = static_cast<double>(mantissa);
    d = scale >= 0 ? d * kPowers[scale] : d / kPowers[-scale];
    return ToFloat(negative ? -d : d);
}

qmVector ReadVector(qmParser& parser) {
    qmVector v;
    parser.ReadToken(TokenBeginList);
    v.x = parser.ReadFloat();
    v.y = parser.ReadFloat();
    v.z = parser.ReadFloat();
    parser.ReadToken(TokenEndList);
    return v;
}
