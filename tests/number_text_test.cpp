/*
 * Checks the number text helpers: the shortest text for a double, formatting by a spec string,
 * zero padding, checking text against a mask, parsing text to a number, and half-even rounding.
 */
#include <gtest/gtest.h>

#include "format/number_text.h"

using namespace kuv::format;

TEST(NumberText, ShortestPlainText) {
    EXPECT_EQ(NumberText(12.5), "12.5");
    EXPECT_EQ(NumberText(-0.25), "-.25");
    EXPECT_EQ(NumberText(100), "100");
    EXPECT_EQ(NumberText(0), "");
    EXPECT_EQ(NumberText(12), "12");
    // The binary sum lies slightly above 0.3, yet the text is .3; a zero integer part is dropped,
    // as in -.25.
    EXPECT_EQ(NumberText(0.1 + 0.2), ".3");
}

TEST(NumberText, Specs) {
    struct {
        double value;
        const char* spec;
        const char* expected;
    } cases[] = {
        {12.375, "5.2", "00012.38"}, {12.375, "5.2V", "0001238"}, {-3, "4", "-003"},
        {3, "4S", "+003"},           {-3, "N", "N3"},             {3, "M", " 3"},
        {-3, "M", "N3"},             {0.5, ".2Z", "0.50"},        {0.5, ".2", ".50"},
        {123456, "3", "456"},        {2.5, "1.0", "2"},           {3.5, "1.0", "4"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatNumberSpec(c.value, c.spec), c.expected) << c.spec;
}

TEST(NumberText, ZeroPad) {
    EXPECT_EQ(ZeroPad(7, 2), "07");
    // Only the low digits are kept, so 2026 at width 2 gives 26.
    EXPECT_EQ(ZeroPad(2026, 2), "26");
    EXPECT_EQ(ZeroPad(0, 3), "000");
    EXPECT_EQ(ZeroPad(20261207, 8), "20261207");
    EXPECT_EQ(ZeroPad(5, 0), "");
}

// 0 means the text fits the mask and -1 that it does not; an empty mask accepts every text here.
TEST(NumberText, CheckNumberText) {
    struct {
        const char* text;
        const char* mask;
        int expected;
    } cases[] = {
        {"1-2", "-ZZ9.99", -1}, {"--1", "-ZZ9.99", -1}, {"1.2.3", "-ZZ9.99", -1}, {"x-1", "-ZZ9.99", -1},
        {" 12 ", "-ZZ9.99", 0}, {"-1.5", "-ZZ9.99", 0}, {"1.5", "ZZ9", -1},       {"-1", "ZZ9", -1},
        {"12", "", 0},          {"1 2", "", 0},        {"", "", 0},              {".-1", "-Z.9", -1},
        {"+1", "+Z", 0},        {"1,0", "Z,ZZ9", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckNumberText(c.text, c.mask), c.expected) << c.text << " " << c.mask;
}

TEST(NumberText, NumericValue) {
    // Leading blanks, tabs and line ends are skipped, and the parse stops at the first character
    // that is not part of a number.
    EXPECT_EQ(NumericValue(" \t\r\n-12.5x"), -12.5);
    EXPECT_EQ(NumericValue("abc"), 0);
    EXPECT_EQ(NumericValue(""), 0);
    EXPECT_EQ(NumericValue("+.5"), 0.5);
    EXPECT_EQ(RoundedNumericValue("2.5"), 2);
    EXPECT_EQ(RoundedNumericValue("3.5"), 4);
    EXPECT_EQ(RoundedNumericValue("-2.6"), -3);
}

TEST(NumberText, RoundHalfEven) {
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(-1.5), -2);
    EXPECT_EQ(RoundHalfEven(2.4999), 2);
}
