/*
 * Breaks a text into lines of a given width and pads each line as the mode asks, writing the lines
 * back into the text one after another with no separator between them. Characters below 32 take no
 * column: they widen a line's room and are not counted when padding. For the justified modes,
 * Justify spreads the padding over the gaps between a line's words.
 */
#include "format/paragraph.h"

#include <algorithm>
#include <vector>

namespace kuv::format {
namespace {

// Bytes 128 and up count as visible, since the test is on the unsigned value.
long VisibleLength(const std::string& s) {
    return static_cast<long>(std::count_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 32; }));
}

// Spreads `extra` blanks over the gaps between the words of `words`, one at a
// time from the left, starting again from the first gap.
std::string Justify(const std::string& words, long extra) {
    // Leading blanks are kept and blanks after the last word are dropped. "a b c" with 3 extra
    // gets 2 more blanks in the first gap and 1 in the second: "a   b  c".
    std::size_t start = words.find_first_not_of(' ');
    if (start == std::string::npos) return words;
    std::vector<std::string> pieces;  // word, gap, word, gap, ..., word
    std::size_t i = start;
    while (i < words.size()) {
        std::size_t end = words.find(' ', i);
        if (end == std::string::npos) end = words.size();
        pieces.push_back(words.substr(i, end - i));
        if (end == words.size()) break;
        std::size_t next = words.find_first_not_of(' ', end);
        if (next == std::string::npos) break;
        pieces.push_back(words.substr(end, next - end));
        i = next;
    }
    const std::size_t gaps = pieces.size() / 2;
    // A single word has no gap and is returned unchanged.
    if (gaps == 0) return words;
    for (long added = 0; added < extra; ++added) pieces[2 * (static_cast<std::size_t>(added) % gaps) + 1] += ' ';
    std::string result = words.substr(0, start);
    for (const std::string& piece : pieces) result += piece;
    return result;
}

}  // namespace

void FormatParagraph(std::string& text, int indent, int width, const std::string& mode) {
    // Only the first letter of mode counts, in either case; an empty or unknown mode pads nothing.
    const char m = mode.empty() ? ' ' : static_cast<char>(mode[0] >= 'a' && mode[0] <= 'z' ? mode[0] - 32 : mode[0]);
    const long length = static_cast<long>(text.size());
    // 1-based; -1 past the end of the text.
    auto at = [&](long i) -> int {
        return i >= 1 && i <= length ? static_cast<unsigned char>(text[static_cast<std::size_t>(i - 1)]) : -1;
    };

    // A positive indent applies to the first line only; a negative one indents every later line by
    // its size, as set at the end of the loop.
    long lineIndent = indent > 0 ? indent : 0;
    long p = 1;
    std::string result;
    while (p <= length) {
        // Room is at least 1, so each line takes a character. Each control character taken adds
        // one to the room, and control characters right after a visible last character are pulled
        // into the line as well.
        long room = std::max<long>(width - lineIndent, 1);
        long taken = 0;
        while (taken < room && p + taken <= length) {
            if (at(p + taken) < 32) ++room;
            ++taken;
        }
        if (taken > 0 && at(p + taken - 1) > 32)
            while (p + taken <= length && at(p + taken) < 32) {
                ++taken;
                ++room;
            }

        // Where the line breaks: back to a blank when the cut falls in a word.
        long k = room;
        // at(p + k) is the character just after the line. A non-blank there means the cut falls
        // inside a word, so k backs up to the nearest blank; with no blank, k reaches 0 and the
        // word is cut at the room. At the text's end, or before a control character, blanks ending
        // the line are trimmed. Width 5 splits "aaa bbb" into "aaa" and "bbb".
        if (at(p + k) > 32) {
            while (k > 0 && at(p + k) != ' ' && at(p + k) != -1) --k;
        } else if (at(p + k) == -1) {
            k = std::min(k, length - p + 1);
            while (k > 0 && at(p + k - 1) == ' ') --k;
        } else if (at(p + k) < 32) {
            while (k > 0 && at(p + k - 1) == ' ') --k;
        }
        if (k <= 0) k = room;

        const long count = std::min(k, length - p + 1);
        std::string words = text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(count));
        std::string line = std::string(static_cast<std::size_t>(lineIndent), ' ') + words;
        const long pad = width - VisibleLength(line);
        if (pad > 0) {
            const std::size_t n = static_cast<std::size_t>(pad);
            switch (m) {
                case 'E': case 'L': case 'I': line += std::string(n, ' '); break;
                case 'N': line += std::string(n, '-'); break;
                case 'D': case 'R': line.insert(0, n, ' '); break;
                case 'C': line = std::string(n / 2, ' ') + line + std::string(n - n / 2, ' '); break;
                case 'A': case 'B':
                    // The last line (and a line without a gap) stays as it is.
                    if (length > p + k) line = std::string(static_cast<std::size_t>(lineIndent), ' ') + Justify(words, pad);
                    break;
                default: break;
            }
        }
        result += line;
        p += k;
        while (p <= length && at(p) == ' ') ++p;
        lineIndent = indent < 0 ? -static_cast<long>(indent) : 0;
    }
    text = result;
}

}  // namespace kuv::format
