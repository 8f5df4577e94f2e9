/*
 * Runs programs as child processes with captured output, manages temporary directories and files,
 * and reduces printed text to a form that compares exactly. A run sends the child's two streams to
 * files in its own TempDir and reads them back once the child has ended. The text functions walk
 * their input from left to right and ask a matcher at each index; it returns the index just past
 * its match, or 0 for none. A match has at least one character, so 0 cannot be a real end.
 */
#include "tests/test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {
// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    TempDir capture;
    // Files instead of pipes let the parent wait first and read afterwards: a child with much
    // output cannot block on a full pipe.
    std::string outPath = capture.File("stdout"), errPath = capture.File("stderr");
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argvStrings, which must not change until execv has used them.
    for (auto& s : argvStrings) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);

    RunResult result;
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers the child
        // copied from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

TempDir::TempDir() {
    char pattern[] = "/tmp/velt-test-XXXXXX";
    char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The constructor falls back to /tmp itself when mkdtemp fails, and that shared directory must
    // not be deleted.
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

std::string ReadFile(const std::string& path) { return Slurp(path); }

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Scanned by hand rather than with std::regex, which costs every file
// that uses it seconds of compiling.
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of "HH:MM:SS.t (N seconds)." at i, or 0.
size_t TimeEnd(const std::string& text, size_t i) {
    const char* const shape = "00:00:00.0 (";
    for (size_t k = 0; shape[k]; ++k, ++i) {
        if (i >= text.size()) return 0;
        if (shape[k] == '0' ? !IsDigit(text[i]) : text[i] != shape[k]) return 0;
    }
    const size_t close = text.find(')', i);
    const std::string tail = "seconds).";
    // At least "seconds" must fit between i and the bracket, and one character must follow it. For
    // "00:00:01.5 (2 seconds)." at 0, i is now 12 and close is 21, so the tail is compared from 14
    // and the end is 23.
    if (close == std::string::npos || close + 2 > text.size() || close < i + tail.size() - 2) return 0;
    if (text.compare(close - (tail.size() - 2), tail.size(), tail) != 0) return 0;
    return close + 2;
}

// The end of a percentage line at i (spaces, digits, "%\r"), or 0; its
// number into percent.
size_t ProgressEnd(const std::string& text, size_t i, int* percent = nullptr) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t digits = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    // "  42%\r" at 0 ends at 6 with percent 42.
    if (i == digits || text.compare(i, 2, "%\r") != 0) return 0;
    if (percent) *percent = std::atoi(text.c_str() + digits);
    return i + 2;
}

}  // namespace

std::string MaskTimes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (const size_t end = TimeEnd(text, i)) {
            // The match includes the closing period, so the mask puts it back.
            out += "<time>.";
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string StripProgress(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (const size_t end = ProgressEnd(text, i))
            i = end;
        else
            out += text[i++];
    }
    return out;
}

std::vector<int> ProgressPercentages(const std::string& text) {
    std::vector<int> percentages;
    for (size_t i = 0; i < text.size();) {
        int percent = 0;
        if (const size_t end = ProgressEnd(text, i, &percent)) {
            percentages.push_back(percent);
            i = end;
        } else {
            ++i;
        }
    }
    return percentages;
}

std::string CorpusDir() {
#ifdef VELT_CORPUS_DIR
    std::string dir = VELT_CORPUS_DIR;
    if (FileExists(dir + "/README.md")) return dir;
#endif
    return "";
}
