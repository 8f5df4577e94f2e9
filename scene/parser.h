// qmParser: the scene-language tokenizer with one token of look-ahead,
// line-numbered parse errors, one error flag and a reading percentage.
#pragma once

#include <cstring>
#include <string>

#include "core/vector.h"
#include "scene/parser_meter.h"
#include "scene/scan_buffer.h"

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
    size_t length = 0;  // bytes from the scan position to its end
    int lines = 0;
    const char* string = nullptr;  // in the parser's block, not terminated
    size_t stringLength = 0;
};

class qmParser {
public:
    static const int TextSize = 4096;

    qmParser() = default;
    // Hands the meter back to an includer if Close was never called.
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
    const char* GetFileName() const { return fileName.c_str(); }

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
    bool TakeFloatTriple(float out[3]) { return TakeTriple(out); }
    bool TakeIntTriple(int out[3]) { return TakeTriple(out); }
    // The same for a whole entry "key < a b c >" when the current token is
    // that key.
    bool TakeFloatEntry(const char* key, float out[3]) { return TakeEntry(key, out); }
    bool TakeIntEntry(const char* key, int out[3]) { return TakeEntry(key, out); }
    // Such entries one after another, at most room of them, their values
    // three by three into out; returns how many were taken. Stops before
    // the first entry that is not plain, or for ints holds one outside
    // [0, below) (below >= 0), which is then the current token for the
    // token by token reading.
    int TakeFloatEntries(const char* key, float* out, int room) { return TakeEntries(key, out, room, 0); }
    int TakeIntEntries(const char* key, int* out, int room, int below) { return TakeEntries(key, out, room, below); }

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
    // The text of the token being scanned (defined with Scan).
    struct Sink;

    bool OpenFile(const char* path, Role role, qmParser* includedBy, long long foreseenBytes);
    void StartMeter(long long size, Role role, qmParser* includedBy, long long foreseenBytes);
    // Shows every byte up to where the scanner stands.
    void SyncMeter() { meter.Sync(input.Offset()); }

    // The next token, made current; the meter follows the offset reached.
    void Scan();
    // White space and comments: the first byte after them, or EOF.
    int SkipBlank();
    // A number or key (true when the byte after it was looked at), a
    // string (true when its closing quote was met), a mark.
    bool ScanWord(int first, Sink& sink);
    bool ScanString(Sink& sink);
    void ScanMark(int c, Sink& sink);

    template <typename T>
    bool TakeTriple(T* out);
    template <typename T>
    bool TakeEntry(const char* key, T* out);
    template <typename T>
    bool TakeTripleFrom(const unsigned char* p, int lines, T* out);
    template <typename T>
    int TakeEntries(const char* key, T* out, int room, int below);
    // The byte after a plain "a b c >" at p, or null; nothing moves.
    template <typename T>
    const unsigned char* TripleEnd(const unsigned char* p, int& lines, T* out) const;

    qmScanBuffer input;
    int line = 0;
    std::string fileName;
    qmTokenKind kind = TokenEof;
    // The current token's text and a copy handed out by ReadString and
    // ReadKey; the text has the block's padding behind it, for the numeral
    // readers' look past its end.
    char text[TextSize + qmScanBuffer::kPad] = {};
    int length = 0;  // of text, which holds no NUL byte when it is a number
    char copy[TextSize] = {};
    bool error = false;
    long long printed = 0;
    bool silent = false;

    qmParserMeter ownMeter;        // the scene file's, shared with its includes
    qmFileMeter meter;             // this file's bytes on it
    qmParser* includer = nullptr;  // null for the scene file itself
};

// Reads a vector or colour written < x y z >, the three numbers in order.
qmVector ReadVector(qmParser& parser);
// Reads < i j k >, three ints, as ReadToken, three ReadInt and ReadToken do.
void ReadIntTriple(qmParser& parser, int out[3]);
