#pragma once
#include <string>
#include <vector>

namespace kuv::print {

// A spool laid out as pages of lines, the way a printer would put it on paper.
struct PrintedLine {
    std::string text;          // code page 850, from column 1
    bool emphasised = false;   // written after the "@e" command
};

struct PrintedPage {
    std::vector<PrintedLine> lines;
};

struct PrintedDocument {
    std::string device;
    std::vector<PrintedPage> pages;
    std::vector<std::string> justifications;  // as the spool gave them, in order
    std::vector<std::string> commands;
};

// Reads a spool's text. False, with the line and the reason, when a record
// cannot be read.
bool ReadSpool(const std::string& text, PrintedDocument& document, std::string& error);

}  // namespace kuv::print
