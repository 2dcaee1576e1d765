/*
 * Checks how FormatPicture turns a number into text through a mask, and how FormatAmount and
 * SetCurrency show amounts in a base and an alternate currency. Each test starts from reset format
 * state, with the session root in a fresh temporary directory, so a settings file written there is
 * the one read. Separators come from that file only the first time they are needed.
 */
#include <gtest/gtest.h>

#include "format/picture.h"
#include "format/state.h"
#include "session/session.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::format;

namespace {

class PictureTest : public ::testing::Test {
protected:
    PictureTest() {
        // Clears the format state kept between tests, so each test loads its separators afresh.
        test::ResetAllState();
        session::Session.RootDir = dir_.SystemDir();
    }
    test::TempDir dir_;
};

struct PictureCase {
    const char* mask;
    double value;
    const char* expected;
};

}  // namespace

// With no settings file, thousands show as '.' and decimals as "'". Exact halves go to the even
// digit: 12.25 gives 2 and 12.75 gives 8. A value too wide for ZZ9 fills every place with '!'.
TEST_F(PictureTest, MaskLanguage) {
    const PictureCase cases[] = {
        {"ZZ,ZZ9.99", 1234.5, " 1.234'50"},
        {"ZZ,ZZ9.99", -5, "    -5'00"},
        {"ZZZ9.9", 12.25, "  12'2"},
        {"ZZZ9.9", 12.75, "  12'8"},
        {"ZZ9.ZZ", 1.5, "  1'5 "},
        {"ZZ9.ZZ", 1, "  1   "},
        {"ZZ9.99", 0, "  0'00"},
        {"***,**9", 5, "******5"},
        {"9,999", 5, "0.005"},
        {"ZZ9.99-", -3.5, "  3'50-"},
        {"+ZZ9", 7, "+  7"},
        {"+ZZ9", -7, "-  7"},
        {"ZZZ", 0, "   "},
        {"ZZZ", 0.004, "  0"},
        {"9,999", 12345, "12345"},
        {"99.99", 123.25, "123'2"},
        {"ZZ9", 1234, "!!!"},
        {"99", -12, "!!"},
        {"", 5, ""},
        {"***", 0, "**0"},
        {"Z,ZZZ,ZZ9", -1234567, " -1234567"},
        {"ZZZ9", 10000, "!!!!"},
        {"ZZZ9", 12, "  12"},
        {"zz9", 42, " 42"},
        {"Pag ZZ9", 3, "Pag   3"},
        {"ZZ,ZZZ,ZZ9", 1234567, " 1.234.567"},
        {" ***,***,***", 0, " **********0"},  // "," takes the "*" fill
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPicture(c.mask, c.value), c.expected) << c.mask << " " << c.value;
}

TEST_F(PictureTest, SeparatorsFromSettingsAreLoadedOnce) {
    dir_.Write("Orvo.ini", "[Usuari]\r\nDecCaracter=,\r\nMilCaracter= \r\n");
    // The decimal ',' comes from the file.
    EXPECT_EQ(FormatPicture("ZZ,ZZ9.99", 1234.5), " 1.234,50");
    dir_.Write("Orvo.ini", "[Usuari]\r\nDecCaracter=.\r\nMilCaracter=,\r\n");
    // The changed file is not read again, so the output stays as before.
    EXPECT_EQ(FormatPicture("ZZ,ZZ9.99", 1234.5), " 1.234,50");
}

TEST_F(PictureTest, NotANumberShowsExclamations) {
    EXPECT_EQ(FormatPicture("ZZ9", std::numeric_limits<double>::infinity()), "!!!");
    EXPECT_EQ(FormatPicture("ZZ9", std::numeric_limits<double>::quiet_NaN()), "!!!");
    // Finite, but too large to scale by the decimals: the overflow form too.
    EXPECT_EQ(FormatPicture("ZZ9.99", std::numeric_limits<double>::max()), "!!!!!!");
    EXPECT_EQ(FormatPicture("ZZ9.99", -1e307), "!!!!!!");
}

TEST_F(PictureTest, AmountsInBothCurrencies) {
    // With base currency E, amounts count hundredths, so 123456 shows as 1.234'56.
    SetCurrency("a,E");
    EXPECT_EQ(FormatAmount(" ZZ,ZZZ,ZZ9", 123456), "   1.234'56");
    EXPECT_EQ(FormatAmount(" ZZ,ZZZ,ZZ9", 0), "       0'00");
    EXPECT_EQ(FormatAmount(" ZZ,ZZZ,ZZ9", -2550), "     -25'50");
    EXPECT_EQ(FormatAmount(" ***,***,***", 123456), "****1.234'56");
    // No digit is forced for zero: the decimals are suppressed, the rest fill.
    EXPECT_EQ(FormatAmount(" ***,***,***", 0), "*********   ");
    EXPECT_EQ(FormatAmount(" ***,***,***", 12345678901), "123456789'01");
    SetCurrency("x,P");
    SetCurrency("p");
    EXPECT_EQ(FormatState.ActiveCurrency, "P");
    // Under the alternate currency the amount is converted, and 10000 shows as 16.639 with no
    // decimals.
    EXPECT_EQ(FormatAmount("ZZ,ZZ9", 10000), "16.639");
    // An empty setting returns to the base currency.
    SetCurrency("");
    EXPECT_EQ(FormatState.ActiveCurrency, "E");
}

TEST_F(PictureTest, CurrencySwitch) {
    SetCurrency("a,E");
    SetCurrency("p");  // no alternate set: the base stays active
    EXPECT_EQ(FormatState.ActiveCurrency, "E");
    // Spaces and lower case are accepted, so "x, p" gives the alternate "P".
    SetCurrency("x, p");
    EXPECT_EQ(FormatState.AltCurrency, "P");
    SetCurrency("P");
    EXPECT_EQ(FormatState.ActiveCurrency, "P");
    // An empty alternate falls back to the base currency.
    SetCurrency("x,");
    EXPECT_EQ(FormatState.AltCurrency, "E");
    // An empty base leaves E in place.
    SetCurrency("A,");
    EXPECT_EQ(FormatState.BaseCurrency, "E");
    EXPECT_EQ(FormatState.ActiveCurrency, "E");
}
