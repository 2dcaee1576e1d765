/*
 * Checks the format layer's text helpers against fixed CP850 inputs: case folding in its two
 * modes, small measures, name reordering, code packing and the saved-string stack. Each test
 * starts from cleared global state, and Fold sets the shared FormatState.FoldPlain flag around a
 * single FoldText call.
 */
#include <gtest/gtest.h>

#include "format/dates.h"
#include "format/state.h"
#include "format/text.h"
#include "platform/cp850.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::format;

namespace {
class TextTest : public ::testing::Test {
protected:
    // Clearing every global before each test keeps a flag or stack left by one test from changing
    // the next.
    TextTest() { test::ResetAllState(); }
};

std::string Fold(const std::string& text, bool plain) {
    FormatState.FoldPlain = plain;
    std::string folded = FoldText(text);
    // Set back to false so a later FoldText in the same test folds in upper-case mode.
    FormatState.FoldPlain = false;
    return folded;
}
}  // namespace

TEST_F(TextTest, UpperCaseFolding) {
    EXPECT_EQ(Fold("abc xyz 019", false), "ABC XYZ 019");
    EXPECT_EQ(Fold("çñæé"_cp850, false), "ÇÑÆÉ"_cp850);
    // Letters with no upper-case CP850 form come back unchanged.
    EXPECT_EQ(Fold("ÿß"_cp850, false), "ÿß"_cp850);
}

TEST_F(TextTest, AccentFreeFolding) {
    EXPECT_EQ(Fold("Çç Ñ º"_cp850, true), "CC N O");
    EXPECT_EQ(Fold("àÁäÅ èÉ€ íÌ öÓõ üÚ ýÿ ðÐ þ ß"_cp850, true), "AAAA EEE II OOO UU YY DD T S");
    // In plain mode, punctuation, currency and box-drawing codes in the folded range become
    // spaces.
    EXPECT_EQ(Fold("a@[`{~£╔"_cp850, true), "A       ");
    EXPECT_EQ(Fold("·"_cp850, true), "·"_cp850);  // code FA is above 237
}

TEST_F(TextTest, FoldingLeavesLowAndHighCodesInBothModes) {
    std::string outside;
    // Codes 0–63 and 238–255 lie outside the folded range, so both modes must return them byte for
    // byte.
    for (int c = 0; c < 64; ++c) outside += static_cast<char>(c);
    for (int c = 238; c < 256; ++c) outside += static_cast<char>(c);
    EXPECT_EQ(Fold(outside, false), outside);
    EXPECT_EQ(Fold(outside, true), outside);
}

TEST_F(TextTest, SmallOperations) {
    // -1 means every byte matches the given code, which the empty string also meets; 0 means some
    // byte differs.
    EXPECT_EQ(IsAllChar("", 32), -1);
    EXPECT_EQ(IsAllChar("   ", 32), -1);
    EXPECT_EQ(IsAllChar("  x", 32), 0);
    // Half the leftover width, truncated toward zero: (4 − 9) / 2 = −2.5 gives −2, and (96 − 3) /
    // 2 = 46.5 gives 46.
    EXPECT_EQ(CenterOffset("123456789", 4), -2);
    EXPECT_EQ(CenterOffset("abc", 96), 46);
    EXPECT_EQ(BytesToString(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST_F(TextTest, DisplayName) {
    // The part after "*" goes first; a given part ending in an apostrophe joins the surname with
    // no space.
    EXPECT_EQ(DisplayName("SURNAME1 SURNAME2*GIVEN"), "GIVEN SURNAME1 SURNAME2");
    EXPECT_EQ(DisplayName("SURNAME*GIVEN D'"), "GIVEN D'SURNAME");
    EXPECT_EQ(DisplayName("GARCIA PUIG * JOAN   "), "JOAN GARCIA PUIG");
    EXPECT_EQ(DisplayName("*GIVEN"), "*GIVEN");
    EXPECT_EQ(DisplayName("*A*B  "), "*A*B");  // a name starting with "*" is only trimmed
    EXPECT_EQ(DisplayName("  SURNAME  "), "SURNAME");
    EXPECT_EQ(DisplayName("COMUNITAT"), "COMUNITAT");
}

TEST_F(TextTest, PackCode) {
    struct {
        const char* code;
        const char* digits;
    } cases[] = {
        {"123456", "123456"},      {"12.345", "00120345"}, {"123456.7890", "1234567890"},
        {"1", "0001"},             {"1.", "0001"},         {"1.  ", "0001"},
        {"1..2", "000100000002"}, {"123456789.1", "4567890001"}, {"1  .0  ", "00010000"},
        {"12.-5", "00120005"},
    };
    // Each code is packed and then unpacked to its digits, and the code is shown on failure.
    for (const auto& c : cases) EXPECT_EQ(UnpackDigits(PackCode(c.code)), c.digits) << c.code;
}

TEST_F(TextTest, SavedStackIsLastInFirstOut) {
    PushSaved("first");
    PushSaved(std::string(300, 'x'));
    PushSaved("");
    // The empty string pushed last is a real entry and comes back first.
    EXPECT_EQ(PopSaved(), "");
    EXPECT_EQ(PopSaved(), std::string(300, 'x'));
    EXPECT_EQ(PopSaved(), "first");
    EXPECT_TRUE(FormatState.SavedStack.empty());
    EXPECT_EQ(PopSaved(), "");  // unpaired pop: nothing
}
