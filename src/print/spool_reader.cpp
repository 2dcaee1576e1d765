#include "print/spool_reader.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text_lines.h"

namespace kuv::print {

namespace {

// A number field: sign (blank or "-"), digits, and a blank around them.
bool ParseNumber(std::string field, long& value) {
    std::size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    field = field.substr(first);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    bool negative = false;
    if (!field.empty() && field[0] == '-') {
        negative = true;
        field.erase(0, 1);
    }
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos || field.size() > 6) return false;
    value = std::atol(field.c_str());
    if (negative) value = -value;
    return true;
}

// What a page can hold: no column, line advance or page is larger, so that
// a spool can never make the print program lay out more than the pages it
// describes (text past the last column is cut).
constexpr long kPageWidth = 255;
constexpr long kLongestPage = 255;
// More lines than the largest report the suite can make (every property and
// owner the forms allow) would take: past this, a spool is not a report.
constexpr std::size_t kMostLines = 4'000'000;
constexpr std::size_t kMostPages = 100'000;

class Layout {
public:
    explicit Layout(PrintedDocument& d) : doc_(d) { doc_.pages.emplace_back(); }

    // As Text.
    std::string NewPage(long length) {
        if (length > 0) pageLength_ = length; else pageLength_ = 0;
        if (!PageEmpty()) {
            if (doc_.pages.size() >= kMostPages) return TooLarge();
            doc_.pages.emplace_back();
        }
        row_ = 0;
        col_ = 0;
        return {};
    }
    void Emphasis(bool on) { emphasised_ = on; }

    // Why the document cannot take the text (more lines or pages than a
    // report has), or nothing.
    std::string Text(long column, const std::string& text, long advance) {
        // A page without a length holds the most a page can.
        if (row_ >= (pageLength_ > 0 ? pageLength_ : kLongestPage)) {
            // The form is full without a page record: the paper moves on.
            if (doc_.pages.size() >= kMostPages) return TooLarge();
            doc_.pages.emplace_back();
            row_ = 0;
        }
        std::vector<PrintedLine>& lines = doc_.pages.back().lines;
        if (lines.size() <= static_cast<std::size_t>(row_)) {
            linesLaidOut_ += static_cast<std::size_t>(row_) + 1 - lines.size();
            if (linesLaidOut_ > kMostLines) return "more than " + std::to_string(kMostLines) + " lines: not a report";
            lines.resize(static_cast<std::size_t>(row_) + 1);
        }
        PrintedLine& line = lines[static_cast<std::size_t>(row_)];
        // Column 0 continues where the line's text stopped; others count from 1.
        const std::size_t at = column > 0 ? static_cast<std::size_t>(column - 1) : column < 0 ? 0 : col_;
        const std::string shown = at < kPageWidth ? text.substr(0, kPageWidth - at) : std::string();
        if (!shown.empty()) {
            if (line.text.size() < at + shown.size()) line.text.resize(at + shown.size(), ' ');
            line.text.replace(at, shown.size(), shown);
            if (emphasised_) line.emphasised = true;
        }
        col_ = std::min<std::size_t>(at + text.size(), kPageWidth);
        if (advance != 0) {
            row_ = std::max(0L, row_ + advance);
            col_ = 0;
        }
        return {};
    }

private:
    bool PageEmpty() const { return doc_.pages.back().lines.empty(); }
    static std::string TooLarge() { return "more than " + std::to_string(kMostPages) + " pages: not a report"; }

    PrintedDocument& doc_;
    long pageLength_ = 0;
    long row_ = 0;
    std::size_t col_ = 0;
    std::size_t linesLaidOut_ = 0;
    bool emphasised_ = false;
};

}  // namespace

bool ReadSpool(const std::string& text, PrintedDocument& document, SpoolError& error) {
    document = PrintedDocument{};
    Layout layout(document);
    bool sawDevice = false;
    int number = 0;
    for (std::string_view line : platform::SplitLines(text)) {
        const std::string record(line);
        ++number;
        auto fail = [&](const std::string& why) {
            error = {number, why};
            return false;
        };
        if (record.rfind("DEVICE", 0) == 0) {
            if (!sawDevice) document.device = record.substr(6);
            sawDevice = true;
        } else if (record.rfind("PAGE", 0) == 0) {
            long length = 0;
            if (!ParseNumber(record.substr(4), length)) return fail("a page record without its length");
            if (length > kLongestPage) return fail("a page longer than " + std::to_string(kLongestPage) + " lines");
            if (const std::string why = layout.NewPage(length); !why.empty()) return fail(why);
        } else if (record.rfind("JUS", 0) == 0) {
            document.justifications.push_back(record.substr(3));
        } else if (!record.empty() && record[0] == '*') {
            const std::string command = record.substr(1);
            document.commands.push_back(command);
            if (command.find('e') != std::string::npos) layout.Emphasis(true);
            if (command.find('q') != std::string::npos) layout.Emphasis(false);
        } else if (!record.empty()) {
            const std::size_t first = record.find(','), last = record.rfind(',');
            long column = 0, advance = 0;
            if (first == std::string::npos || first == last || !ParseNumber(record.substr(0, first), column) ||
                !ParseNumber(record.substr(last + 1), advance))
                return fail("not a spool record");
            if (column > kPageWidth || column < -kPageWidth)
                return fail("a column beyond the " + std::to_string(kPageWidth) + " a page holds");
            if (advance > kLongestPage || advance < -kLongestPage)
                return fail("an advance of more lines than a page holds");
            if (const std::string why = layout.Text(column, record.substr(first + 1, last - first - 1), advance); !why.empty())
                return fail(why);
        }
    }
    if (!sawDevice) {
        error = {0, "no device record: not a spool"};
        return false;
    }
    while (document.pages.size() > 1 && document.pages.back().lines.empty()) document.pages.pop_back();
    return true;
}

}  // namespace kuv::print
