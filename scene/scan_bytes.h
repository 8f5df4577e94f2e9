// The byte classes of the scene language, by their ASCII meaning only,
// whatever the locale: white space, the bytes of a number token and of a
// key, and the marks that make a number a float.
#pragma once

namespace qmScanBytes {

constexpr bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsHexDigit(int c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsNumberByte(int c) { return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }
constexpr bool IsKeyByte(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// A number token starts with a digit or a sign, a key with a letter or '_'.
constexpr bool IsNumberStart(int c) { return IsDigit(c) || c == '-' || c == '+'; }
constexpr bool IsKeyStart(int c) { return IsLetter(c) || c == '_'; }

// The classes above as one table lookup per byte.
enum Class : unsigned char { kSpace = 1, kNumber = 2, kKey = 4, kFloatMark = 8 };

struct Classes {
    unsigned char of[256] = {};
    constexpr Classes() {
        for (int c = 0; c < 256; ++c) {
            const bool mark = c == '.' || c == 'e' || c == 'E';
            of[c] = static_cast<unsigned char>((IsSpace(c) ? kSpace : 0) | (IsNumberByte(c) ? kNumber : 0) |
                                               (IsKeyByte(c) ? kKey : 0) | (mark ? kFloatMark : 0));
        }
    }
};
inline constexpr Classes kClasses{};

inline bool Has(unsigned char c, Class k) { return (kClasses.of[c] & k) != 0; }

}  // namespace qmScanBytes
