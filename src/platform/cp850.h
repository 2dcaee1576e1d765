#pragma once
// Code page 850 is the system's text encoding everywhere inside the program.
// UTF-8 exists only at the boundary with the operating system (terminal, file
// names, environment, clipboard, PDF); these conversions are that boundary.
//
// Code 0xD5 is taken as the euro sign, as in the euro variant of the code page:
// it shows as U+20AC and a typed euro sign becomes 0xD5.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kuv::platform {

// The Unicode character shown for each code page 850 byte.
extern const std::array<char32_t, 256> kCp850ToUnicode;

// The code page 850 byte of a Unicode character, or -1 when it has none.
int UnicodeToCp850(char32_t c);

// Decodes one UTF-8 character from `text` at `pos`, advancing `pos`.
// A malformed byte decodes as U+FFFD and advances by one.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t c);
// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text);

// A text from outside (a setting, a path) as a message may show it: control
// characters written as "\x1B" instead of being sent to a terminal. For UTF-8
// text, the C1 controls and bytes that are not UTF-8 are written so too.
std::string ShownSafely(std::string_view text, bool utf8);

std::string Cp850ToUtf8(std::string_view cp850);
// Characters with no code page 850 byte become `replacement` (0 drops them).
std::string Utf8ToCp850(std::string_view utf8, char replacement = '?');

// Upper-casing within code page 850: a-z and the accented small letters that
// have a capital in the code page; every other byte is returned unchanged.
unsigned char Cp850Upper(unsigned char c);

namespace detail {
constexpr std::array<char32_t, 256> kTable = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,};

constexpr char32_t DecodeAt(const char* s, std::size_t n, std::size_t& i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= n) throw "invalid UTF-8 in a _cp850 literal";
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += 1 + extra;
    return c;
}

constexpr unsigned char ToCp850(char32_t c) {
    for (int b = 0; b < 256; ++b)
        if (kTable[b] == c) return static_cast<unsigned char>(b);
    throw "character without a code page 850 byte in a _cp850 literal";
}

template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    constexpr Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

template <Utf8Literal S>
struct Cp850Literal {
    static constexpr auto Make() {
        struct Result {
            char text[sizeof(S.bytes)]{};
            std::size_t size = 0;
        } r;
        std::size_t i = 0;
        while (i + 1 < sizeof(S.bytes)) {
            char32_t c = DecodeAt(S.bytes, sizeof(S.bytes) - 1, i);
            r.text[r.size++] = static_cast<char>(ToCp850(c));
        }
        return r;
    }
    static constexpr auto kValue = Make();
};
}  // namespace detail

// A fixed text written readably in the (UTF-8) source and held as code page
// 850 bytes in the program: "PÀGINA "_cp850. The bytes are made at compile
// time (an unknown character does not compile).
template <detail::Utf8Literal S>
std::string operator""_cp850() {
    return {detail::Cp850Literal<S>::kValue.text, detail::Cp850Literal<S>::kValue.size};
}

}  // namespace kuv::platform

namespace kuv {
using platform::operator""_cp850;
}
