#include "print/spool_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text_lines.h"

namespace kuv::print {

namespace {

// A number field: sign (blank or "-"), digits, and a blank around them.
bool ParseNumber(std::string_view field, long& value) {
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    field.remove_prefix(first);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    bool negative = false;
    if (!field.empty() && field[0] == '-') {
        negative = true;
        field.remove_prefix(1);
    }
    if (field.empty() || field.size() > 6) return false;
    long v = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

// What a page can hold: no column, line advance or page is larger, so that
// a spool can never make the print program lay out more than the pages it
// describes (text past the last column is cut).
constexpr long kPageWidth = 255;
constexpr std::size_t kReportWidth = 136;
constexpr long kLongestPage = 255;
// More lines than the largest report the suite can make (every property and
// owner the forms allow) would take: past this, a spool is not a report.
constexpr std::size_t kMostLines = 4'000'000;
constexpr std::size_t kMostPages = 100'000;

}  // namespace

class SpoolLayout::Pages {
public:
    explicit Pages(PrintedDocument& d) : doc_(d) { doc_.pages.emplace_back(); }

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
    std::string Text(long column, std::string_view text, long advance) {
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
            if (lines.empty() && pageLength_ > row_) lines.reserve(static_cast<std::size_t>(pageLength_));
            lines.resize(static_cast<std::size_t>(row_) + 1);
        }
        PrintedLine& line = lines[static_cast<std::size_t>(row_)];
        // Column 0 continues where the line's text stopped; others count from 1.
        const std::size_t at = column > 0 ? static_cast<std::size_t>(column - 1) : column < 0 ? 0 : col_;
        const std::string_view shown = at < kPageWidth ? text.substr(0, kPageWidth - at) : std::string_view();
        if (!shown.empty()) {
            // A report's line is filled column by column: room for all of it at once.
            if (line.text.capacity() < kReportWidth) line.text.reserve(kReportWidth);
            if (line.text.size() < at + shown.size()) line.text.resize(at + shown.size(), ' ');
            std::memcpy(line.text.data() + at, shown.data(), shown.size());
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

SpoolLayout::SpoolLayout() : pages_(std::make_unique<Pages>(document_)) {}

SpoolLayout::~SpoolLayout() = default;

bool SpoolLayout::Fail(const std::string& why, SpoolError& error) {
    error = {number_, why};
    failed_ = true;
    return false;
}

bool SpoolLayout::Add(std::string_view record, SpoolError& error) {
    if (failed_ || finished_) return false;
    ++number_;
    if (record.empty()) return true;
    auto startsWith = [&](std::string_view head) { return record.substr(0, head.size()) == head; };
    const char first = record[0];
    if (first == ' ' || first == '-') return AddText(record, error);  // the most of a spool: text at a column
    if (startsWith("DEVICE")) {
        if (!sawDevice_) document_.device = std::string(record.substr(6));
        sawDevice_ = true;
    } else if (startsWith("PAGE")) {
        long length = 0;
        if (!ParseNumber(record.substr(4), length)) return Fail("a page record without its length", error);
        if (length > kLongestPage) return Fail("a page longer than " + std::to_string(kLongestPage) + " lines", error);
        if (const std::string why = pages_->NewPage(length); !why.empty()) return Fail(why, error);
    } else if (startsWith("JUS")) {
        document_.justifications.emplace_back(record.substr(3));
    } else if (first == '*') {
        const std::string_view command = record.substr(1);
        document_.commands.emplace_back(command);
        if (command.find('e') != std::string_view::npos) pages_->Emphasis(true);
        if (command.find('q') != std::string_view::npos) pages_->Emphasis(false);
    } else {
        return AddText(record, error);
    }
    return true;
}

bool SpoolLayout::AddText(std::string_view record, SpoolError& error) {
    const std::size_t first = record.find(','), last = record.rfind(',');
    long column = 0, advance = 0;
    if (first == std::string_view::npos || first == last || !ParseNumber(record.substr(0, first), column) ||
        !ParseNumber(record.substr(last + 1), advance))
        return Fail("not a spool record", error);
    if (column > kPageWidth || column < -kPageWidth)
        return Fail("a column beyond the " + std::to_string(kPageWidth) + " a page holds", error);
    if (advance > kLongestPage || advance < -kLongestPage)
        return Fail("an advance of more lines than a page holds", error);
    if (const std::string why = pages_->Text(column, record.substr(first + 1, last - first - 1), advance); !why.empty())
        return Fail(why, error);
    return true;
}

bool SpoolLayout::Finish(SpoolError& error) {
    if (failed_) return false;
    finished_ = true;
    if (!sawDevice_) {
        number_ = 0;  // the spool as a whole
        return Fail("no device record: not a spool", error);
    }
    while (document_.pages.size() > 1 && document_.pages.back().lines.empty()) document_.pages.pop_back();
    return true;
}

std::size_t SpoolLayout::PagesDone() const {
    return finished_ ? document_.pages.size() : document_.pages.size() - 1;
}

bool ReadSpool(const std::string& text, PrintedDocument& document, SpoolError& error) {
    document = PrintedDocument{};
    SpoolLayout layout;
    for (std::string_view line : platform::SplitLines(text))
        if (!layout.Add(line, error)) return false;
    if (!layout.Finish(error)) return false;
    document = std::move(layout.Document());
    return true;
}

SpoolFile::~SpoolFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SpoolFile::ReadPages(std::size_t pages, SpoolError& error) {
    while (!layout_.Finished() && layout_.PagesDone() < pages) {
        // The records read but not laid out yet, up to the wanted pages only.
        std::string_view data(chunk_.get() + chunkAt_, chunkEnd_ - chunkAt_);
        for (std::size_t end; layout_.PagesDone() < pages && (end = data.find('\n')) != std::string_view::npos;
             data.remove_prefix(end + 1)) {
            std::string_view record = data.substr(0, end);
            if (!pending_.empty()) {
                pending_.append(record);
                record = pending_;
            }
            if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
            if (!layout_.Add(record, error)) return false;
            pending_.clear();
        }
        chunkAt_ = chunkEnd_ - data.size();
        if (layout_.PagesDone() >= pages) break;
        pending_.append(data);
        chunkAt_ = chunkEnd_ = 0;
        if (chunkSize_ < readSize_) {
            chunk_.reset(new char[readSize_]);  // read into, never looked at before
            chunkSize_ = readSize_;
        }
        const ssize_t n = ::read(fd_, chunk_.get(), readSize_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = {0, std::strerror(errno)};
            readFailed_ = true;
            return false;
        }
        readSize_ = laterRead_;
        if (n == 0) {
            // A last record without its line end counts.
            if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
            if (!pending_.empty() && !layout_.Add(pending_, error)) return false;
            pending_.clear();
            return layout_.Finish(error);
        }
        chunkEnd_ = static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kuv::print
