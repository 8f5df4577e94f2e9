// qmParser: the scene-language tokenizer with one token of look-ahead,
// line-numbered parse errors, one error flag and a reading percentage.
#pragma once

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/progress.h"
#include "core/vector.h"

enum qmTokenKind {
    TokenKey = 0,
    TokenString = 1,
    TokenFloat = 2,
    TokenInt = 3,
    TokenBeginAggregate = 4,
    TokenEndAggregate = 5,
    TokenBeginList = 6,
    TokenEndList = 7,
    TokenEof = 8,
    TokenUnknown = 9,
};

// Display names used by the mismatch messages, indexed by qmTokenKind.
const char* TokenKindName(qmTokenKind kind);

class qmParser {
public:
    static const int TextSize = 4096;

    qmParser() = default;
    // Closes the file if Close was never called, so nothing leaks.
    ~qmParser();
    qmParser(const qmParser&) = delete;
    qmParser& operator=(const qmParser&) = delete;

    bool Open(const char* path);
    void Close();
    const char* GetFileName() const { return fileName; }

    qmTokenKind PeekKind() const { return kind; }
    void ReadToken(qmTokenKind expected);
    int ReadInt();
    float ReadFloat();
    const char* ReadString();
    const char* ReadKey();
    // Inline, with the first bytes compared here: most keys a statement
    // tries differ at once.
    static bool KeyIs(const char* text, const char* literal) {
        return text[0] == literal[0] && std::strcmp(text, literal) == 0;
    }

    void Error(const char* message);
    // Whether an error was set since the last call; clears the flag.
    bool TakeError();
    // Whether any parse error was printed since Open. Readers take the
    // flag at their own points, so only this says whether the whole file
    // was read cleanly.
    bool AnyErrorPrinted() const { return printed > 0; }
    void ErrorExpected(qmTokenKind expected);

    int Line() const { return line; }
    const char* Text() const { return text; }

    // The text conversions of ReadInt and ReadFloat, exposed for tests.
    static int ConvertInt(const char* text);
    static float ConvertFloat(const char* text);

private:
    void Scan();
    // Next block of the file into the buffer; false at the end of the file.
    bool Fill();
    // Offset in the file of the next byte the scanner looks at.
    long long Offset() const { return bufferOffset + static_cast<long long>(bufferPos); }
    // Moves the reading percentage on to offset, where the scanner is;
    // with look, the byte there was looked at to end a token or comment
    // and left for the next scan, so the meter goes one byte on and back.
    // Within the stretch where no step prints this costs one comparison.
    void Meter(long long offset, bool look) {
        if (offset + look > quietUntil) MeterSteps(offset, look);
    }
    void MeterSteps(long long offset, bool look);
    void MeterWalk(long long steps);

    FILE* file = nullptr;
    int line = 0;
    char* fileName = nullptr;
    qmTokenKind kind = TokenEof;
    char text[TextSize] = {};
    int length = 0;  // of text, which holds no NUL byte when it is a number
    char copy[TextSize] = {};
    bool error = false;
    long long printed = 0;
    qmProgress progress;

    // The file is read through this block buffer rather than byte by
    // byte through the stream, which is what keeps large meshes fast.
    unsigned char* buffer = nullptr;
    size_t bufferPos = 0;
    size_t bufferLen = 0;
    long long bufferOffset = 0;  // of buffer[0] in the file
    bool atEnd = false;
    // The meter shows how far into the file the scanner has got, up to
    // the size measured at Open (a file that grows while it is read stops
    // at 100%); it is off when the size is unknown. Sizes beyond the
    // meter's int count are shown in units of 2^meterShift bytes.
    long long metered = 0;  // bytes shown so far
    // No step from metered up to this offset prints, so Meter leaves them
    // until it is passed; the walk then takes them first.
    long long quietUntil = LLONG_MAX;
    long long total = 0;
    int meterShift = 0;
    bool counting = false;
};

// Reads a vector or colour written < x y z >, the three numbers in order.
qmVector ReadVector(qmParser& parser);
