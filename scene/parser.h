// qmParser: the scene-language tokenizer with one token of look-ahead,
// line-numbered parse errors, one error flag and a reading percentage.
#pragma once

#include <cstdio>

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
    static bool KeyIs(const char* text, const char* literal);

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
    // Scan on the bytes in the buffer alone, for tokens whose progress
    // steps print nothing; false (with nothing changed) when the token is
    // not of that kind.
    bool ScanQuick();
    // Next byte of the file (counted on the progress meter), or EOF.
    int Get();
    // Pushes back the byte Get just returned and takes it off the count.
    void Unget();
    bool Fill();
    void Count(int step);

    FILE* file = nullptr;
    int line = 0;
    char* fileName = nullptr;
    qmTokenKind kind = TokenEof;
    char text[TextSize] = {};
    char copy[TextSize] = {};
    bool error = false;
    long long printed = 0;
    qmProgress progress;

    // The file is read through this block buffer rather than byte by
    // byte through the stream, which is what keeps large meshes fast.
    unsigned char* buffer = nullptr;
    size_t bufferPos = 0;
    size_t bufferLen = 0;
    bool atEnd = false;
    // Bytes counted so far and the file size; counting stops at the size
    // (a file that grows while it is read) and is off when the size is
    // unknown or too large for the meter.
    long long counted = 0;
    long long total = 0;
    bool counting = false;
};

// Reads a vector or colour written < x y z >, the three numbers in order.
qmVector ReadVector(qmParser& parser);
