// The number and line helpers the model readers share, and meshconv with
// them for its options: strict decimal numbers, blank-separated words, and
// message texts that quote bad input safely.
#pragma once

#include <string>
#include <vector>

// Strict number parsing for options and model text: the whole text must be
// one decimal number (no surrounding spaces), and floats must be finite in
// single precision.
bool ParseFloatText(const char* begin, const char* end, float& value);
bool ParseIntText(const char* begin, const char* end, long long& value);

// A coordinate for the readers: on failure problem says why ("malformed
// number", "not a finite number", "out of range"), quoting the text.
bool ParseCoordinate(const char* begin, const char* end, float& value, std::string& problem);

// A word of a model file's line: the bytes [begin, end).
struct qmTextToken {
    const char* begin;
    const char* end;
    std::string Text() const { return std::string(begin, end); }
};

// Splits the line [p, end) at blanks (space, tab, CR, VT, FF).
void SplitLine(const char* p, const char* end, std::vector<qmTextToken>& tokens);

// ASCII letters made lower case (file extensions, PLY keywords).
std::string ToLower(std::string s);

// A token as shown in messages: at most 32 bytes, unprintable bytes as '?'.
std::string ShowToken(const char* begin, const char* end);

// printf into a std::string (messages only; long texts are cut).
std::string FormatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
