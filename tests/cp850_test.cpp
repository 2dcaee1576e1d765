#include <gtest/gtest.h>
#include <iconv.h>

#include "platform/cp850.h"

using namespace kuv;
using namespace kuv::platform;

namespace {

// What the C library's own converter makes of one code page 850 byte.
std::string IconvOne(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "IBM850");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    return std::string(out, sizeof out - outLeft);
}

}  // namespace

TEST(Cp850, EveryCodeAgreesWithIconvExceptTheEuroSign) {
    for (int b = 0; b < 256; ++b) {
        std::string ours = Cp850ToUtf8(std::string(1, static_cast<char>(b)));
        if (b == 0xD5)
            EXPECT_EQ(ours, "€");
        else
            EXPECT_EQ(ours, IconvOne(static_cast<unsigned char>(b))) << "code " << b;
    }
}

TEST(Cp850, EveryCodeRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp850(Cp850ToUtf8(all)), all);
}

TEST(Cp850, TypedEuroSignIsD5AndUnknownCharactersAreReplaced) {
    EXPECT_EQ(Utf8ToCp850("5€"), "5\xD5");
    EXPECT_EQ(Utf8ToCp850("a→b"), "a?b");
    EXPECT_EQ(Utf8ToCp850("a→b", 0), "ab");
    EXPECT_EQ(Utf8ToCp850("x\xFFy"), "x?y");  // malformed UTF-8
}

TEST(Cp850, LiteralIsCodePage850Bytes) {
    EXPECT_EQ("PÀGINA "_cp850, "P\xB7GINA ");
    EXPECT_EQ("FITXER BLOQUEJAT. ESPEREU UN MOMENT."_cp850, "FITXER BLOQUEJAT. ESPEREU UN MOMENT.");
    EXPECT_EQ("╔═╗"_cp850, "\xC9\xCD\xBB");
    EXPECT_EQ("NON SE PÒT"_cp850, "NON SE P\xE3T");
}

TEST(Cp850, UpperCasesLettersOnly) {
    EXPECT_EQ(Cp850Upper('a'), 'A');
    EXPECT_EQ(Cp850Upper(0x87), 0x80);  // ç -> Ç
    EXPECT_EQ(Cp850Upper(0x91), 0x92);  // æ -> Æ
    EXPECT_EQ(Cp850Upper(0x98), 0x98);  // ÿ stays
    EXPECT_EQ(Cp850Upper(0xE1), 0xE1);  // ß stays
    EXPECT_EQ(Cp850Upper('1'), '1');
}

// What comes from outside is shown, never obeyed: control characters become
// visible escapes.
TEST(Cp850, TextsFromOutsideAreShownSafely) {
    struct {
        std::string in;
        bool utf8;
        std::string shown;
    } cases[] = {
        {"/tmp/\x1b[2Jx", true, "/tmp/\\x1B[2Jx"},
        {"a\tb\x7f", false, "a\\x09b\\x7F"},
        {"ÀÇ€", true, "ÀÇ€"},
        {"\xc2\x9b" "2J", true, "\\xC2\\x9B2J"},  // the C1 control sequence introducer
        {"\x9b" "2J", true, "\\x9B2J"},           // a byte that is not UTF-8
        {"\x9b" "2J", false, "\x9b" "2J"},        // in code page 850 it is a letter (ø)
    };
    for (const auto& c : cases) EXPECT_EQ(kuv::platform::ShownSafely(c.in, c.utf8), c.shown) << c.in;
}
