// qmParser: the scene-language tokenizer with one token of look-ahead,
// line-numbered parse errors, one error flag and a reading percentage.
#pragma once

#include <cstdio>

#include "core/progress.h"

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

class qmParser {
public:
    static const int TextSize = 4096;

    qmParser() = default;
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
    bool TakeError();
    void ErrorExpected(qmTokenKind expected);

    int Line() const { return line; }
    const char* Text() const { return text; }

private:
    void Scan();
    int Get();
    void Unget(int c);
    void Store(int& length, int c);

    FILE* file = nullptr;
    int line = 0;
    char* fileName = nullptr;
    qmTokenKind kind = TokenEof;
    char text[TextSize] = {};
    char copy[TextSize] = {};
    bool error = false;
    qmProgress progress;
};
