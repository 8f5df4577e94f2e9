// Helpers shared by the tests: running a program with captured output,
// temporary directories, whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs program with args (argv[0] is added) in directory cwd (empty: the
// current one).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "");

// A fresh directory that is removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Replaces the time text of every "HH:MM:SS.t (N seconds)." line with
// "<time>" so that timing lines compare exactly.
std::string MaskTimes(const std::string& text);

// Drops the percentage lines (spaces, digits, "%", a carriage return).
std::string StripProgress(const std::string& text);
// The percentages those lines show, in order.
std::vector<int> ProgressPercentages(const std::string& text);

// The corpus directory, or empty when this checkout has none.
std::string CorpusDir();
