// qmParser: the scene-language tokenizer with one token of look-ahead,
// line-numbered parse errors, one error flag and a reading percentage.
#pragma once

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/progress.h"
#include "core/vector.h"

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

// Display names used by the mismatch messages, indexed by qmTokenKind.
const char* TokenKindName(qmTokenKind kind);

// Where a statement matched by qmParser::Match ends, and its string.
struct qmParserMatch {
    size_t position = 0;
    int lines = 0;
    const char* string = nullptr;  // in the parser's block, not terminated
    size_t stringLength = 0;
};

// The reading percentage of one load: the bytes of the scene file and of
// every file it includes, shown as one meter.
struct qmParserMeter {
    qmProgress progress;
    long long metered = 0;  // bytes shown so far
    long long total = 0;    // bytes of the files opened so far
    // Totals beyond the meter's int count are shown in units of 2^shift
    // bytes.
    int shift = 0;
    // Adds a file's bytes to the total; the percentage never goes back.
    void Grow(long long size);
};

class qmParser {
public:
    static const int TextSize = 4096;

    qmParser() = default;
    // Closes the file if Close was never called, so nothing leaks.
    ~qmParser();
    qmParser(const qmParser&) = delete;
    qmParser& operator=(const qmParser&) = delete;

    // The scene file. Its meter counts its own bytes and foreseenBytes,
    // those of the files it is known to include.
    bool Open(const char* path, long long foreseenBytes = 0);
    // Opens a file that includer's current token names: its bytes join
    // includer's meter where that token ends, growing its total unless
    // they were foreseen, and its messages name it before their line.
    // Close hands the meter back to the includer, which must outlive this
    // parser's reading.
    bool OpenIncluded(const char* path, qmParser& includer, bool foreseen);
    // Only to look a file over: no meter and no messages.
    bool OpenSilent(const char* path);
    void Close();
    const char* GetFileName() const { return fileName; }

    qmTokenKind PeekKind() const { return kind; }
    void ReadToken(qmTokenKind expected);
    int ReadInt();
    float ReadFloat();
    const char* ReadString();
    const char* ReadKey();
    // Inline, with the first bytes compared here: most keys a statement
    // tries differ at once.
    static bool KeyIs(const char* text, const char* literal) {
        return text[0] == literal[0] && std::strcmp(text, literal) == 0;
    }

    void Error(const char* message);
    // Whether an error was set since the last call; clears the flag.
    bool TakeError();
    // Whether any parse error was printed since Open. Readers take the
    // flag at their own points, so only this says whether the whole file
    // was read cleanly.
    bool AnyErrorPrinted() const { return printed > 0; }
    void ErrorExpected(qmTokenKind expected);

    // "< a b c >" when the current token is its "<": the three numbers and
    // the ">" taken straight from the block buffer, the token after them
    // scanned, true. Only for the plain form: numbers and white space, all
    // within the block, no progress line due on the way; anything else
    // leaves the parser untouched and returns false, for the token by token
    // reading with its messages. Ints must be int tokens of at most eight
    // digits.
    bool TakeFloatTriple(float out[3]) { return TakeTriple(out, nullptr); }
    bool TakeIntTriple(int out[3]) { return TakeTriple(nullptr, out); }
    // The same for a whole entry "key < a b c >" when the current token is
    // that key.
    bool TakeFloatEntry(const char* key, float out[3]) { return TakeEntry(key, out, nullptr); }
    bool TakeIntEntry(const char* key, int out[3]) { return TakeEntry(key, nullptr, out); }
    // Such entries one after another, at most room of them, their values
    // three by three into out; returns how many were taken. Stops before
    // the first entry that is not plain, or for ints holds one outside
    // [0, below), which is then the current token for the token by token
    // reading.
    int TakeFloatEntries(const char* key, float* out, int room) { return TakeEntries(key, out, nullptr, room, 0); }
    int TakeIntEntries(const char* key, int* out, int room, int below) {
        return TakeEntries(key, nullptr, out, room, below);
    }

    // A statement in one plain form, from the current token on: pattern
    // holds its tokens separated by single spaces, the first one a bracket
    // (the current token), "f" a number read as ReadFloat reads it (into
    // floats, in order), "s" a string, any other word a key met exactly.
    // Numbers, white space, nothing past the block or where the meter
    // would print. Moves nothing: Commit then takes the statement, the
    // token after it becoming current; valid until the parser moves.
    bool Match(const char* pattern, float* floats, qmParserMatch& match) const;
    void Commit(const qmParserMatch& match);

    int Line() const { return line; }
    const char* Text() const { return text; }

    // The text conversions of ReadInt and ReadFloat, exposed for tests.
    static int ConvertInt(const char* text);
    static float ConvertFloat(const char* text);

private:
    enum class Role { Scene, Included, Foreseen, Silent };
    bool OpenFile(const char* path, Role role, qmParser* includedBy, long long foreseenBytes);
    void StartMeter(long long size, Role role, qmParser* includedBy, long long foreseenBytes);
    // Shows every byte up to where the scanner stands.
    void SyncMeter();
    void Scan();
    bool TakeTriple(float* floats, int* ints);
    bool TakeEntry(const char* key, float* floats, int* ints);
    bool TakeTripleFrom(const unsigned char* p, int lines, float* floats, int* ints);
    int TakeEntries(const char* key, float* floats, int* ints, int room, int below);
    const unsigned char* TripleEnd(const unsigned char* p, int& lines, float* floats, int* ints) const;
    const unsigned char* NumberEnd(const unsigned char* p, float* f, int* i) const;
    // Next block of the file into the buffer; false at the end of the file.
    bool Fill();
    // Offset in the file of the next byte the scanner looks at.
    long long Offset() const { return bufferOffset + static_cast<long long>(bufferPos); }
    // Moves the reading percentage on to offset, where the scanner is;
    // with look, the byte there was looked at to end a token or comment
    // and left for the next scan, so the meter goes one byte on and back.
    // Within the stretch where no step prints this costs one comparison.
    void Meter(long long offset, bool look) {
        if (offset + look > quietUntil) MeterSteps(offset, look);
    }
    void MeterSteps(long long offset, bool look);
    void MeterWalk(long long steps);

    FILE* file = nullptr;
    int line = 0;
    char* fileName = nullptr;
    qmTokenKind kind = TokenEof;
    char text[TextSize] = {};
    int length = 0;  // of text, which holds no NUL byte when it is a number
    char copy[TextSize] = {};
    bool error = false;
    long long printed = 0;
    bool silent = false;

    // The file is read through this block buffer rather than byte by
    // byte through the stream, which is what keeps large meshes fast.
    unsigned char* buffer = nullptr;
    size_t bufferPos = 0;
    size_t bufferLen = 0;
    long long bufferOffset = 0;  // of buffer[0] in the file
    bool atEnd = false;
    // The meter shows how far into the scene the scanner has got: this
    // file's bytes up to the size measured at Open (a file that grows
    // while it is read stops there), from base on in the meter's count.
    // It is off for a file whose size is unknown. Each file this one
    // includes moves base on by all the bytes it brought, its own includes'
    // too.
    qmParserMeter ownMeter;
    qmParserMeter* meter = &ownMeter;  // the scene file's parser's
    qmParser* includer = nullptr;      // null for the scene file itself
    long long base = 0;
    long long firstBase = 0;  // base at Open
    long long fileSize = 0;
    // No step from the meter's count up to this offset in the file
    // prints, so Meter leaves them until it is passed; the walk then
    // takes them first.
    long long quietUntil = LLONG_MAX;
    bool counting = false;
};

// Reads a vector or colour written < x y z >, the three numbers in order.
qmVector ReadVector(qmParser& parser);
// Reads < i j k >, three ints, as ReadToken, three ReadInt and ReadToken do.
void ReadIntTriple(qmParser& parser, int out[3]);
