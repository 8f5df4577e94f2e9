/*
 * Formats printf-style messages into one reusable heap buffer and writes them to a stream. Print
 * hands its arguments to Format, which retries with a doubled buffer until the text fits.
 */
#include "core/console.h"

#include <cstdlib>

qmConsole gConsole(stderr);

qmTextBuffer::qmTextBuffer() : capacity(64) { Grow(); }

qmTextBuffer::~qmTextBuffer() { std::free(text); }

void qmTextBuffer::Grow() {
    // The old text is dropped uncopied because Format writes it afresh.
    std::free(text);
    capacity *= 2;
    text = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
}

const char* qmTextBuffer::Format(const char* format, va_list args) {
    for (;;) {
        if (!text) return "";
        va_list copy;
        // vsnprintf uses up the list it is given, so each retry needs its own copy.
        va_copy(copy, args);
        int n = std::vsnprintf(text, static_cast<size_t>(capacity), format, copy);
        va_end(copy);
        if (n < 0) {
            text[0] = '\0';
            return text;
        }
        if (n < capacity) return text;
        // Stop doubling before the int capacity would overflow.
        if (capacity > (1 << 29)) return text;
        Grow();
    }
}

qmConsole::qmConsole(FILE* s) : stream(s) {}

qmConsole::~qmConsole() = default;

void qmConsole::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* out = text.Format(format, args);
    va_end(args);
    std::fprintf(stream, "%s", out);
}
