// The byte classes of the scene language, by their ASCII meaning only,
// whatever the locale: white space, the bytes of a number token and of a
// key, and the marks that make a number a float.
#pragma once

namespace qmScanBytes {

inline bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(int c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsNumberByte(int c) { return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }
inline bool IsKeyByte(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// A number token starts with a digit or a sign, a key with a letter or '_'.
inline bool IsNumberStart(int c) { return IsDigit(c) || c == '-' || c == '+'; }
inline bool IsKeyStart(int c) { return IsLetter(c) || c == '_'; }

// The classes above as one table lookup per byte.
enum Class : unsigned char { kSpace = 1, kNumber = 2, kKey = 4, kFloatMark = 8 };

struct Classes {
    unsigned char of[256] = {};
    constexpr Classes() {
        for (int c = 0; c < 256; ++c) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
            const bool digit = c >= '0' && c <= '9';
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            const bool mark = c == '.' || c == 'e' || c == 'E';
            of[c] = static_cast<unsigned char>((space ? kSpace : 0) |
                                               (digit || mark || c == '+' || c == '-' ? kNumber : 0) |
                                               (letter || digit || c == '_' ? kKey : 0) | (mark ? kFloatMark : 0));
        }
    }
};
inline constexpr Classes kClasses{};

inline bool Has(unsigned char c, Class k) { return (kClasses.of[c] & k) != 0; }

}  // namespace qmScanBytes
