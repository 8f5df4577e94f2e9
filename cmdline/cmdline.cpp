/*
 * Fills the caller's variables from a command line through a table of option records, and prints
 * usage text from that table. Each constructor fixes a record's kind by the type of its storage
 * pointer, and SetValue relies on that kind to cast the pointer back. Parse works in passes: help
 * request, defaults, arguments, then a check for required entries. Defaults and arguments share
 * SetValue, so both are checked alike and later values overwrite earlier ones. The given marks are
 * not cleared between calls, so a table serves one Parse.
 */
#include "cmdline/cmdline.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"

qmCmdLineOption::qmCmdLineOption(const char* n, const char* p, const char* d, const char* h, int* s)
    : name(n), placeholder(p), def(d), help(h), kind(Int), size(0), given(false), storage(s) {}

qmCmdLineOption::qmCmdLineOption(const char* n, const char* p, const char* d, const char* h, bool* s)
    : name(n), placeholder(p), def(d), help(h), kind(Bool), size(0), given(false), storage(s) {}

qmCmdLineOption::qmCmdLineOption(const char* n, const char* p, const char* d, const char* h, float* s)
    : name(n), placeholder(p), def(d), help(h), kind(Float), size(0), given(false), storage(s) {}

qmCmdLineOption::qmCmdLineOption(const char* n, const char* p, const char* d, const char* h, char* s, int sz)
    : name(n), placeholder(p), def(d), help(h), kind(String), size(sz), given(false), storage(s) {}

namespace {

// An optional sign and one or more digits, nothing else, within the int
// range.
bool ParseInt(const char* text, int& out) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // The magnitude may reach INT_MAX + 1 because -2147483648 is valid. Stopping there also
        // keeps a long run of digits from overflowing v. A plain 2147483648 gets through this loop
        // and is refused by the range test below.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (*p) return false;
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    out = static_cast<int>(v);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: optional sign, digits with at most one point (at least
// one digit), an optional exponent with digits; no blanks, no words such
// as inf or nan, no hexadecimal. Rounded as "%f" scanning rounds it, and
// refused when that overflows.
bool ParseFloat(const char* text, float& out) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    for (; IsDigit(*p); ++p) ++digits;
    if (*p == '.')
        for (++p; IsDigit(*p); ++p) ++digits;
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!IsDigit(*p)) return false;
        while (IsDigit(*p)) ++p;
    }
    if (*p) return false;
    // strtof alone would accept leading blanks, inf, nan and hexadecimal, so the scan above has to
    // pass the whole text first. 1e40 comes back infinite and is refused, while 1e-60 rounds to 0
    // and is accepted.
    const float v = std::strtof(text, nullptr);
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

// Each case validates before it writes, so a refused text leaves both the variable and the given
// mark as they were. With null storage the text is still checked and marked.
bool qmCmdLineOption::SetValue(const char* text) {
    switch (kind) {
    case Int: {
        int v = 0;
        if (!ParseInt(text, v)) return false;
        if (storage) *static_cast<int*>(storage) = v;
        break;
    }
    case Bool: {
        const bool yes = std::strcmp(text, "true") == 0;
        if (!yes && std::strcmp(text, "false") != 0) return false;
        if (storage) *static_cast<bool*>(storage) = yes;
        break;
    }
    case Float: {
        float v = 0.0f;
        if (!ParseFloat(text, v)) return false;
        if (storage) *static_cast<float*>(storage) = v;
        break;
    }
    case String:
        // The last byte of the buffer is not written, so the caller must hand it over zeroed for a
        // long text to end properly. strncpy zero-fills the bytes before it, which clears the tail
        // of a longer default.
        if (storage && size > 0) std::strncpy(static_cast<char*>(storage), text, static_cast<size_t>(size - 1));
        break;
    default:
        break;
    }
    given = true;
    return true;
}

bool qmCmdLine::Malformed(const char* reason) const {
    gConsole.Print("qmCmdLine::Parse(): Malformed command line (%s).\n ", reason);
    return false;
}

// SetValue takes every text for a String, so only the other three kinds need wording.
bool qmCmdLine::BadValue(const qmCmdLineOption& record, const char* text) const {
    const char* wanted = record.kind == qmCmdLineOption::Int     ? "an integer"
                         : record.kind == qmCmdLineOption::Float ? "a number"
                                                                 : "true or false";
    gConsole.Print("qmCmdLine::Parse(): Malformed command line (%s expects %s, not \"%s\").\n ",
                   record.name ? record.name : record.placeholder, wanted, text);
    return false;
}

// Walks the arguments as Parse pairs them, so a switch's value is never
// taken for a request.
bool qmCmdLine::AsksForHelp(int argc, char** argv) const {
    for (int a = 1; a < argc; ++a) {
        bool isSwitch = false;
        for (int i = 0; i < count && !isSwitch; ++i)
            isSwitch = records[i].name && std::strcmp(records[i].name, argv[a]) == 0;
        // Skips the value as Parse does: when -n is in the table, "-n --help" is a value and no
        // request. A switch in last place just ends the loop, and Parse reports it.
        if (isSwitch)
            ++a;
        else if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-help") == 0)
            return true;
    }
    return false;
}

bool qmCmdLine::Parse(int argc, char** argv) {
    help = AsksForHelp(argc, argv);
    if (help) return false;
    // Goes before the arguments so that they overwrite the defaults. An entry with a default
    // counts as given from here on, so the positional search below passes over it.
    for (int i = 0; i < count; ++i)
        if (records[i].def && !records[i].SetValue(records[i].def)) return BadValue(records[i], records[i].def);

    for (int a = 1; a < argc; ++a) {
        qmCmdLineOption* sw = nullptr;
        for (int i = 0; i < count && !sw; ++i)
            if (records[i].name && std::strcmp(records[i].name, argv[a]) == 0) sw = &records[i];
        if (sw) {
            if (a + 1 >= argc) return Malformed("switch requires a parameter");
            ++a;
            if (!sw->SetValue(argv[a])) return BadValue(*sw, argv[a]);
            continue;
        }
        // Positional entries fill in table order, one argument each. An unknown word with a
        // leading dash is not singled out: it takes a free positional entry, and draws "expected a
        // switch" only when none is left.
        qmCmdLineOption* pos = nullptr;
        for (int i = 0; i < count && !pos; ++i)
            if (!records[i].name && !records[i].given) pos = &records[i];
        if (!pos) return Malformed("expected a switch");
        if (!pos->SetValue(argv[a])) return BadValue(*pos, argv[a]);
    }

    for (int i = 0; i < count; ++i)
        if (!records[i].def && !records[i].given) return Malformed("required parameter missing");
    return true;
}

void qmCmdLine::PrintUsage(const char* argv0) const {
    // The program name: the file-name part of argument 0 without drive,
    // directory and extension.
    char program[256];
    const char* base = argv0 ? argv0 : "";
    // base ends up after the last separator: "C:\bin\prog.exe" gives "prog.exe", and the cut at
    // the last dot leaves "prog".
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    std::snprintf(program, sizeof program, "%s", base);
    if (char* dot = std::strrchr(program, '.')) *dot = '\0';

    std::printf("\n");
    std::printf("usage: %s [options]", program);
    for (int i = 0; i < count; ++i) {
        if (records[i].def) continue;
        if (records[i].name)
            std::printf(" %s %s", records[i].name, records[i].placeholder);
        else
            std::printf(" %s", records[i].placeholder);
    }
    std::printf("\n\n");
    std::printf(" required:\n\n");
    for (int i = 0; i < count; ++i)
        if (!records[i].def)
            std::printf("  %-10s %-15s %s\n", records[i].name ? records[i].name : "", records[i].placeholder,
                        records[i].help);
    std::printf("\n");
    std::printf(" options:\n\n");
    for (int i = 0; i < count; ++i)
        if (records[i].name && records[i].def)
            std::printf("  %-10s %-15s %s (%s)\n", records[i].name, records[i].placeholder, records[i].help,
                        records[i].def);
    std::printf("  %-10s %-15s %s\n", "--help", "", "print this text and stop");
    std::printf("\n\n");
    std::fflush(stdout);
}
