// kuvtext: turns a text file kept in UTF-8 (form and language files as they
// are written) into the code page 850 text with CR LF that the programs read.
//
//   kuvtext INPUT.txt OUTPUT
//
// A character that code page 850 lacks is refused with its line number.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/cp850.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kuvtext INPUT.txt OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "kuvtext: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string out;
    int line = 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '\r') {
            ++pos;
            continue;
        }
        if (text[pos] == '\n') {
            out += "\r\n";
            ++line;
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const int code = kuv::platform::UnicodeToCp850(kuv::platform::DecodeUtf8(text, pos));
        if (code < 0) {
            std::cerr << argv[1] << ":" << line << ": '" << text.substr(start, pos - start)
                      << "' has no code page 850 character\n";
            return 1;
        }
        out += static_cast<char>(code);
    }
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o << out;
    o.close();
    if (!o) {
        std::cerr << "kuvtext: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
