#include "session/ini.h"

#include <string_view>

#include "platform/files.h"

namespace kuv::session {
namespace {

// Names are compared folding a-z and, of the accented letters, only these.
unsigned char FoldNameChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    switch (c) {
        case 0x84: return 0x8E;  // ä
        case 0x94: return 0x99;  // ö
        case 0x81: return 0x9A;  // ü
        case 0x82: return 0x90;  // é
        case 0xA4: return 0xA5;  // ñ
        case 0x86: return 0x8F;  // å
        case 0x87: return 0x80;  // ç
        default: return c;
    }
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldNameChar(static_cast<unsigned char>(a[i])) !=
            FoldNameChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only the space counts as blank in these files; tabs are ordinary characters.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view TrimTrailingSpaces(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string ReadIniValue(const std::string& file, const std::string& section,
                         const std::string& key) {
    auto content = platform::ReadWholeFile(file);
    if (!content) return {};
    std::string_view text = *content;
    if (auto eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);

    const std::string_view wantedSection = TrimSpaces(section);
    const std::string_view wantedKey = TrimSpaces(key);
    bool inside = false;
    std::string value;
    bool found = false;

    std::size_t pos = 0;
    while (pos < text.size() && !found) {
        // A line ends at CR (with a following LF) or, for files edited on this
        // system, at a lone LF.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;

        if (auto semicolon = line.find(';'); semicolon != std::string_view::npos)
            line = line.substr(0, semicolon);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty() || TrimSpaces(line).empty()) continue;

        if (line.front() == '[') {
            if (inside) break;  // only the first section of that name is searched
            std::string_view name = line.substr(1);
            if (auto close = name.find(']'); close != std::string_view::npos)
                name = name.substr(0, close);
            inside = SameName(TrimSpaces(name), wantedSection);
            continue;
        }
        if (!inside) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (SameName(TrimTrailingSpaces(line.substr(0, equals)), wantedKey)) {
            value = std::string(line.substr(equals + 1));
            found = true;
        }
    }

    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string WithIniValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& value) {
    const std::string_view wantedSection = TrimSpaces(section);
    const std::string_view wantedKey = TrimSpaces(key);
    const std::string line = std::string(wantedKey) + "=" + value + "\r\n";
    // Where the wanted section's last line with content ends: a missing key
    // goes there, before any blank lines that part it from the next section.
    std::size_t endOfSection = std::string::npos;
    bool inside = false, seen = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        std::string_view content = std::string_view(text).substr(start, end - start);
        if (TrimSpaces(content).empty()) continue;
        if (auto semicolon = content.find(';'); semicolon != std::string_view::npos) content = content.substr(0, semicolon);
        content = TrimSpaces(content);
        if (content.empty()) {
            if (inside) endOfSection = pos;  // a comment inside the section stays inside it
            continue;
        }
        if (content.front() == '[') {
            if (inside) break;
            std::string_view name = content.substr(1);
            if (auto close = name.find(']'); close != std::string_view::npos) name = name.substr(0, close);
            inside = !seen && SameName(TrimSpaces(name), wantedSection);
            seen = seen || inside;
            if (inside) endOfSection = pos;
            continue;
        }
        if (!inside) continue;
        endOfSection = pos;
        const std::size_t equals = content.find('=');
        if (equals != std::string_view::npos && SameName(TrimTrailingSpaces(content.substr(0, equals)), wantedKey))
            return text.substr(0, start) + line + text.substr(pos);
    }
    if (endOfSection == std::string::npos) {
        std::string result = text;
        if (!result.empty() && result.back() != '\n' && result.back() != '\r') result += "\r\n";
        return result + "[" + std::string(wantedSection) + "]\r\n" + line;
    }
    std::string before = text.substr(0, endOfSection);
    // A last line without its end gets one before the new line follows it.
    if (!before.empty() && before.back() != '\n' && before.back() != '\r') before += "\r\n";
    return before + line + text.substr(endOfSection);
}

}  // namespace kuv::session
