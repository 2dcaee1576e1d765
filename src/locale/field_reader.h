#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kuv::locale {

// Reads the suite's comma-separated fields from a text (language and form
// files): fields end at a comma or a line end; a field in double quotes may
// hold commas and keeps its blanks; blanks before a field are skipped and
// trailing blanks of an unquoted field are dropped. Blank lines between
// records are skipped. A Ctrl-Z ends the text.
class FieldReader {
public:
    // The work files (the calculator's state) write a quote inside a quoted
    // text as two quotes; read with `doubledQuotes`, two give one back.
    // Language and form files are read as they are written, quote for quote.
    explicit FieldReader(std::string_view text, bool doubledQuotes = false);

    // True when no further field can be read.
    bool AtEnd();
    // The next field; an empty text at the end.
    std::string Next();
    // The next field as a whole number (its leading numeric value).
    int NextNumber();

    // Line-level access for comment lines: the line from the current position
    // (without its line end), and moving past it.
    std::string_view PeekLine() const;
    void SkipLine();

private:
    void SkipBlankLines();

    std::string_view text_;
    std::size_t pos_ = 0;
    bool atLineStart_ = true;
    bool doubledQuotes_ = false;
};

}  // namespace kuv::locale
