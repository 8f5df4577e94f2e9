// qmCmdLineOption and qmCmdLine: the option table both programs declare
// their switches and positional parameters in, with parsing and usage text.
#pragma once

struct qmCmdLineOption {
    enum Kind { Int = 0, Bool = 1, Float = 2, String = 3 };

    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, int* storage);
    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, bool* storage);
    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, float* storage);
    qmCmdLineOption(const char* name, const char* placeholder, const char* def, const char* help, char* storage,
                    int size);

    void SetValue(const char* text);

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
    bool Parse(int argc, char** argv);
    void PrintUsage(const char* argv0) const;

private:
    qmCmdLineOption* records;
    int count;
};
