/*
 * Folds text through two 256-entry tables built on first use, trims blanks, reshapes names and
 * codes, and keeps a last-in first-out store of texts in FormatState.SavedStack. FoldText reads
 * FormatState.FoldPlain on every call, so changing the flag takes effect at once. Every PopSaved
 * trusts the two length bytes at the store's end, so the store must only be written through
 * PushSaved.
 */
#include "format/text.h"

#include <algorithm>
#include <array>

#include "format/dates.h"
#include "format/state.h"
#include "platform/cp850.h"

namespace kuv::format {
namespace {

using Table = std::array<unsigned char, 256>;

const Table& UpperTable() {
    static const Table table = [] {
        Table t{};
        for (int c = 0; c < 256; ++c)
            t[c] = c >= 64 && c <= 237 ? platform::Cp850Upper(static_cast<unsigned char>(c))
                                       : static_cast<unsigned char>(c);
        return t;
    }();
    return table;
}

// Every code from 64 to 237 starts as a blank. ASCII letters of both cases then map to their
// capital, and the listed codes map to a plain capital. Lists shorter than 14 are padded with
// zeros, which the loop skips.
const Table& PlainTable() {
    static const Table table = [] {
        Table t{};
        for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
        for (int c = 64; c <= 237; ++c) t[c] = ' ';
        for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = static_cast<unsigned char>(c);
        // Accented letters and their plain capitals.
        static const struct {
            char plain;
            std::array<int, 14> codes;
        } accented[] = {
            {'A', {0x83, 0x84, 0x85, 0x86, 0x8E, 0x8F, 0x91, 0x92, 0xA0, 0xA6, 0xB5, 0xB6, 0xB7, 0xC6}},
            {'A', {0xC7}},
            {'C', {0x80, 0x87}},
            {'D', {0xD0, 0xD1}},
            {'E', {0x82, 0x88, 0x89, 0x8A, 0x90, 0xD2, 0xD3, 0xD4, 0xD5}},
            {'I', {0x8B, 0x8C, 0x8D, 0xA1, 0xD6, 0xD7, 0xD8, 0xDE}},
            {'N', {0xA4, 0xA5}},
            {'O', {0x93, 0x94, 0x95, 0x99, 0x9B, 0x9D, 0xA2, 0xA7, 0xE0, 0xE2, 0xE3, 0xE4, 0xE5}},
            {'S', {0xE1}},
            {'T', {0xE7, 0xE8}},
            {'U', {0x81, 0x96, 0x97, 0x9A, 0xA3, 0xE9, 0xEA, 0xEB}},
            {'Y', {0x98, 0xEC, 0xED}},
        };
        for (const auto& group : accented)
            for (int code : group.codes)
                if (code != 0) t[code] = static_cast<unsigned char>(group.plain);
        return t;
    }();
    return table;
}

}  // namespace

std::string FoldText(const std::string& text) {
    const Table& table = FormatState.FoldPlain ? PlainTable() : UpperTable();
    std::string out = text;
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

// The comparison is of unsigned bytes, so a `code` outside 0 to 255 matches only the empty text.
std::int16_t IsAllChar(const std::string& text, int code) {
    for (unsigned char c : text)
        if (c != code) return 0;
    return -1;
}

// Negative when the text is wider than `width`: a 9-character text in width 4 gives -2.
int CenterOffset(const std::string& text, int width) {
    return (width - static_cast<int>(text.size())) / 2;
}

std::string TrimRight(std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Only the first star after index 0 splits the name. When the whole name ends in an apostrophe the
// parts join without a blank, so X*Y' gives Y'X.
std::string DisplayName(const std::string& name) {
    // A name starting with "*" has no surname part to move: it is only trimmed.
    if (name.empty() || name[0] == '*') return Trim(name);
    const std::size_t star = name.find('*', 1);
    if (star == std::string::npos) return Trim(name);
    std::string given = Trim(name.substr(star + 1));
    std::string surname = Trim(name.substr(0, star));
    std::string trimmed = TrimRight(name);
    bool joins = !trimmed.empty() && trimmed.back() == '\'';
    return given + (joins ? "" : " ") + surname;
}

// The first group gets 6 digits for a 6-character code with no point or an 11-character code with
// at most one point, and 4 otherwise; every later group gets 4. Each group's leading digits, after
// blanks and an optional sign, are zero-padded on the left or cut to their last digits, so
// "12.345" gives "0012" and "0345".
std::string PackCode(const std::string& code) {
    const std::size_t points = static_cast<std::size_t>(std::count(code.begin(), code.end(), '.'));
    std::size_t firstWidth = 4;
    if ((code.size() == 6 && points == 0) || (code.size() == 11 && points <= 1)) firstWidth = 6;

    std::string digits;
    std::size_t start = 0;
    bool firstGroup = true;
    for (;;) {
        std::size_t point = code.find('.', start);
        bool last = point == std::string::npos;
        std::string group = code.substr(start, last ? std::string::npos : point - start);
        if (last && Trim(group).empty() && !firstGroup) break;  // an empty last group is left out
        // The group's whole value, without sign, as digits.
        std::string value;
        std::size_t i = group.find_first_not_of(" \t");
        if (i != std::string::npos && (group[i] == '+' || group[i] == '-')) ++i;
        for (; i != std::string::npos && i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i)
            value += group[i];
        std::size_t width = firstGroup ? firstWidth : 4;
        if (value.size() < width) value.insert(0, width - value.size(), '0');
        digits += value.substr(value.size() - width);
        firstGroup = false;
        if (last) break;
        start = point + 1;
    }
    return PackDigits(digits);
}

// The length goes after the text so PopSaved can read it from the end; an empty text pushes just
// two zero bytes.
void PushSaved(const std::string& text) {
    std::string& stack = FormatState.SavedStack;
    stack += text;
    const auto length = static_cast<std::uint16_t>(text.size());
    stack += static_cast<char>(length & 0xFF);
    stack += static_cast<char>(length >> 8);
}

// After pushing "AB" and then "C", the store holds A, B, 2, 0, C, 1, 0, and a pop returns "C" and
// keeps the first four bytes. An empty store and a popped empty text both return an empty text. A
// stored length longer than the bytes before it clears the whole store.
std::string PopSaved() {
    std::string& stack = FormatState.SavedStack;
    if (stack.size() < 2) return {};
    const std::size_t length = static_cast<unsigned char>(stack[stack.size() - 2]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(stack.back())) << 8;
    const std::size_t end = stack.size() - 2;
    if (length > end) {
        stack.clear();
        return {};
    }
    std::string text = stack.substr(end - length, length);
    stack.resize(end - length);
    return text;
}

std::string BytesToString(std::string_view bytes) { return std::string(bytes); }

}  // namespace kuv::format
