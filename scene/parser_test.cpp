// Scene tokenizer: token rules, conversions, messages, line numbers,
// progress by bytes and the bounds on hostile input.
#include "scene/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene_test_util.h"
#include "tests/capture.h"

namespace {

struct Token {
    qmTokenKind kind;
    std::string text;
    int line;
};

// Every token up to and including the end of the file.
std::vector<Token> Tokens(const std::string& content, std::string* messages = nullptr) {
    std::vector<Token> tokens;
    std::string err = CaptureStderr([&] {
        ParserFile f(content);
        if (!f.opened) return;
        for (int guard = 0; guard < 100000; ++guard) {
            Token t{f.parser.PeekKind(), f.parser.Text(), f.parser.Line()};
            tokens.push_back(t);
            if (t.kind == TokenEof) break;
            f.parser.ReadToken(t.kind);
        }
    });
    if (messages) *messages = err;
    return tokens;
}

std::string Describe(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) s += std::string(TokenKindName(t.kind)) + "[" + t.text + "] ";
    return s;
}

TEST(Parser, TokenRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sphere{", "key[sphere] { (begin aggregate)[] eof[] "},
        {"12abc", "int[12] key[abc] eof[] "},
        {"12e 12E5 12e-3x", "float[12e] float[12E5] float[12e-3] key[x] eof[] "},
        {"-1.5e-3", "float[-1.5e-3] eof[] "},
        {"- + 1-2", "int[-] int[+] int[1-2] eof[] "},
        {".5", "unknown[.] int[5] eof[] "},
        {"_a1_b2 A", "key[_a1_b2] key[A] eof[] "},
        {"key/comment { here\nnext", "key[key] key[next] eof[] "},
        {"# one\n// two\nx", "key[x] eof[] "},
        {"\"a  b\" \"\"", "string[a  b] string[] eof[] "},
        {"<1 2 3>", "< (begin list)[] int[1] int[2] int[3] > (end list)[] eof[] "},
        {"{}", "{ (begin aggregate)[] } (end aggregate)[] eof[] "},
        {", ( = \x01", "unknown[,] unknown[(] unknown[=] unknown[\x01] eof[] "},
        {"\xC8\xFF", "unknown[\xC8] unknown[\xFF] eof[] "},
        {std::string("a\0b", 3), "key[a] unknown[] key[b] eof[] "},
        {"a\r\n\t\v\fb", "key[a] key[b] eof[] "},
        {"x # comment to the end", "key[x] eof[] "},
        {"", "eof[] "},
        {"3/4", "int[3] eof[] "},
        // Either side of the length copied in one move.
        {"abcdefghijklmnop 1234567890123456.", "key[abcdefghijklmnop] float[1234567890123456.] eof[] "},
    };
    for (const auto& c : cases) {
        std::string messages;
        EXPECT_EQ(Describe(Tokens(c.first, &messages)), c.second) << "input: " << c.first;
        EXPECT_EQ(messages.find("parse error"), std::string::npos) << "input: " << c.first;
    }
}

TEST(Parser, EofRepeats) {
    ParserFile f("x");
    ASSERT_TRUE(f.opened);
    f.parser.ReadKey();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.parser.PeekKind(), TokenEof);
        f.parser.ReadToken(TokenEof);
    }
    EXPECT_FALSE(f.parser.TakeError());
}

TEST(Parser, LineNumbers) {
    // Comment lines count; a line feed inside a string does not.
    auto tokens = Tokens("# c\n\n// c\na \"x\ny\"\nb\n\nc");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].line, 4);
    EXPECT_EQ(tokens[1].text, "x\ny");
    EXPECT_EQ(tokens[1].line, 4);
    EXPECT_EQ(tokens[2].line, 5);  // physically on line 6
    EXPECT_EQ(tokens[3].line, 7);
}

TEST(Parser, ConversionsAndMessages) {
    std::string err = CaptureStderr([] {
        ParserFile f("- + 1-2 1.5 7 } \"\" \"txt\" 2.5e1 abc");
        ASSERT_TRUE(f.opened);
        qmParser& p = f.parser;
        EXPECT_EQ(p.ReadInt(), 0);
        EXPECT_EQ(p.ReadInt(), 0);
        EXPECT_EQ(p.ReadInt(), 1);
        EXPECT_FALSE(p.TakeError());
        EXPECT_EQ(p.ReadInt(), 1);  // float token: message, value 1
        EXPECT_TRUE(p.TakeError());
        EXPECT_EQ(p.ReadFloat(), 7.0f);  // int accepted silently
        EXPECT_FALSE(p.TakeError());
        p.ReadToken(TokenEndList);  // consumes the }
        EXPECT_EQ(p.PeekKind(), TokenString);
        p.ReadToken(TokenKey);  // empty string: short form
        EXPECT_STREQ(p.ReadKey(), "txt");  // long form, still returns the text
        EXPECT_EQ(p.ReadFloat(), 25.0f);
        EXPECT_EQ(p.ReadFloat(), 0.0f);  // key: message, value 0
        EXPECT_TRUE(p.TakeError());
        EXPECT_FALSE(p.TakeError());
        EXPECT_EQ(p.PeekKind(), TokenEof);
    });
    EXPECT_EQ(NoProgress(err),
              "qmParser::ReadToken(): parse error, line 1: expected `int', encountered `float' (\"1.5\").\n"
              "qmParser::ReadToken(): parse error, line 1: expected `> (end list)', encountered `} (end "
              "aggregate)'.\n"
              "qmParser::ReadToken(): parse error, line 1: expected `key', encountered `string'.\n"
              "qmParser::ReadToken(): parse error, line 1: expected `key', encountered `string' (\"txt\").\n"
              "qmParser::ReadToken(): parse error, line 1: expected `float', encountered `key' (\"abc\").\n");
}

TEST(Parser, ErrorNamesLineOfLookAhead) {
    std::string err = CaptureStderr([] {
        ParserFile f("a\n\n}");
        f.parser.ReadKey();
        f.parser.Error("unknown key.");
        f.parser.ReadToken(TokenEndAggregate);
        f.parser.ReadToken(TokenEof);
        EXPECT_TRUE(f.parser.TakeError());
    });
    EXPECT_EQ(NoProgress(err), "qmParser::ReadToken(): parse error, line 3: unknown key.\n");
}

TEST(Parser, KeyIsExact) {
    EXPECT_TRUE(qmParser::KeyIs("sphere", "sphere"));
    EXPECT_FALSE(qmParser::KeyIs("Sphere", "sphere"));
    EXPECT_FALSE(qmParser::KeyIs("spheres", "sphere"));
}

TEST(Parser, IntConversionSaturates) {
    EXPECT_EQ(qmParser::ConvertInt("2147483647"), 2147483647);
    EXPECT_EQ(qmParser::ConvertInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(qmParser::ConvertInt("99999999999999999999999"), 2147483647);
    EXPECT_EQ(qmParser::ConvertInt("-99999999999999999999999"), -2147483647 - 1);
    EXPECT_EQ(qmParser::ConvertInt("12e5"), 12);
    EXPECT_EQ(qmParser::ConvertInt("abc"), 0);
}

// The conversion must give exactly what strtod followed by rounding to
// float gives.
TEST(Parser, FloatConversionMatchesStrtod) {
    std::vector<std::string> texts = {
        "0",        "-0",         "1",          "-1.5e-3",       "0.1",         "3.4028235e38", "3.4028236e38",
        "1e39",     "-1e39",      "1e-46",      "1.4e-45",       "123456789012345678901234", "0.000000000000000000001",
        "1-2",      "1e",         "1e+",        "1.5.3",         "-",           "+",            "00012.500",
        "9007199254740993", "1.00000005960464477539062", "1e22", "1e23", "4.5e-23", "12345678901234567890",
        "0.1e1",    "1.e1",       "1e0000000000000000000005", "1e-99999999999", "1e99999999999",
    };
    std::mt19937 random(12345);
    char buffer[64];
    for (int i = 0; i < 20000; ++i) {
        unsigned long long m = random() % 100000000ull;
        int digits = static_cast<int>(random() % 9);
        int exponent = static_cast<int>(random() % 80) - 40;
        std::snprintf(buffer, sizeof buffer, "%s%llu", (random() & 1) ? "-" : "", m);
        std::string s = buffer;
        if (digits > 0 && static_cast<int>(s.size()) > digits + 1) s.insert(s.size() - digits, ".");
        if (random() % 3 == 0) s += "e" + std::to_string(exponent);
        texts.push_back(s);
    }
    for (const std::string& t : texts) {
        float expected = static_cast<float>(std::strtod(t.c_str(), nullptr));
        float got = qmParser::ConvertFloat(t.c_str());
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << t << ": " << expected << " vs " << got;
    }
}

// A UTF-8 byte-order mark at the start is no token and no line; its
// bytes are read like white space. Anywhere else its bytes are unknown
// tokens, as any byte above 127.
TEST(Parser, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(Describe(Tokens(bom + "a\nb")), "key[a] key[b] eof[] ");
    EXPECT_EQ(Tokens(bom + "a\nb")[1].line, 2);
    EXPECT_EQ(Describe(Tokens(bom)), "eof[] ");
    EXPECT_EQ(Describe(Tokens(bom + bom)), "unknown[\xEF] unknown[\xBB] unknown[\xBF] eof[] ");
    EXPECT_EQ(Describe(Tokens(" " + bom)), "unknown[\xEF] unknown[\xBB] unknown[\xBF] eof[] ");
    EXPECT_EQ(Describe(Tokens("\xEF\xBB")), "unknown[\xEF] unknown[\xBB] eof[] ");
    EXPECT_EQ(CaptureStderr([&] { ParserFile f(bom + "ab"); }), "  20%\r  40%\r  60%\r  80%\r 100%\r");
}

// A file opened for another's include statement names itself before the
// line of its messages and shares the includer's meter; a silent one
// prints nothing at all.
TEST(Parser, IncludedAndSilentFiles) {
    std::unique_ptr<ParserFile> file;
    std::string err = CaptureStderr([&] { file = std::make_unique<ParserFile>("include \"inner.txt\""); });
    ParserFile& outer = *file;
    const std::string inner = outer.dir.File("inner.txt");
    WriteFile(inner, "\n5");
    err += CaptureStderr([&] {
        outer.parser.ReadKey();
        qmParser p;
        ASSERT_TRUE(p.OpenIncluded(inner.c_str(), outer.parser, false));
        p.ReadKey();
        p.Error("message.");
        p.Close();
        outer.parser.ReadString();
        outer.parser.ReadToken(TokenEof);
        outer.parser.Error("outer.");
    });
    EXPECT_EQ(NoProgress(err), "qmParser::ReadToken(): parse error, " + inner +
                                   " line 2: expected `key', encountered `int' (\"5\").\n"
                                   "qmParser::ReadToken(): parse error, " + inner + " line 2: message.\n"
                                   "qmParser::ReadToken(): parse error, line 1: outer.\n");
    EXPECT_EQ(err.substr(err.rfind('\r') - 5, 5), " 100%");
    err = CaptureStderr([&] {
        qmParser p;
        ASSERT_TRUE(p.OpenSilent(inner.c_str()));
        p.ReadKey();
        p.Error("message.");
        EXPECT_TRUE(p.TakeError());
        p.Close();
    });
    EXPECT_EQ(err, "");
}

// An included file's bytes join its includer's meter where the include
// statement's name ends: the total grows by them when they were not
// foreseen, and holds them from the start when they were. On files this
// small every step prints, which pins each byte's step and the places of
// the messages among the lines.
TEST(Parser, IncludedFileJoinsTheMeter) {
    TempDir dir;
    WriteFile(dir.File("outer.txt"), "a include \"in\" b");
    WriteFile(dir.File("in.txt"), "\n5 # c\nk");
    const std::string in = dir.File("in.txt");
    auto read = [&](bool foreseen) {
        return CaptureStderr([&] {
            qmParser outer;
            ASSERT_TRUE(outer.Open(dir.File("outer.txt").c_str(), foreseen ? 8 : 0));
            outer.ReadKey();
            outer.ReadKey();
            qmParser included;
            ASSERT_TRUE(included.OpenIncluded(in.c_str(), outer, foreseen));
            included.ReadKey();
            included.Error("message.");
            included.ReadKey();
            included.Close();
            outer.ReadString();
            outer.ReadKey();
            outer.ReadToken(TokenEof);
        });
    };
    EXPECT_EQ(read(false),
              "   6%\r  13%\r   6%\r  13%\r  19%\r  25%\r  31%\r  38%\r  44%\r  50%\r  56%\r  63%\r  56%\r  63%\r  69%\r"
              "  75%\r  81%\r  88%\r  89%\r  90%\r  92%\r"
              "qmParser::ReadToken(): parse error, " + in + " line 2: expected `key', encountered `int' (\"5\").\n"
              "  92%\r  93%\r  94%\r  95%\r  96%\r  96%\r  98%\r"
              "qmParser::ReadToken(): parse error, " + in + " line 3: message.\n"
              "  99%\r 100%\r");
    EXPECT_EQ(read(true),
              "   4%\r   8%\r   4%\r   8%\r  13%\r  17%\r  21%\r  25%\r  29%\r  33%\r  38%\r  42%\r  38%\r  42%\r  46%\r"
              "  50%\r  54%\r  58%\r  63%\r  67%\r  71%\r  67%\r"
              "qmParser::ReadToken(): parse error, " + in + " line 2: expected `key', encountered `int' (\"5\").\n"
              "  71%\r  75%\r  79%\r  83%\r  88%\r  83%\r  88%\r  92%\r"
              "qmParser::ReadToken(): parse error, " + in + " line 3: message.\n"
              "  96%\r 100%\r");
}

TEST(Parser, ProgressCountsBytesAndPushBacks) {
    // Five bytes: every step prints. The space after "ab" is read, pushed
    // back (taken off) and read again.
    std::string err = CaptureStderr([] {
        ParserFile f("ab cd");
        f.parser.ReadKey();
        f.parser.ReadKey();
        EXPECT_EQ(f.parser.PeekKind(), TokenEof);
    });
    EXPECT_EQ(err, "  20%\r  40%\r  60%\r  40%\r  60%\r  80%\r 100%\r");

    EXPECT_EQ(CaptureStderr([] { ParserFile f(""); }), "");

    // A comment running to the end of the file takes nothing off.
    EXPECT_EQ(CaptureStderr([] { ParserFile f("#ab"); }), "  33%\r  67%\r 100%\r");
    EXPECT_EQ(CaptureStderr([] { ParserFile f("#a\n"); }), "  33%\r  67%\r 100%\r  67%\r 100%\r");
}

// Messages come between the lines the meter has printed so far: on a
// small file every step prints, the byte after a number or key is shown
// and taken back, and the error about a token is printed after the look
// at the byte behind it.
TEST(Parser, ProgressLinesInterleaveWithMessages) {
    std::string err = CaptureStderr([] {
        ParserFile f("a 1.5 }");
        f.parser.ReadFloat();
        f.parser.ReadInt();
        f.parser.ReadToken(TokenEndAggregate);
        f.parser.ReadToken(TokenEof);
    });
    EXPECT_EQ(err,
              "  14%\r  29%\r  14%\r"
              "qmParser::ReadToken(): parse error, line 1: expected `float', encountered `key' (\"a\").\n"
              "  29%\r  43%\r  57%\r  71%\r  86%\r  71%\r"
              "qmParser::ReadToken(): parse error, line 1: expected `int', encountered `float' (\"1.5\").\n"
              "  86%\r 100%\r");
}

TEST(Parser, ProgressOnThousandBytes) {
    std::string err = CaptureStderr([] {
        ParserFile f(std::string(1000, 'a'));
        EXPECT_EQ(std::strlen(f.parser.Text()), 1000u);
    });
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < err.size(); ++i)
        if (err[i] == '\r') {
            lines.push_back(err.substr(start, i - start));
            start = i + 1;
        }
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[0], "   0%");
    EXPECT_EQ(lines[1], "   1%");
    EXPECT_EQ(lines[2], "   2%");
    EXPECT_EQ(lines[100], " 100%");
    EXPECT_EQ(lines[101], " 100%");
}

// A file of many blocks, with tokens and comments running over block ends
// and progress steps: tokens, line numbers and every progress line are
// what reading it byte by byte gives. The byte rule: every byte read
// counts one step; the byte ending a number or key, and the line end
// ending a comment, are pushed back (one step back) and read again.
TEST(Parser, LargeFileReadsAsByteByByte) {
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string content;
    std::vector<Token> expected;
    std::vector<int> steps;  // +1 or -1 per byte step
    int line = 1;
    auto read = [&](const std::string& bytes) {
        content += bytes;
        steps.insert(steps.end(), bytes.size(), +1);
    };
    // The next byte is read and pushed back before it is read for good.
    auto pushBack = [&] {
        steps.push_back(+1);
        steps.push_back(-1);
    };
    const char* const spaces[] = {" ", "\t", "\n", "\r\n", "  \n\n", " \f\v "};
    while (content.size() < 300000) {
        const std::string space = spaces[pick(6)];
        for (char c : space) line += c == '\n';
        read(space);
        switch (pick(7)) {
        case 0:
        case 1: {
            std::string key = "k" + std::to_string(random() % 100000) + (pick(2) ? "_x" : "");
            if (pick(50) == 0) key = std::string(600 + pick(400), 'w');  // long tokens cross block ends too
            expected.push_back({TokenKey, key, line});
            read(key);
            break;
        }
        case 2:
        case 3: {
            const bool isFloat = pick(2);
            std::string number = (pick(3) ? "" : "-") + std::to_string(random() % 1000000) +
                                 (isFloat ? "." + std::to_string(pick(1000)) + (pick(4) ? "" : "e-3") : "");
            expected.push_back({isFloat ? TokenFloat : TokenInt, number, line});
            read(number);
            break;
        }
        case 4: {
            std::string text = "name " + std::to_string(pick(1000));
            if (pick(8) == 0) text += "\nwith a line end";
            expected.push_back({TokenString, text, line});
            read("\"" + text + "\"");
            break;
        }
        case 5: {
            const char* const marks[] = {"{", "}", "<", ">", "@"};
            const qmTokenKind kinds[] = {TokenBeginAggregate, TokenEndAggregate, TokenBeginList, TokenEndList,
                                         TokenUnknown};
            int m = pick(5);
            expected.push_back({kinds[m], m == 4 ? "@" : "", line});
            read(marks[m]);
            continue;  // no push-back after these
        }
        default: {
            read(std::string(pick(2) ? "#" : "/") + "comment " + std::string(pick(300), 'c'));
            // The line end stops the comment and is read again as space.
            pushBack();
            read("\n");
            ++line;
            continue;
        }
        }
        // A number or key ends at the next byte, read and pushed back; a
        // string ends at its quote, where this push-back is the space's.
        if (expected.back().kind != TokenString) pushBack();
    }
    read("\n");
    ++line;
    expected.push_back({TokenEof, "", line});

    std::vector<Token> tokens;
    std::string err = CaptureStderr([&] {
        ParserFile f(content);
        ASSERT_TRUE(f.opened);
        for (;;) {
            Token t{f.parser.PeekKind(), f.parser.Text(), f.parser.Line()};
            tokens.push_back(t);
            if (t.kind == TokenEof) break;
            f.parser.ReadToken(t.kind);
        }
    });
    ASSERT_EQ(tokens.size(), expected.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        ASSERT_EQ(tokens[i].kind, expected[i].kind) << i;
        ASSERT_EQ(tokens[i].text, expected[i].text) << i;
        ASSERT_EQ(tokens[i].line, expected[i].line) << i;
    }
    std::string model = CaptureStderr([&] {
        qmProgress progress(static_cast<int>(content.size()));
        for (int step : steps) progress.Advance(step);
    });
    EXPECT_EQ(err, model);
}

// Bytes appended after Open are read as tokens but not shown: the meter
// stops at the size it was given, the look past a token there included.
TEST(Parser, ProgressStopsAtSizeMeasuredAtOpen) {
    std::string content;
    for (int i = 0; content.size() < 100000; ++i) content += "k" + std::to_string(i) + " ";
    const std::string more = "extra1 extra2";
    int keys = 0;
    std::string err = CaptureStderr([&] {
        ParserFile f(content);
        ASSERT_TRUE(f.opened);
        // The first block is in; the rest of the file is read later.
        FILE* out = std::fopen(f.dir.File("scene.txt").c_str(), "ab");
        ASSERT_NE(out, nullptr);
        std::fputs(more.c_str(), out);
        std::fclose(out);
        for (; f.parser.PeekKind() == TokenKey; ++keys) f.parser.ReadKey();
        EXPECT_EQ(f.parser.PeekKind(), TokenEof);
    });
    std::string grown = content + more;
    int expectedKeys = 0;
    std::string model = CaptureStderr([&] {
        // Each key is read, the byte after it looked at and left, then the
        // space read; bytes past the measured size make no steps.
        qmProgress progress(static_cast<int>(content.size()));
        long long at = 0;
        const long long size = static_cast<long long>(content.size());
        auto step = [&](int s) {
            if (s > 0 ? at + 1 <= size : at <= size) progress.Advance(s);
            at += s;
        };
        for (size_t i = 0; i < grown.size(); ++i) {
            step(+1);
            const bool ends = grown[i] != ' ' && (i + 1 == grown.size() || grown[i + 1] == ' ');
            if (ends) ++expectedKeys;
            if (ends && i + 1 < grown.size()) {
                step(+1);
                step(-1);
            }
        }
    });
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(err, model);
}

// Past the meter's int count the percentage is shown in coarser steps:
// still 0% to 100% in order. The file is sparse: a comment of zero bytes.
TEST(Parser, ProgressOnFileBeyondTwoGigabytes) {
    TempDir dir;
    const std::string path = dir.File("big.scn");
    const long long size = (1ll << 31) + 64;
    const std::string tail = "\n7.5 end\n";
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputc('#', out);
        ASSERT_EQ(fseeko(out, static_cast<off_t>(size - static_cast<long long>(tail.size())), SEEK_SET), 0);
        std::fputs(tail.c_str(), out);
        ASSERT_EQ(std::fclose(out), 0);
    }
    std::string err = CaptureStderr([&] {
        qmParser p;
        ASSERT_TRUE(p.Open(path.c_str()));
        EXPECT_EQ(p.Line(), 2);
        EXPECT_EQ(p.ReadFloat(), 7.5f);
        EXPECT_STREQ(p.ReadKey(), "end");
        EXPECT_EQ(p.PeekKind(), TokenEof);
        p.Close();
    });
    std::vector<int> shown;
    for (size_t start = 0, end; (end = err.find('\r', start)) != std::string::npos; start = end + 1)
        shown.push_back(std::atoi(err.substr(start, end - start).c_str()));
    ASSERT_FALSE(shown.empty()) << err;
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 100);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GE(shown[i], shown[i - 1]) << i;
        EXPECT_LE(shown[i], shown[i - 1] + 1) << i;
    }
}

// A key and its list, read token by token or by ReadVector and
// ReadIntTriple: "f" a float list, anything else an int list.
void ReadList(qmParser& parser, bool tokenByToken, std::vector<float>& values) {
    const bool isFloat = std::strcmp(parser.ReadKey(), "f") == 0;
    if (tokenByToken) {
        parser.ReadToken(TokenBeginList);
        for (int n = 0; n < 3; ++n)
            values.push_back(isFloat ? parser.ReadFloat() : static_cast<float>(parser.ReadInt()));
        parser.ReadToken(TokenEndList);
    } else if (isFloat) {
        const qmVector v = ReadVector(parser);
        values.insert(values.end(), {v.x, v.y, v.z});
    } else {
        int ijk[3];
        ReadIntTriple(parser, ijk);
        for (int i : ijk) values.push_back(static_cast<float>(i));
    }
}

// ReadVector and ReadIntTriple take plain lists in one pass over the block,
// the entries a key with its list, and runs of entries many of them;
// whatever they meet, values,
// messages, line numbers and progress lines must be those of reading the
// same lists token by token. The file spans many blocks and progress
// steps, so lists also cross both.
TEST(Parser, TriplesReadAsTokenByToken) {
    std::mt19937 random(11);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const floats[] = {"1", "-0.25", "3.5e2", "-7.1E-3", "1e400", "123456789012345678901.5", "+2.", "-",
                                  "1-2", ".5", "0x1p3", "4e", "2.5e+1"};
    const char* const ints[] = {"7", "-12", "+3", "123456789", "1234567890", "99999999999", "-", "1-2", "1.5",
                                "2e3", "0", "-2147483648"};
    const char* const spaces[] = {" ", " ", " ", "\n", "\r\n", "\t", "  ", " # comment\n", "/c\n"};
    std::string content;
    bool isFloat = true;
    while (content.size() < 300000) {
        // Runs of one key, now and then a key that only starts like it.
        if (pick(8) == 0) isFloat = !isFloat;
        content += pick(30) == 0 ? "ff <" : isFloat ? "f <" : "i <";
        for (int n = 0; n < 3; ++n) {
            content += spaces[pick(10) ? 0 : pick(9)];
            // Digit strings of every length around the eight a word holds.
            auto digits = [&](int count) {
                std::string d;
                for (int i = 0; i < count; ++i) d += static_cast<char>('0' + pick(10));
                return d;
            };
            if (pick(4) == 0)
                content += isFloat ? floats[pick(13)] : ints[pick(12)];
            else if (isFloat)
                content += (pick(3) ? "" : "-") + digits(pick(10)) + "." + digits(pick(11));
            else
                content += (pick(5) ? "" : "-") + digits(1 + pick(10));
        }
        content += spaces[pick(10) ? 0 : pick(9)];
        // Now and then a list that is not one: a missing or wrong bracket,
        // a fourth number, a key or string in place of a number.
        const char* const ends[] = {">", ">", ">", "}", "4 >", "x >", "\"s\" >", ""};
        content += pick(20) ? ">" : ends[pick(8)];
        const char* const gaps[] = {"\n", "\n", " ", ""};
        content += gaps[pick(4)];
    }

    struct Result {
        std::string err;
        std::vector<float> values;
        std::vector<int> lines;
    };
    auto read = [&](bool tokenByToken) {
        Result r;
        r.err = CaptureStderr([&] {
            ParserFile f(content);
            ASSERT_TRUE(f.opened);
            // The key tells which list follows; anything else is read as a
            // float (whatever its kind) to step over it, its error taken.
            for (int guard = 0; guard < 1000000 && f.parser.PeekKind() != TokenEof; ++guard) {
                if (f.parser.PeekKind() != TokenKey) {
                    r.values.push_back(f.parser.ReadFloat());
                    r.values.push_back(f.parser.TakeError() ? 1.0f : 0.0f);
                    continue;
                }
                // Token by token, or one of the three quicker ways in turn:
                // a list, an entry, or a run of up to four entries.
                const int way = tokenByToken ? 0 : guard % 3;
                float xyz[3 * 4];
                int ijk[3 * 4];
                int taken = 0;
                bool isFloat = true;
                if (way == 1) {
                    if (f.parser.TakeFloatEntry("f", xyz)) {
                        taken = 1;
                    } else if (f.parser.TakeIntEntry("i", ijk)) {
                        taken = 1;
                        isFloat = false;
                    }
                } else if (way == 2) {
                    const int room = 1 + guard % 4;
                    if ((taken = f.parser.TakeFloatEntries("f", xyz, room)) == 0) {
                        taken = f.parser.TakeIntEntries("i", ijk, room, 1000000);
                        isFloat = false;
                    }
                }
                if (taken == 0) {
                    ReadList(f.parser, tokenByToken, r.values);
                    taken = 1;
                } else {
                    // Entries within a run show no line of their own; none
                    // of them sets the error flag.
                    for (int e = 0; e < taken; ++e) {
                        for (int n = 0; n < 3; ++n)
                            r.values.push_back(isFloat ? xyz[3 * e + n] : static_cast<float>(ijk[3 * e + n]));
                        if (e + 1 < taken) {
                            r.values.push_back(0.0f);
                            r.lines.push_back(-1);
                        }
                    }
                }
                r.lines.push_back(f.parser.Line());
                r.values.push_back(f.parser.TakeError() ? 1.0f : 0.0f);
            }
        });
        return r;
    };
    const Result fast = read(false), reference = read(true);
    ASSERT_EQ(fast.values.size(), reference.values.size());
    for (size_t i = 0; i < fast.values.size(); ++i)
        ASSERT_EQ(std::memcmp(&fast.values[i], &reference.values[i], sizeof(float)), 0) << i;
    ASSERT_EQ(fast.lines.size(), reference.lines.size());
    for (size_t i = 0; i < fast.lines.size(); ++i)
        if (fast.lines[i] >= 0) {
            ASSERT_EQ(fast.lines[i], reference.lines[i]) << i;
        }
    EXPECT_EQ(fast.err, reference.err);
    EXPECT_NE(reference.err.find("expected `> (end list)'"), std::string::npos);
}

// Match takes a statement only in its plain form, and after Commit the
// parser stands where reading it token by token leaves it: same values,
// name, line, next token and progress lines. A long comment after it keeps
// the meter quiet over the statement.
TEST(Parser, MatchTakesThePlainFormAsTokenByToken) {
    const char* const pattern = "{ center < f f f > radius f material s }";
    const struct {
        std::string text;
        bool matches;
    } cases[] = {
        {"{ center < 1 2.5 -3 > radius 0.5 material \"red\" } next", true},
        {"{\ncenter <1\r\n2 3>\nradius 1e-2 material \"a b\" }\n\nnext", true},
        {"{center<1 2 3>radius 5. material\"r\"}x", true},
        {"{ center < 1 2 3 > radius .5 material \"r\" }", false},
        {"{ center < 123456789.5 -0 +2 > radius - material \"\" } 7", true},
        {"{ center < 1 2 3 > # note\n radius 1 material \"r\" }", false},
        {"{ radius 1 center < 1 2 3 > material \"r\" }", false},
        {"{ centerx < 1 2 3 > radius 1 material \"r\" }", false},
        {"{ center < 1 2 3 > radius 2x material \"r\" }", false},
        {"{ center < 1 2 3 > radius 1 material \"r\" extra }", false},
        {"{ center < 1 2 3 > radius 1 material r }", false},
        {"{ center < 1 2 > radius 1 material \"r\" }", false},
        {"< center < 1 2 3 > radius 1 material \"r\" }", false},
        {std::string("{ center < 1 2 3 > radius 1 material \"r\0d\" }", 44), false},
    };
    const std::string quiet = "\n#" + std::string(30000, 'c') + "\n";
    for (const auto& c : cases) {
        const std::string content = c.text + quiet;
        float values[4] = {};
        std::string name, next;
        int line = 0;
        bool matched = false;
        const std::string err = CaptureStderr([&] {
            ParserFile f(content);
            qmParserMatch match;
            matched = f.parser.Match(pattern, values, match);
            if (!matched) return;
            name.assign(match.string, match.stringLength);
            f.parser.Commit(match);
            line = f.parser.Line();
            next = f.parser.Text();
            f.parser.ReadToken(f.parser.PeekKind());
        });
        ASSERT_EQ(matched, c.matches) << c.text;
        if (!matched) continue;
        float expected[4] = {};
        std::string expectedName, expectedNext;
        int expectedLine = 0;
        const std::string expectedErr = CaptureStderr([&] {
            ParserFile f(content);
            f.parser.ReadToken(TokenBeginAggregate);
            f.parser.ReadKey();
            f.parser.ReadToken(TokenBeginList);
            for (int n = 0; n < 3; ++n) expected[n] = f.parser.ReadFloat();
            f.parser.ReadToken(TokenEndList);
            f.parser.ReadKey();
            expected[3] = f.parser.ReadFloat();
            f.parser.ReadKey();
            expectedName = f.parser.ReadString();
            f.parser.ReadToken(TokenEndAggregate);
            EXPECT_FALSE(f.parser.TakeError()) << c.text;
            expectedLine = f.parser.Line();
            expectedNext = f.parser.Text();
            f.parser.ReadToken(f.parser.PeekKind());
        });
        EXPECT_EQ(std::memcmp(values, expected, sizeof values), 0) << c.text;
        EXPECT_EQ(name, expectedName) << c.text;
        EXPECT_EQ(line, expectedLine) << c.text;
        EXPECT_EQ(next, expectedNext) << c.text;
        EXPECT_EQ(err, expectedErr) << c.text;
    }
}

TEST(Parser, OverlongTokensAreCutAndReported) {
    for (char first : {'a', '1', '"'}) {
        std::string token(10000, first == '"' ? 'x' : first);
        std::string content = first == '"' ? "\"" + token + "\" next" : token + " next";
        std::string err;
        auto tokens = Tokens(content, &err);
        ASSERT_EQ(tokens.size(), 3u) << first;
        EXPECT_EQ(tokens[0].text.size(), 4095u);
        EXPECT_EQ(tokens[1].text, "next");
        EXPECT_EQ(NoProgress(err), "qmParser::ReadToken(): parse error, line 1: token too long.\n");
    }
}

TEST(Parser, UnterminatedStringIsReported) {
    std::string err = CaptureStderr([] {
        ParserFile f("\n\"abc\ndef");
        EXPECT_EQ(f.parser.PeekKind(), TokenString);
        EXPECT_STREQ(f.parser.ReadString(), "abc\ndef");
        EXPECT_EQ(f.parser.PeekKind(), TokenEof);
        EXPECT_TRUE(f.parser.TakeError());
    });
    EXPECT_EQ(NoProgress(err), "qmParser::ReadToken(): parse error, line 2: unterminated string.\n");
}

TEST(Parser, OpenRefusesMissingFilesAndDirectories) {
    TempDir dir;
    qmParser p;
    EXPECT_FALSE(p.Open(dir.File("missing").c_str()));
    EXPECT_FALSE(p.Open(dir.Path().c_str()));
    WriteFile(dir.File("a"), "x");
    ASSERT_TRUE(p.Open(dir.File("a").c_str()));
    EXPECT_EQ(std::string(p.GetFileName()), dir.File("a"));
    p.Close();
}

}  // namespace
