// qmModelInput: the bytes of a model file as the readers take them, line
// by line for text and a few bytes at a time for binary data. A file is
// read in blocks, so memory does not grow with the file; bytes already in
// memory (tests, fuzzers) are read in place.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class qmModelInput {
public:
    // Reads file (not owned) from its current position, blockBytes at a
    // time (the fuzzers use tiny blocks to reach every block end).
    explicit qmModelInput(FILE* file, size_t blockBytes = kBlockBytes);
    qmModelInput(const char* data, size_t size);
    qmModelInput(const qmModelInput&) = delete;
    qmModelInput& operator=(const qmModelInput&) = delete;

    // The next line without its line feed, valid until the next call.
    // False at the end of the input, or when the input cannot be read or a
    // line is longer than kMaxLineBytes (Problem() then says so).
    bool NextLine(const char*& begin, const char*& end);

    // Makes the next n bytes (at most kMaxNeed, and at most the block size)
    // readable at Bytes(); false
    // when the input ends first.
    bool Need(size_t n) { return static_cast<size_t>(lim - cur) >= n || NeedMore(n); }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(cur); }
    void Consume(size_t n) { cur += n; }
    // Passes over n bytes; false when the input ends first.
    bool Skip(unsigned long long n);

    // Whether the input starts with these bytes; reads nothing away.
    bool StartsWith(const char* magic, size_t n);

    // Bytes not yet read, when the input's size is known (a regular file
    // or memory); -1 otherwise.
    long long Left() const;

    // Why reading stopped early: a read error or an overlong line; empty
    // at a plain end of input.
    const std::string& Problem() const { return problem; }
    // Whether that problem is a read error rather than the data's.
    bool ReadFailed() const { return readFailed; }

    static constexpr size_t kBlockBytes = size_t(1) << 20;
    static constexpr size_t kMaxNeed = 64;
    static constexpr size_t kMaxLineBytes = size_t(64) << 20;

private:
    // Reads more of the file behind the unread bytes; false when nothing
    // more comes.
    bool Refill();
    bool NeedMore(size_t n);

    FILE* file = nullptr;
    std::vector<char> buffer;
    const char* cur = nullptr;
    const char* lim = nullptr;
    bool atEnd = false;
    long long size = -1;          // the file's size, when known
    long long readFromFile = 0;   // bytes taken from the file so far
    std::string problem;
    bool readFailed = false;
};
