#include "cmdline/cmdline.h"

#include <cstdio>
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

void qmCmdLineOption::SetValue(const char* text) {
    if (storage) {
        switch (kind) {
        case Int:
            std::sscanf(text, "%d", static_cast<int*>(storage));
            break;
        case Bool:
            *static_cast<bool*>(storage) = std::strcmp(text, "true") == 0;
            break;
        case Float:
            std::sscanf(text, "%f", static_cast<float*>(storage));
            break;
        case String:
            if (size > 0) std::strncpy(static_cast<char*>(storage), text, static_cast<size_t>(size - 1));
            break;
        default:
            break;
        }
    }
    given = true;
}

bool qmCmdLine::Parse(int argc, char** argv) {
    for (int i = 0; i < count; ++i)
        if (records[i].def) records[i].SetValue(records[i].def);

    for (int a = 1; a < argc; ++a) {
        qmCmdLineOption* sw = nullptr;
        for (int i = 0; i < count && !sw; ++i)
            if (records[i].name && std::strcmp(records[i].name, argv[a]) == 0) sw = &records[i];
        if (sw) {
            if (a + 1 >= argc) {
                gConsole.Print("qmCmdLine::Parse(): Malformed command line (switch requires a parameter).\n ");
                return false;
            }
            sw->SetValue(argv[++a]);
            continue;
        }
        qmCmdLineOption* pos = nullptr;
        for (int i = 0; i < count && !pos; ++i)
            if (!records[i].name && !records[i].given) pos = &records[i];
        if (!pos) {
            gConsole.Print("qmCmdLine::Parse(): Malformed command line (expected a switch).\n ");
            return false;
        }
        pos->SetValue(argv[a]);
    }

    for (int i = 0; i < count; ++i) {
        if (!records[i].def && !records[i].given) {
            gConsole.Print("qmCmdLine::Parse(): Malformed command line (required parameter missing).\n ");
            return false;
        }
    }
    return true;
}

void qmCmdLine::PrintUsage(const char* argv0) const {
    // The program name: the file-name part of argument 0 without drive,
    // directory and extension.
    char program[256];
    const char* base = argv0 ? argv0 : "";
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
    std::printf("\n\n");
    std::fflush(stdout);
}
