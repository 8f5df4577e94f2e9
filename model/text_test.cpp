// The number helpers the model readers and meshconv's options share.
#include <gtest/gtest.h>

#include <cstring>

#include "model/text.h"

namespace {

TEST(ModelText, NumbersAreStrict) {
    const char* good[] = {"1", "-2.5", "+3", "1e3", "1.", ".5", "0.5E-2"};
    // "1e39" has valid syntax and fits a double; it fails only because it overflows a float. "."
    // lacks any digit, and "1e" lacks an exponent digit.
    const char* bad[] = {"", " 1", "1 ", "1x", ".", "-", "e5", "1e", "inf", "nan", "0x10", "1e39"};
    for (const char* s : good) {
        float v;
        EXPECT_TRUE(ParseFloatText(s, s + std::strlen(s), v)) << s;
    }
    for (const char* s : bad) {
        float v;
        EXPECT_FALSE(ParseFloatText(s, s + std::strlen(s), v)) << s;
    }
}

}  // namespace
