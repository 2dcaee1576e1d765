// kuvhelp: turns a help page written as UTF-8 text into a help file of
// fixed-length records, one per line, as the help viewer reads them.
//
//   kuvhelp [--width N] INPUT.txt OUTPUT.HLP
//
// Markup inside a line: *highlighted*, _underlined_, ~reverse~. A backslash
// takes the next character literally (\*, \_, \~, \\). Each line becomes one
// record of N bytes (80 by default), padded with blanks.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/command_line.h"
#include "platform/cp850.h"
#include "platform/text_lines.h"

namespace {

constexpr char kHighlight = 30, kUnderline = 31, kReverse = 16;
// The characters of a line the help viewer shows.
constexpr int kShownWidth = 76;

constexpr const char* kUsage =
    "usage: kuvhelp [--width N] INPUT.txt OUTPUT.HLP\n"
    "  Turns a help page written as UTF-8 text into a help file of the suite: one record of N\n"
    "  bytes (80 by default) a line, in code page 850. In a line, *highlighted*, _underlined_ and\n"
    "  ~reverse~ mark the help viewer's colours; a backslash takes the next character literally.\n"
    "  --help, --version: this text, the suite's version.\n";

int Usage() {
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (kuv::platform::AnswerHelpOrVersion(argc, argv, "kuvhelp", kUsage)) return 0;
    int width = 80;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--width" && i + 1 < argc) {
            width = std::atoi(argv[++i]);
            if (width < 10 || width > 400) return Usage();
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty()) return Usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "kuvhelp: cannot read " << input << "\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string records;
    int lineNumber = 0;
    bool failed = false;
    for (std::string_view lineView : kuv::platform::SplitLines(text)) {
        const std::string line(lineView);
        ++lineNumber;

        std::string record;
        int shown = 0;  // the switch bytes take no room on the screen
        bool refused = false;
        std::size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == '*' || c == '_' || c == '~') {
                record += c == '*' ? kHighlight : c == '_' ? kUnderline : kReverse;
                ++i;
                continue;
            }
            if (c == '\\' && i + 1 < line.size()) ++i;  // the next character as it is
            std::size_t next = i;
            const char32_t u = kuv::platform::DecodeUtf8(line, next);
            const int code = u == '\t' ? ' ' : kuv::platform::UnicodeToCp850(u);
            if (code < 32 && !refused) {
                std::cerr << input << ":" << lineNumber << ": a character that code page 850 cannot hold\n";
                failed = refused = true;
            }
            record += static_cast<char>(code < 32 ? ' ' : code);
            ++shown;
            i = next;
        }
        if (shown > kShownWidth) {
            std::cerr << input << ":" << lineNumber << ": " << shown << " characters; the help viewer shows " << kShownWidth
                      << "\n";
            failed = true;
        }
        if (static_cast<int>(record.size()) > width) {
            std::cerr << input << ":" << lineNumber << ": longer than " << width << " bytes\n";
            failed = true;
            record.resize(static_cast<std::size_t>(width));
        }
        record.resize(static_cast<std::size_t>(width), ' ');
        records += record;
    }
    if (failed) return 1;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << records;
    if (!out) {
        std::cerr << "kuvhelp: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
