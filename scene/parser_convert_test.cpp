// ReadFloat's conversion against the one scenes were read with before it
// went through std::from_chars: a Clinger fast path in front of strtod,
// then rounding to float. Every text a token can carry can reach it (a
// float reader converts whatever token it is given, after its message), so
// the numerals compared include hostile ones: hex, nan payloads, inf,
// leading blanks and signs, huge exponents, long digit runs, junk.
//
// VELT_NUMERALS=N compares N numerals in place of the default million.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scene/parser.h"
#include "scene/scene_test_util.h"
#include "tests/capture.h"

namespace {

// ---- The conversion as it was, kept as the reference ---------------------

bool RefIsDigit(int c) { return c >= '0' && c <= '9'; }

float RefToFloat(double d) {
    const double limit = 0x1.ffffffp+127;
    if (d >= limit) return HUGE_VALF;
    if (d <= -limit) return -HUGE_VALF;
    return static_cast<float>(d);
}

float ReferenceConvert(const char* s) {
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = s;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!RefIsDigit(static_cast<unsigned char>(*p)) && *p != '.') return RefToFloat(std::strtod(s, nullptr));
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return RefToFloat(std::strtod(s, nullptr));

    unsigned long long mantissa = 0;
    int significant = 0, digits = 0, scale = 0;
    for (; RefIsDigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        if (mantissa == 0 && *p == '0') continue;
        if (++significant > 19) return RefToFloat(std::strtod(s, nullptr));
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    if (*p == '.') {
        for (++p; RefIsDigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
            --scale;
            if (mantissa == 0 && *p == '0') continue;
            if (++significant > 19) return RefToFloat(std::strtod(s, nullptr));
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool expNegative = false;
        if (*q == '+' || *q == '-') expNegative = *q++ == '-';
        if (RefIsDigit(static_cast<unsigned char>(*q))) {
            int exponent = 0;
            for (; RefIsDigit(static_cast<unsigned char>(*q)); ++q) {
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            }
            scale += expNegative ? -exponent : exponent;
        }
    }
    if (mantissa == 0) return negative ? -0.0f : 0.0f;
    if (mantissa > (1ull << 53) || scale < -22 || scale > 22) return RefToFloat(std::strtod(s, nullptr));
    double d = static_cast<double>(mantissa);
    d = scale >= 0 ? d * kPowers[scale] : d / kPowers[-scale];
    return RefToFloat(negative ? -d : d);
}

// ---- Numerals -------------------------------------------------------------

class Numerals {
public:
    explicit Numerals(unsigned seed) : random(seed) {}

    std::string Next() {
        switch (Pick(12)) {
        case 0:
        case 1:
        case 2: return Decimal();
        case 3: return NearFloatMidpoint();
        case 4: return NearDoubleMidpoint();
        case 5: return Token();
        case 6: return Extreme();
        case 7: return Hex();
        case 8: return NotANumber();
        case 9: return Infinity();
        case 10: return Junk();
        default: return Prefix() + Decimal();
        }
    }

private:
    int Pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    bool OneIn(int n) { return Pick(n) == 0; }
    char DigitChar() { return static_cast<char>('0' + Pick(10)); }
    std::string Digits(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += DigitChar();
        return s;
    }
    std::string Sign() {
        switch (Pick(4)) {
        case 0: return "-";
        case 1: return "+";
        default: return "";
        }
    }
    // What strtod skips or stops at before a numeral.
    std::string Prefix() {
        static const char* const kPrefixes[] = {" ", "\t", "\n ", "\v\f\r", "+", "-", "+-", "--", "- ", "+ ", "."};
        return kPrefixes[Pick(11)];
    }
    std::string Exponent() {
        std::string e = OneIn(2) ? "e" : "E";
        e += Sign();
        switch (Pick(8)) {
        case 0: return e;  // no digits: not an exponent
        case 1: return e + Digits(10 + Pick(20));  // far beyond any range
        case 2: return e + std::string(Pick(30), '0') + Digits(1 + Pick(3));
        default: return e + Digits(1 + Pick(3));
        }
    }
    // Digits, point, digits, exponent, in any proportions, with leading
    // and trailing zeros and the odd run long enough for the slow paths.
    std::string Decimal() {
        std::string s = Sign();
        if (OneIn(4)) s += std::string(Pick(30), '0');
        int whole = Pick(4) == 0 ? Pick(40) : Pick(10);
        if (OneIn(50)) whole = 100 + Pick(4000);
        s += Digits(whole);
        if (whole == 0 || Pick(3) > 0) {
            s += '.';
            if (OneIn(4)) s += std::string(Pick(60), '0');
            int fraction = Pick(4) == 0 ? Pick(40) : Pick(12);
            if (whole == 0 && fraction == 0 && Pick(4) > 0) fraction = 1;
            s += Digits(fraction);
            if (OneIn(6)) s += std::string(Pick(30), '0');
        }
        if (Pick(3) == 0) s += Exponent();
        if (OneIn(10)) s += Junk();
        return s;
    }
    // Floats and doubles whose neighbours are exactly halfway: the
    // rounding to double and then to float must round as before, ties
    // and all, including where the double rounding lands on a tie.
    std::string NearFloatMidpoint() {
        uint32_t bits = static_cast<uint32_t>(random()) & 0x7F7FFFFFu;
        if (OneIn(4)) bits &= 0x007FFFFFu;  // denormal floats
        float f;
        std::memcpy(&f, &bits, sizeof f);
        const float up = std::nextafter(f, HUGE_VALF);
        // Exact; above FLT_MAX the edge is where rounding goes to infinity.
        const long double mid =
            up == HUGE_VALF ? 0x1.ffffffp127 : (static_cast<double>(f) + static_cast<double>(up)) / 2;
        return Exact(mid, 26);
    }
    std::string NearDoubleMidpoint() {
        uint64_t bits = (static_cast<uint64_t>(random()) << 32 | random()) & 0x7FEFFFFFFFFFFFFFull;
        switch (Pick(8)) {
        case 0: bits &= 0x000FFFFFFFFFFFFFull; break;  // denormal doubles
        case 1:
        case 2:
        case 3:
        case 4:  // the float range
            bits = (bits & 0x800FFFFFFFFFFFFFull) | (static_cast<uint64_t>(897 + Pick(260)) << 52);
            break;
        default: break;
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        const double up = std::nextafter(d, HUGE_VAL);
        const long double mid = (static_cast<long double>(d) + (up == HUGE_VAL ? d : up)) / 2;  // exact in 64 bits
        return Exact(mid, 55);
    }
    // The exact decimal of x, a binary fraction of at most `bits` bits,
    // shaped by Trimmed. Each bit below the point adds a decimal digit.
    std::string Exact(long double x, int bits) {
        int e2;
        std::frexp(x, &e2);
        const int e10 = static_cast<int>(std::floor(std::log10(x)));
        const int digits = std::max(bits - e2, 0) + e10 + 2;
        std::vector<char> buffer(static_cast<size_t>(digits) + 40);
        std::snprintf(buffer.data(), buffer.size(), "%.*Le", digits, x);
        return Trimmed(buffer.data());
    }
    // The exact decimal cut short, nudged up or down, or left exact.
    std::string Trimmed(const std::string& exact) {
        const size_t e = exact.find('e');
        std::string mantissa = exact.substr(0, e), exponent = exact.substr(e);
        while (mantissa.back() == '0') mantissa.pop_back();
        switch (Pick(5)) {
        case 0: {  // cut short
            const size_t keep = 2 + static_cast<size_t>(Pick(40));
            if (keep < mantissa.size()) mantissa.resize(keep);
            break;
        }
        case 1: mantissa += Digits(1 + Pick(3)); break;  // just above
        case 2: {  // just below: ...d999
            size_t i = mantissa.size() - 1;
            if (mantissa[i] != '.' && mantissa[i] != '0') {
                --mantissa[i];
                mantissa += std::string(1 + Pick(30), '9');
            }
            break;
        }
        default: break;
        }
        if (OneIn(3)) {
            // The same value with the point moved into the digits.
            const size_t point = mantissa.find('.');
            if (point != std::string::npos && mantissa.size() > point + 3) {
                std::swap(mantissa[point], mantissa[point + 1]);
                return Sign() + mantissa + "e" + std::to_string(std::atoi(exponent.c_str() + 1) - 1);
            }
        }
        return Sign() + mantissa + exponent;
    }
    // Any text the tokenizer makes a number of: a sign or digit, then
    // digits, points, signs and e's.
    std::string Token() {
        static const char kFirst[] = "0123456789+-";
        static const char kRest[] = "0123456789.+-eE0123456789";
        std::string s(1, kFirst[Pick(12)]);
        const int n = Pick(25);
        for (int i = 0; i < n; ++i) s += kRest[Pick(25)];
        return s;
    }
    // The edges of the float and double ranges, and far past them.
    std::string Extreme() {
        static const char* const kEdges[] = {
            "3.4028235677973366e38", "3.402823466385288598117e38", "3.4028234663852885981170418348451692544e38",
            "3.40282356779733661637539395458142568448e38", "3.40282356779733661637539395458142568447e38",
            "1.401298464324817e-45", "7.00649232162408535461864791644958065640e-46", "7.006492321624085e-46",
            "1.1754943508222875e-38", "1.1754942807573643e-38", "1.7976931348623157e308", "1.7976931348623158e308",
            "1.797693134862315807937289714053e308", "1.797693134862315708145274237317e308", "4.9406564584124654e-324",
            "2.4703282292062327208828439643411068618252990130716238221279284125033775364e-324",
            "2.4703282292062327208828439643411068618252990130716238221279284125033775363e-324",
            "2.2250738585072011e-308", "2.2250738585072012e-308", "1e-320", "1e400", "1e-400",
            "0.000000000000000000000000000000000000000000001", "123456789012345678901234567890",
            "9007199254740993", "9007199254740992.5", "18446744073709551615", "18446744073709551616",
            "1e22", "1e23", "1e-22", "1e-23", "0e999999999999", "0.0e-99999999999999999999",
        };
        std::string s = kEdges[Pick(static_cast<int>(sizeof kEdges / sizeof *kEdges))];
        if (OneIn(2)) s = Sign() + s;
        if (OneIn(4)) s += Junk();
        return s;
    }
    std::string HexDigits(int n) {
        static const char kHex[] = "0123456789abcdefABCDEF";
        std::string s;
        for (int i = 0; i < n; ++i) s += kHex[Pick(22)];
        return s;
    }
    std::string Hex() {
        std::string s = Sign() + (OneIn(2) ? "0x" : "0X");
        if (OneIn(4)) s += std::string(Pick(20), '0');
        const int whole = OneIn(30) ? 20 + Pick(300) : Pick(16);
        s += HexDigits(whole);
        if (OneIn(2)) s += '.' + HexDigits(Pick(whole == 0 ? 3 : 16));
        if (Pick(3) > 0) {
            s += OneIn(2) ? "p" : "P";
            switch (Pick(8)) {
            case 0: s += "+-3"; break;
            case 1: s += Sign() + Digits(8 + Pick(20)); break;
            case 2: s += ""; break;
            case 3: s += Sign() + std::to_string(1000 + Pick(160)); break;  // the double's edges
            default: s += Sign() + Digits(1 + Pick(3)); break;
            }
        }
        if (OneIn(8)) s += Junk();
        if (OneIn(8)) s = Prefix() + s;
        return s;
    }
    std::string Cased(const char* word) {
        std::string s = word;
        for (char& c : s)
            if (OneIn(2)) c = static_cast<char>(c - 'a' + 'A');
        return s;
    }
    std::string NotANumber() {
        std::string s = Sign() + Cased("nan");
        switch (Pick(10)) {
        case 0: break;
        case 1: s += "()"; break;
        case 2: s += "(" + Digits(1 + Pick(25)) + ")"; break;  // decimal, some past 64 bits
        case 3: s += "(0x" + HexDigits(1 + Pick(20)) + ")"; break;
        case 4: s += "(0X" + HexDigits(1 + Pick(14)) + ")"; break;
        case 5: s += "(0" + Digits(1 + Pick(22)) + ")"; break;  // octal, 8 and 9 end it early
        case 6: s += "(0x)"; break;
        case 7: s += "(" + Digits(1 + Pick(5)) + "_" + Digits(Pick(3)) + ")"; break;
        case 8: s += "(" + Digits(1 + Pick(5)); break;  // unclosed
        default: s += "(" + std::to_string(static_cast<uint64_t>(random()) << (Pick(40))) + ") " + Junk(); break;
        }
        if (OneIn(6)) s = Prefix() + s;
        return s;
    }
    std::string Infinity() {
        static const char* const kWords[] = {"inf", "infinity", "infinit", "in", "infinityy", "i"};
        std::string s = Sign() + Cased(kWords[Pick(6)]);
        if (OneIn(4)) s += Junk();
        if (OneIn(6)) s = Prefix() + s;
        return s;
    }
    std::string Junk() {
        static const char kBytes[] = "0123456789.+-eExXpPaAfFnNiItTyY()_ \t\n,#\"";
        std::string s;
        const int n = Pick(16);
        for (int i = 0; i < n; ++i) s += kBytes[Pick(static_cast<int>(sizeof kBytes) - 1)];
        return s;
    }

    std::mt19937 random;
};

long long NumeralCount() {
    const char* n = std::getenv("VELT_NUMERALS");
    return n ? std::atoll(n) : 1000000;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", b);
    return buffer;
}

TEST(ParserConvert, SameFloatsAsBefore) {
    const long long count = NumeralCount();
    Numerals numerals(20240611);
    long long differences = 0;
    for (long long i = 0; i < count; ++i) {
        const std::string text = numerals.Next();
        const float expected = ReferenceConvert(text.c_str());
        const float got = qmParser::ConvertFloat(text.c_str());
        if (!SameBits(expected, got) && ++differences <= 20)
            ADD_FAILURE() << "\"" << text << "\": " << Bits(expected) << " before, " << Bits(got) << " now";
    }
    EXPECT_EQ(differences, 0) << "of " << count;
}

// The cases that took reading of the conversions to get right, by name.
TEST(ParserConvert, HostileForms) {
    const std::vector<std::string> texts = {
        // strtod's prefix: blanks, one sign, no second sign or blank after it.
        " 1.5", "\t\n-2", "+7", "+-1", "-+1", "- 1", "+", "-", "", ".", "-.", "+.e5", ".e5", "-.5", ". 5",
        // Zeros keep their sign; nothing converted is +0.
        "-0", "-0.0e99999", "-0x", "-0xg", "0x.", "-0x.p1", "-x", "-e5",
        // Hex: points, exponent forms, strtod's refusal of "p+-3".
        "0x1.8p3", "0X.8P-1", "-0x1p+-3", "0x1p", "0x1p+", "0x1P-1074", "0x1p-1075", "0x1.0000000000001p-1075",
        "0x1.8p-1075", "0x1p-1076", "0x1p1023", "0x1.fffffffffffffp1023", "0x1.fffffffffffff8p1023", "0x1p1024",
        "0x1p99999999999999999999", "-0x1p-99999999999999999999", "0x0p99999999999999999999",
        "0x0.000000000000000000000000000000000000001p200", "0x1.ffffffp127", "0x1.fffffefffffffp127",
        "0x1.000001p0", "0x1.0000010000000000000000000001p0",
        // nan with and without payloads, signs and cases; inf spellings.
        "nan", "-nan", "NaN", "nan()", "nan(1)", "nan(536870912)", "-nan(0x7ffffffffffff)",
        "nan(0xFFFFFFFFFFFFFFFFFFF)", "nan(0777777777777777777)", "nan(08)", "nan(0x)", "nan(0xg)", "nan(1_)",
        "nan(1", "nan(1 )", "nanx",
        "inf", "-Infinity", "INFINITYX", "infinit", "in", "-i",
        // Range edges: overflow and underflow on both sides.
        "3.4028235677973366e38", "3.4028235677973367e38", "-3.4028235677973367e38", "1e39", "1e309", "-1e309",
        "1e-46", "-1e-46", "7.0064923216240854e-46", "7.0064923216240862e-46", "1e-330", "-1e-330",
        "1e99999999999999999999999", "1e-99999999999999999999999", "0.0000000000000000000000000000001e99999",
        std::string(400, '9') + "e-400", "0." + std::string(400, '0') + "1e400", std::string(4095, '7'),
    };
    for (const std::string& t : texts) {
        const float expected = ReferenceConvert(t.c_str());
        const float got = qmParser::ConvertFloat(t.c_str());
        EXPECT_TRUE(SameBits(expected, got)) << "\"" << t << "\": " << Bits(expected) << " before, " << Bits(got)
                                             << " now";
    }
}

// Number tokens are read by the plain reader wherever it can, in a token's
// text (ReadFloat, ReadInt) and straight from the block (a "< a b c >"
// list), and by the general conversion otherwise: each must give what the
// reference gives the token's text. Written out as tokens, the numerals
// also cross the ends of the reader's blocks.
TEST(ParserConvert, NumberTokensReadAsTheirText) {
    auto isToken = [](const std::string& t) {
        if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+')) return false;
        for (char c : t)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || std::strchr(".+-eE", c))) return false;
        return t.size() < 200;
    };
    std::vector<std::string> tokens = {
        "1e",
        "1e+",
        "1e-",
        "-.",
        "+.",
        "-",
        "+",
        "1.e5",
        "-0",
        "+0",
        "-0.0",
        "0e5",
        "1e22",
        "1e23",
        "1e-22",
        "1e-23",
        "123456789012345e22",
        "1234567890123456",
        "999999999999999",
        "0.000000000000001",
        "00000000000000000001",
        "12345678",
        "123456789",
        "-99999999",
        "1-2",
        "1..2",
        "1.5e3-2",
        "7e0999",
        "4e-0",
        "1.00000000",
        "0.123456789012345",
        "0.1234567890123456",
        "+12345678.1234567",
    };
    Numerals numerals(77);
    while (tokens.size() < 150000) {
        std::string t = numerals.Next();
        if (isToken(t)) tokens.push_back(t);
    }
    std::string lists, spaced;
    for (size_t i = 0; i + 2 < tokens.size(); i += 3)
        lists += "< " + tokens[i] + " " + tokens[i + 1] + " " + tokens[i + 2] + (i % 7 ? " > " : " >\n");
    for (size_t i = 0; i < tokens.size(); ++i) spaced += tokens[i] + (i % 5 ? " " : "\n");

    long long differences = 0;
    auto check = [&differences, &tokens](size_t i, float got) {
        const float expected = ReferenceConvert(tokens[i].c_str());
        if (!SameBits(expected, got) && ++differences <= 20)
            ADD_FAILURE() << "\"" << tokens[i] << "\": " << Bits(expected) << " expected, " << Bits(got) << " read";
    };
    CaptureStderr([&] {
        ParserFile byList(lists);
        ASSERT_TRUE(byList.opened);
        for (size_t i = 0; i + 2 < tokens.size(); i += 3) {
            float v[3];
            if (!byList.parser.TakeFloatTriple(v)) {
                byList.parser.ReadToken(TokenBeginList);
                for (float& x : v) x = byList.parser.ReadFloat();
                byList.parser.ReadToken(TokenEndList);
            }
            for (int k = 0; k < 3; ++k) check(i + k, v[k]);
        }
        EXPECT_EQ(byList.parser.PeekKind(), TokenEof);
        ParserFile byToken(spaced);
        ASSERT_TRUE(byToken.opened);
        for (size_t i = 0; i < tokens.size(); ++i) {
            const bool isInt = byToken.parser.PeekKind() == TokenInt;
            const std::string text = byToken.parser.Text();
            ASSERT_EQ(text, tokens[i]);
            if (isInt) {
                const int got = byToken.parser.ReadInt();
                EXPECT_EQ(got, qmParser::ConvertInt(text.c_str())) << text;
            } else {
                check(i, byToken.parser.ReadFloat());
            }
        }
    });
    EXPECT_EQ(differences, 0);
}

}  // namespace
