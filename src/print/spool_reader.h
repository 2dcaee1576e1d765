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

// Why a spool cannot be read: the line (from 1; 0 for the spool as a whole)
// and the reason.
struct SpoolError {
    int line = 0;
    std::string why;
};

// Reads a spool's text. False, with the line and the reason, when a record
// cannot be read.
bool ReadSpool(const std::string& text, PrintedDocument& document, SpoolError& error);

}  // namespace kuv::print
