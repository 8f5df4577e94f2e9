// qmConsole: the one message stream of a program (standard error), with
// printf-style formatting into a reusable growable buffer (qmTextBuffer).
#pragma once

#include <cstdarg>
#include <cstdio>

class qmTextBuffer {
public:
    qmTextBuffer();
    ~qmTextBuffer();
    qmTextBuffer(const qmTextBuffer&) = delete;
    qmTextBuffer& operator=(const qmTextBuffer&) = delete;

    // Formats into the buffer, growing it until the whole text fits.
    const char* Format(const char* format, va_list args);
    void Grow();
    int Capacity() const { return capacity; }

private:
    char* text = nullptr;
    int capacity = 0;
};

class qmConsole {
public:
    explicit qmConsole(FILE* stream);
    virtual ~qmConsole();

    void Print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int BufferCapacity() const { return text.Capacity(); }

private:
    FILE* stream;
    qmTextBuffer text;
};

// The program-wide console, created before main runs.
extern qmConsole gConsole;
