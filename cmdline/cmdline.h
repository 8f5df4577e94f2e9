// qmCmdLineOption and qmCmdLine: the option table the programs declare
// their switches and positional parameters in, with parsing and usage text.
#pragma once

struct qmCmdLineOption {
    enum Kind { Int = 0, Bool = 1, Float = 2, String = 3 };

    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, int* storage);
    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, bool* storage);
    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, float* storage);
    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, char* storage,
                    int size);

    // Stores text by kind and marks the record given. False, storing
    // nothing, when text is not wholly a value of the kind: an int in the
    // int range, a finite decimal number, or true or false.
    bool SetValue(const char* text);

    const char* name;         // null for a positional parameter
    const char* placeholder;
    const char* def;          // null for a required entry
    const char* help;
    int kind;
    int size;
    bool given;
    void* storage;
};

class qmCmdLine {
public:
    qmCmdLine(qmCmdLineOption* records, int count) : records(records), count(count) {}
    // True when the command line is well formed. False after printing why,
    // or silently when help was asked for (HelpRequested).
    bool Parse(int argc, char** argv);
    // Whether "--help" or "-help" stood where a switch may, which Parse
    // answers before looking at any value.
    bool HelpRequested() const { return help; }
    void PrintUsage(const char* argv0) const;

private:
    bool Malformed(const char* reason) const;
    bool BadValue(const qmCmdLineOption& record, const char* text) const;
    bool AsksForHelp(int argc, char** argv) const;

    qmCmdLineOption* records;
    int count;
    bool help = false;
};
