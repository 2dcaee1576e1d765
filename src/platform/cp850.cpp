/*
 * Converts between code page 850 bytes and Unicode through one 256-entry table. Bytes go to UTF-8
 * directly, and UTF-8 comes back through a reverse map built on first use. The UTF-8 decoder also
 * underlies the well-formedness check and the safe display of outside text.
 */
#include "platform/cp850.h"

#include <unordered_map>

namespace kuv::platform {

const std::array<char32_t, 256> kCp850ToUnicode = detail::kTable;

int UnicodeToCp850(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    // Built once from bytes 0x80 to 0xFF only, since lower characters map to themselves; if two
    // bytes share a character, emplace keeps the lower byte.
    static const std::unordered_map<char32_t, unsigned char> reverse = [] {
        std::unordered_map<char32_t, unsigned char> m;
        for (int b = 0x80; b < 256; ++b) m.emplace(kCp850ToUnicode[b], static_cast<unsigned char>(b));
        return m;
    }();
    auto it = reverse.find(c);
    return it == reverse.end() ? -1 : it->second;
}

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b = byte(pos);
    // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
    // three; a continuation byte or anything higher is malformed.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // A multi-byte sequence must end inside the text: "\xC3" alone (size 1, pos 0, extra 1) fails
    // since 1 >= 1; for ASCII the test never holds.
    if (extra < 0 || pos + extra >= text.size() + (extra == 0)) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits; for C3 A9, 0xC3 & 0x1F = 3, then (3 << 6) |
    // 0x29 = 0xE9.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(pos + k) & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh
            // next.
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(pos + k) & 0x3F);
    }
    pos += 1 + extra;
    return c;
}

// A U+FFFD written in the text is three bytes long and passes; only a one-byte replacement means a
// malformed byte.
bool IsUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        // A malformed byte decodes as the replacement character, one byte long.
        if (DecodeUtf8(text, pos) == 0xFFFD && pos - at == 1) return false;
    }
    return true;
}

std::string ShownSafely(std::string_view text, bool utf8) {
    static const char digits[] = "0123456789ABCDEF";
    auto escape = [&](std::string& out, unsigned char b) {
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 15];
    };
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x20 || b == 0x7F) {
            escape(out, b);
            ++pos;
        } else if (b < 0x80 || !utf8) {
            out += static_cast<char>(b);
            ++pos;
        } else {
            const std::size_t at = pos;
            const char32_t c = DecodeUtf8(text, pos);
            // A malformed byte, or a C1 control such as C2 85, is written byte by byte, here as
            // \xC2\x85.
            if ((c == 0xFFFD && pos - at == 1) || (c >= 0x80 && c <= 0x9F)) {
                for (std::size_t i = at; i < pos; ++i) escape(out, static_cast<unsigned char>(text[i]));
            } else {
                out.append(text.substr(at, pos - at));
            }
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes for U+0080..U+07FF: U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Cp850ToUtf8(std::string_view cp850) {
    std::string out;
    out.reserve(cp850.size() * 2);
    for (unsigned char b : cp850) AppendUtf8(out, kCp850ToUnicode[b]);
    return out;
}

std::string Utf8ToCp850(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Malformed bytes arrive here as U+FFFD and are looked up like any other character.
        int b = UnicodeToCp850(DecodeUtf8(utf8, pos));
        if (b >= 0)
            out += static_cast<char>(b);
        else if (replacement != 0)
            out += replacement;
    }
    return out;
}

unsigned char Cp850Upper(unsigned char c) {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
        // Plain a-z become A-Z by subtracting 32; any byte that is neither here nor in the pairs
        // maps to itself.
        for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<unsigned char>(i - 32);
        // Small letter -> capital, as the code page pairs them.
        static const unsigned char pairs[][2] = {
            {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
            {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
            {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
            {0x97, 0xEB}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5},
            {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xEC, 0xED}};
        for (auto& p : pairs) t[p[0]] = p[1];
        return t;
    }();
    return table[c];
}

}  // namespace kuv::platform
