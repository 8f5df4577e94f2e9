/*
 * Turns raw byte ranges into numbers and words, and turns bad input into text fit for messages.
 * The parsers take a [begin, end) range that needs no terminating null, and write their result
 * only on success. ParseCoordinate explains a failed ParseFloatText by testing the same bytes
 * again. No state is kept between calls.
 */
#include "model/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

std::string FormatText(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf terminates what it cuts, so at most 1023 characters survive; n is only needed to
    // spot a formatting error.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Space, tab, VT, FF and CR, by one comparison for the bytes of words.
bool IsBlank(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    const unsigned long long kBlanks = (1ULL << ' ') | (1ULL << '\t') | (1ULL << '\v') | (1ULL << '\f') | (1ULL << '\r');
    // The range test comes first: it keeps the shift at 32 or less, within the width of kBlanks. A
    // newline is not in the set and would stay part of a word.
    return u <= ' ' && ((kBlanks >> u) & 1) != 0;
}

// Only plain decimal syntax: strtod alone would also take "inf", "nan",
// hexadecimal and leading white space.
bool IsDecimalNumber(const char* p, const char* end) {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    // Counts digits on both sides of the point, so "1." and ".5" pass while "." and "-" fail.
    int digits = 0;
    while (p < end && IsDigit(*p)) ++p, ++digits;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && IsDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        int exponentDigits = 0;
        while (p < end && IsDigit(*p)) ++p, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return p == end;
}

}  // namespace

std::string ToLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ParseFloatText(const char* begin, const char* end, float& value) {
    if (!IsDecimalNumber(begin, end)) return false;
    // Both round correctly to the nearest double; from_chars needs no
    // copy, strtod takes what it leaves (a '+', under- and overflow).
    double d;
    const auto read = std::from_chars(begin, end, d);
    if (read.ec != std::errc() || read.ptr != end) {
        std::string copy(begin, end);
        d = std::strtod(copy.c_str(), nullptr);
    }
    float f = static_cast<float>(d);
    // Both tests matter: 1e39 is finite as a double but not as a float. Underflow is no failure,
    // so 1e-50 is accepted and gives 0.
    if (!std::isfinite(d) || !std::isfinite(f)) return false;
    value = f;
    return true;
}

bool ParseIntText(const char* p, const char* end, long long& value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end) return false;
    // Saturates far beyond any index so that callers report "out of range".
    const long long kCap = 1LL << 62;
    long long v = 0;
    for (; p < end; ++p) {
        if (!IsDigit(*p)) return false;
        const int digit = *p - '0';
        // Checked before multiplying, so twenty digits cannot overflow.
        v = v <= (kCap - digit) / 10 ? v * 10 + digit : kCap;
    }
    // v never exceeds 2^62, so negating it cannot overflow.
    value = negative ? -v : v;
    return true;
}

std::string ShowToken(const char* begin, const char* end) {
    std::string shown;
    for (const char* p = begin; p < end && shown.size() < 32; ++p)
        shown += (*p >= 32 && *p < 127) ? *p : '?';
    // Judged by the input's length, so a token of exactly 32 bytes gets no dots.
    if (end - begin > 32) shown += "...";
    return "'" + shown + "'";
}

bool ParseCoordinate(const char* begin, const char* end, float& value, std::string& problem) {
    if (ParseFloatText(begin, end, value)) return true;
    const char* p = begin;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    std::string word = ToLower(std::string(p, static_cast<size_t>(std::min<ptrdiff_t>(end - p, 3))));
    // Just three letters are compared, after any sign, so "-Infinity" counts as "inf" too. Text
    // that passes the syntax test below can only have failed for its size.
    if (word == "nan" || word == "inf")
        problem = "coordinate " + ShowToken(begin, end) + " is not a finite number";
    else if (IsDecimalNumber(begin, end))
        problem = "coordinate " + ShowToken(begin, end) + " is out of range";
    else
        problem = "malformed number " + ShowToken(begin, end);
    return false;
}

void SplitLine(const char* p, const char* end, std::vector<qmTextToken>& tokens) {
    tokens.clear();
    while (p < end) {
        while (p < end && IsBlank(*p)) ++p;
        // The tokens point into the line itself, so its bytes must outlive them. Trailing blanks
        // leave p at b and add no empty word.
        const char* b = p;
        while (p < end && !IsBlank(*p)) ++p;
        if (p > b) tokens.push_back({b, p});
    }
}
