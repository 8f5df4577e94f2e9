#include "scene/parser.h"

#include <cstring>

#include "core/console.h"
#include "scene/number_text.h"
#include "scene/scan_bytes.h"

using namespace qmScanBytes;

static_assert(qmScanBuffer::kPad > qmNumberText::kPad, "numerals are read with a look past their end");

namespace {

const char* const kKindNames[] = {
    "key", "string", "float", "int", "{ (begin aggregate)", "} (end aggregate)", "< (begin list)", "> (end list)",
    "eof", "unknown",
};

// A run's pieces are seen by nothing.
const auto kNoTake = [](const unsigned char*, const unsigned char*) {};

// Where a run of white space ends; its line feeds counted.
struct SpaceEnd {
    int& lines;
    const unsigned char* operator()(const unsigned char* p, const unsigned char*) const {
        while (Has(*p, kSpace)) lines += *p++ == '\n';
        return p;
    }
};

// Where a comment ends: at its line end, '\n' or '\r'.
const unsigned char* LineEnd(const unsigned char* p, const unsigned char* end) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const unsigned char* q = lf ? static_cast<const unsigned char*>(lf) : end;
    if (const void* cr = std::memchr(p, '\r', static_cast<size_t>(q - p))) q = static_cast<const unsigned char*>(cr);
    return q;
}

// White space from p on, its line feeds counted; between the tokens of
// plain text mostly a single space, taken first.
inline const unsigned char* SkipSpace(const unsigned char* p, int& lines) {
    p += *p == ' ';
    while (Has(*p, kSpace)) lines += *p++ == '\n';
    return p;
}

// The number token at p in the block, its value as ReadFloat or ReadInt
// gives it; its end, or null when there is none or its reading is left to
// the token by token path. An int must be plain; a float that is not
// plain goes to the general conversion, as ReadFloat sends it. The end
// may be the block's end, where the token may go on: whatever follows a
// number in a plain form fails at the zero there.
[[gnu::always_inline]] inline const unsigned char* NumberAt(const unsigned char* p, int& out) {
    return qmNumberText::PlainInt(p, out);
}

[[gnu::always_inline]] inline const unsigned char* NumberAt(const unsigned char* p, float& out) {
    if (const unsigned char* end = qmNumberText::PlainFloat(p, out)) return end;
    if (!IsNumberStart(*p)) return nullptr;
    const unsigned char* end = p;
    while (Has(*end, kNumber)) ++end;
    if (end - p > 64) return nullptr;
    out = TextToFloat(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
    return end;
}

// Ints of an entry run are indices below a bound.
inline bool InRange(const float*, int) { return true; }
inline bool InRange(const int* n, int below) {
    // below is not negative: a negative index is a large unsigned one.
    const unsigned bound = static_cast<unsigned>(below);
    return static_cast<unsigned>(n[0]) < bound && static_cast<unsigned>(n[1]) < bound &&
           static_cast<unsigned>(n[2]) < bound;
}

}  // namespace

const char* TokenKindName(qmTokenKind kind) {
    int k = static_cast<int>(kind);
    return (k >= 0 && k <= TokenUnknown) ? kKindNames[k] : "unknown";
}

qmParser::~qmParser() {
    if (input.IsOpen()) Close();
}

bool qmParser::Open(const char* path, long long foreseenBytes) {
    return OpenFile(path, Role::Scene, nullptr, foreseenBytes);
}

bool qmParser::OpenIncluded(const char* path, qmParser& includer, bool foreseen) {
    return OpenFile(path, foreseen ? Role::Foreseen : Role::Included, &includer, 0);
}

bool qmParser::OpenSilent(const char* path) { return OpenFile(path, Role::Silent, nullptr, 0); }

bool qmParser::OpenFile(const char* path, Role role, qmParser* includedBy, long long foreseenBytes) {
    if (input.IsOpen()) Close();
    long long size = -1;
    if (!input.Open(path, size)) return false;
    fileName = path;
    line = 1;
    StartMeter(size, role, includedBy, foreseenBytes);
    error = false;
    printed = 0;
    // A UTF-8 byte-order mark is no part of the scene; its bytes count as
    // read, like white space on the first line.
    if (input.Fill() && input.End() - input.At() >= 3 && input.At()[0] == 0xEF && input.At()[1] == 0xBB &&
        input.At()[2] == 0xBF)
        input.Skip(3);
    Scan();
    return true;
}

// An unknown size (a pipe, say) shows no percentage. An included file
// joins its includer's meter: its bytes are shown where the include
// statement's name ends, the total grown by its size unless it was
// foreseen.
void qmParser::StartMeter(long long size, Role role, qmParser* includedBy, long long foreseenBytes) {
    includer = includedBy;
    silent = role == Role::Silent;
    const long long shown = size > 0 && !silent ? size : 0;
    if (includer) {
        includer->SyncMeter();
        meter.Start(*includer->meter.Shared(), shown);
        if (shown > 0 && role == Role::Included) meter.Shared()->Grow(shown);
    } else {
        ownMeter = qmParserMeter();
        meter.Start(ownMeter, shown);
        if (!silent) ownMeter.Grow(shown + foreseenBytes);
    }
}

void qmParser::Close() {
    fileName.clear();
    input.Close();
    // Later scans yield the end of the file and move the meter no more;
    // the includer goes on after all of this file's bytes.
    const long long brought = meter.Stop();
    if (includer) {
        includer->meter.Pass(brought);
        includer->SyncMeter();
        includer = nullptr;
    }
}

// ---- Scanning ---------------------------------------------------------

// Takes a token's bytes as the runs find them, as far as the text holds.
struct qmParser::Sink {
    char* text;
    int stored = 0;
    bool cut = false;
    void operator()(const unsigned char* p, const unsigned char* q) {
        size_t n = static_cast<size_t>(q - p);
        if (n <= qmScanBuffer::kPad && stored + static_cast<int>(qmScanBuffer::kPad) < TextSize) {
            std::memcpy(text + stored, p, qmScanBuffer::kPad);
            stored += static_cast<int>(n);
            return;
        }
        const size_t room = static_cast<size_t>(TextSize - 1 - stored);
        if (n > room) {
            n = room;
            cut = true;
        }
        std::memcpy(text + stored, p, n);
        stored += static_cast<int>(n);
    }
};

void qmParser::Scan() {
    Sink sink{text};
    const int c = SkipBlank();
    bool looked = false, unterminated = false;
    if (c == EOF) {
        kind = TokenEof;
    } else if (IsNumberStart(c) || IsKeyStart(c)) {
        looked = ScanWord(c, sink);
    } else if (c == '"') {
        unterminated = !ScanString(sink);
    } else {
        ScanMark(c, sink);
    }
    meter.Move(input.Offset(), looked);
    text[sink.stored] = '\0';
    length = sink.stored;
    if (unterminated) Error("unterminated string.");
    if (sink.cut) Error("token too long.");
}

// A comment runs to its line end, which is then read as white space, where
// it counts as a line; the meter looks at that line end.
int qmParser::SkipBlank() {
    for (;;) {
        if (!input.Run(SpaceEnd{line}, kNoTake)) return EOF;
        const int c = *input.At();
        if (c != '/' && c != '#') return c;
        input.Skip(1);
        if (input.Run(LineEnd, kNoTake)) meter.Move(input.Offset(), true);
    }
}

// A number or key runs while its bytes do; the byte after it is looked at
// and left for the next token.
bool qmParser::ScanWord(int first, Sink& sink) {
    if (!IsNumberStart(first)) {
        kind = TokenKey;
        return input.Run(
            [](const unsigned char* p, const unsigned char*) {
                while (Has(*p, kKey)) ++p;
                return p;
            },
            sink);
    }
    unsigned char seen = 0;
    const bool looked = input.Run(
        [&seen](const unsigned char* p, const unsigned char*) {
            while (Has(*p, kNumber)) seen |= kClasses.of[*p++];
            return p;
        },
        sink);
    kind = (seen & kFloatMark) ? TokenFloat : TokenInt;
    return looked;
}

bool qmParser::ScanString(Sink& sink) {
    kind = TokenString;
    input.Skip(1);
    const bool closed = input.Run(
        [](const unsigned char* p, const unsigned char* end) {
            const void* quote = std::memchr(p, '"', static_cast<size_t>(end - p));
            return quote ? static_cast<const unsigned char*>(quote) : end;
        },
        sink);
    if (closed) input.Skip(1);
    return closed;
}

void qmParser::ScanMark(int c, Sink& sink) {
    input.Skip(1);
    switch (c) {
    case '<':
        kind = TokenBeginList;
        break;
    case '>':
        kind = TokenEndList;
        break;
    case '{':
        kind = TokenBeginAggregate;
        break;
    case '}':
        kind = TokenEndAggregate;
        break;
    default:
        text[sink.stored++] = static_cast<char>(c);
        kind = TokenUnknown;
    }
}

// ---- Plain forms straight from the block ------------------------------
//
// The plain "a b c >" after a "<", in one pass over the block: the same
// bytes the scanner would take as the same tokens, so the same values and
// line count. The meter would walk the whole stretch without printing, so
// leaving its calls out changes nothing; where it would print, the token
// by token path takes over.

// Inline in the entry runs: three numbers are a few dozen instructions,
// about what a call and its loop would add.
template <typename T>
[[gnu::always_inline]] inline const unsigned char* qmParser::TripleEnd(const unsigned char* p, int& lines,
                                                                      T* out) const {
    if (!(p = NumberAt(SkipSpace(p, lines), out[0]))) return nullptr;
    if (!(p = NumberAt(SkipSpace(p, lines), out[1]))) return nullptr;
    if (!(p = NumberAt(SkipSpace(p, lines), out[2]))) return nullptr;
    p = SkipSpace(p, lines);
    if (*p != '>' || p == input.End()) return nullptr;
    return p + 1;
}

template <typename T>
bool qmParser::TakeTriple(T* out) {
    if (kind != TokenBeginList) return false;
    return TakeTripleFrom(input.At(), 0, out);
}

template <typename T>
bool qmParser::TakeEntry(const char* key, T* out) {
    if (kind != TokenKey || !KeyIs(text, key)) return false;
    int lines = 0;
    const unsigned char* p = SkipSpace(input.At(), lines);
    if (*p != '<') return false;
    return TakeTripleFrom(p + 1, lines, out);
}

template <typename T>
bool qmParser::TakeTripleFrom(const unsigned char* p, int lines, T* out) {
    p = TripleEnd(p, lines, out);
    if (!p || !meter.Quiet(input.OffsetOf(p))) return false;
    line += lines;
    input.MoveTo(p);
    Scan();
    return true;
}

// A run of entries is taken entry by entry as above, and where the next
// one starts with the same key, that key is taken too without the scanner:
// the state after it (position, line, current token) is the one the
// scanner gives, the key's text being the same.
template <typename T>
int qmParser::TakeEntries(const char* key, T* out, int room, int below) {
    const size_t keyLength = std::strlen(key);
    if (kind != TokenKey || static_cast<size_t>(length) != keyLength || std::memcmp(text, key, keyLength) != 0)
        return 0;
    const unsigned char* const end = input.End();
    const unsigned char* p = input.At();  // after the current key
    int lines = 0;                        // from line to the current key's line
    int taken = 0;
    while (taken < room) {
        T* const values = out + 3 * taken;
        int entryLines = 0;
        const unsigned char* q = SkipSpace(p, entryLines);
        if (*q != '<') break;
        q = TripleEnd(q + 1, entryLines, values);
        if (!q || !meter.Quiet(input.OffsetOf(q)) || !InRange(values, below)) break;
        ++taken;
        lines += entryLines;
        int keyLines = 0;
        const unsigned char* const r = SkipSpace(q, keyLines);
        size_t same = 0;  // keys are a few bytes: compared here, not by a call
        while (same < keyLength && r[same] == static_cast<unsigned char>(key[same])) ++same;
        if (r + keyLength < end && same == keyLength && !Has(r[keyLength], kKey) &&
            meter.Quiet(input.OffsetOf(r + keyLength) + 1)) {
            p = r + keyLength;
            lines += keyLines;
            continue;
        }
        // The run ends with this entry; the scanner takes the token after.
        line += lines;
        input.MoveTo(q);
        Scan();
        return taken;
    }
    // Stopped before the entry at p, whose key is the current token.
    line += lines;
    input.MoveTo(p);
    return taken;
}

template bool qmParser::TakeTriple(float*);
template bool qmParser::TakeTriple(int*);
template bool qmParser::TakeEntry(const char*, float*);
template bool qmParser::TakeEntry(const char*, int*);
template int qmParser::TakeEntries(const char*, float*, int, int);
template int qmParser::TakeEntries(const char*, int*, int, int);

// The pattern is walked item by item over the block, from the byte after
// the current token; nothing moves until Commit.
bool qmParser::Match(const char* pattern, float* floats, qmParserMatch& match) const {
    auto isMark = [](char c) { return c == '{' || c == '}' || c == '<' || c == '>'; };
    const char* item = pattern;
    const qmTokenKind first = *item == '{'   ? TokenBeginAggregate
                              : *item == '}' ? TokenEndAggregate
                              : *item == '<' ? TokenBeginList
                              : *item == '>' ? TokenEndList
                                             : TokenUnknown;
    if (first == TokenUnknown || kind != first) return false;
    ++item;
    const unsigned char* const end = input.End();
    const unsigned char* p = input.At();
    int lines = 0;
    match.string = nullptr;
    match.stringLength = 0;
    while (*item == ' ') {
        ++item;
        const bool single = item[1] == ' ' || item[1] == '\0';
        p = SkipSpace(p, lines);
        if (single && *item == 'f') {
            // A number must end within the block, as the last item may.
            p = NumberAt(p, *floats++);
            if (!p || p == end) return false;
        } else if (single && *item == 's') {
            // No escapes and no line count inside; a NUL byte would end the
            // name the token by token reading looks up, so it is refused
            // here, as is the zero after the block's data. Names are short:
            // one loop looks for all three.
            if (*p != '"') return false;
            const unsigned char* q = p + 1;
            while (*q != '"' && *q != '\0') ++q;
            if (*q != '"' || q - p - 1 >= TextSize) return false;
            match.string = reinterpret_cast<const char*>(p + 1);
            match.stringLength = static_cast<size_t>(q - p - 1);
            p = q + 1;
        } else if (single && isMark(*item)) {
            if (*p != static_cast<unsigned char>(*item)) return false;
            ++p;
        } else {
            // A key: the same bytes (the zero after the block's data differs
            // from any), and no key byte after them within the block.
            size_t k = 0;
            for (; item[k] != ' ' && item[k] != '\0'; ++k)
                if (p[k] != static_cast<unsigned char>(item[k])) return false;
            if (p + k >= end || Has(p[k], kKey)) return false;
            p += k;
            item += k - 1;
        }
        ++item;
    }
    if (!meter.Quiet(input.OffsetOf(p))) return false;
    match.length = static_cast<size_t>(p - input.At());
    match.lines = lines;
    return true;
}

void qmParser::Commit(const qmParserMatch& match) {
    line += match.lines;
    input.Skip(match.length);
    Scan();
}

// ---- Token by token ---------------------------------------------------

void qmParser::ReadToken(qmTokenKind expected) {
    if (kind != expected) ErrorExpected(expected);
    Scan();
}

// A number token's text is read by the same plain readers as the block's
// numbers, anything else by the general conversions.
int qmParser::ReadInt() {
    int value = 0;
    if (kind != TokenInt) {
        ErrorExpected(TokenInt);
        value = ConvertInt(text);
    } else if (!qmNumberText::PlainInt(reinterpret_cast<const unsigned char*>(text), value)) {
        value = ConvertInt(text);
    }
    Scan();
    return value;
}

float qmParser::ReadFloat() {
    float value = 0.0f;
    if (kind != TokenFloat && kind != TokenInt) {
        ErrorExpected(TokenFloat);
        value = ConvertFloat(text);
    } else if (!qmNumberText::PlainFloat(reinterpret_cast<const unsigned char*>(text), value)) {
        value = TextToFloat(text, text + length);
    }
    Scan();
    return value;
}

const char* qmParser::ReadString() {
    if (kind != TokenString) ErrorExpected(TokenString);
    // The token's length is known; a string holding a NUL byte reads the
    // same up to it either way.
    std::memcpy(copy, text, static_cast<size_t>(length) + 1);
    Scan();
    return copy;
}

const char* qmParser::ReadKey() {
    if (kind != TokenKey) ErrorExpected(TokenKey);
    std::memcpy(copy, text, static_cast<size_t>(length) + 1);
    Scan();
    return copy;
}

int qmParser::ConvertInt(const char* s) { return TextToInt(s); }

float qmParser::ConvertFloat(const char* s) { return TextToFloat(s, s + std::strlen(s)); }

// ---- Messages ---------------------------------------------------------

void qmParser::Error(const char* message) {
    error = true;
    ++printed;
    if (silent) return;
    if (includer)
        gConsole.Print("qmParser::ReadToken(): parse error, %s line %d: %s\n", fileName.c_str(), line, message);
    else
        gConsole.Print("qmParser::ReadToken(): parse error, line %d: %s\n", line, message);
}

bool qmParser::TakeError() {
    bool was = error;
    error = false;
    return was;
}

// An included file is named before its line; the scene file itself is
// not.
void qmParser::ErrorExpected(qmTokenKind expected) {
    error = true;
    ++printed;
    if (silent) return;
    const char* const file = includer ? fileName.c_str() : "";
    const char* const space = includer ? " " : "";
    if (text[0] != '\0')
        gConsole.Print("qmParser::ReadToken(): parse error, %s%sline %d: expected `%s', encountered `%s' (\"%s\").\n",
                       file, space, line, TokenKindName(expected), TokenKindName(kind), text);
    else
        gConsole.Print("qmParser::ReadToken(): parse error, %s%sline %d: expected `%s', encountered `%s'.\n", file,
                       space, line, TokenKindName(expected), TokenKindName(kind));
}

qmVector ReadVector(qmParser& parser) {
    qmVector v;
    float plain[3];
    if (parser.TakeFloatTriple(plain)) {
        v.x = plain[0];
        v.y = plain[1];
        v.z = plain[2];
        return v;
    }
    parser.ReadToken(TokenBeginList);
    v.x = parser.ReadFloat();
    v.y = parser.ReadFloat();
    v.z = parser.ReadFloat();
    parser.ReadToken(TokenEndList);
    return v;
}

void ReadIntTriple(qmParser& parser, int out[3]) {
    if (parser.TakeIntTriple(out)) return;
    parser.ReadToken(TokenBeginList);
    out[0] = parser.ReadInt();
    out[1] = parser.ReadInt();
    out[2] = parser.ReadInt();
    parser.ReadToken(TokenEndList);
}
