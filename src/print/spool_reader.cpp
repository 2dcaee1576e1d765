#include "print/spool_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text_lines.h"

namespace kuv::print {

namespace {

// The spool's numbers are 16-bit: at most five digits, -32768 to 32767.
constexpr long kMostDigits = 5, kLowest = -32768, kHighest = 32767;

bool Fits16Bits(long value) { return value >= kLowest && value <= kHighest; }

// A number field: blanks, a sign ("-" or none), one to five digits, blanks.
// Read from `p` on, it gives where the field stops (at the end or at a
// character that cannot be part of it), or nothing when it is not a 16-bit
// number.
const char* ReadNumber(const char* p, const char* end, long& value) {
    while (p != end && *p == ' ') ++p;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    while (p != end && *p >= '0' && *p <= '9') ++p;
    if (p == digits || p - digits > kMostDigits) return nullptr;
    long v = 0;
    for (const char* d = digits; d != p; ++d) v = v * 10 + (*d - '0');
    while (p != end && *p == ' ') ++p;
    value = negative ? -v : v;
    return Fits16Bits(value) ? p : nullptr;
}

// The same field read backwards, from `end` down to `begin`: where it starts.
const char* ReadNumberBackwards(const char* begin, const char* end, long& value) {
    const char* p = end;
    while (p != begin && p[-1] == ' ') --p;
    const char* digitsEnd = p;
    while (p != begin && p[-1] >= '0' && p[-1] <= '9') --p;
    if (p == digitsEnd || digitsEnd - p > kMostDigits) return nullptr;
    long v = 0;
    for (const char* d = p; d != digitsEnd; ++d) v = v * 10 + (*d - '0');
    const bool negative = p != begin && p[-1] == '-';
    if (negative) --p;
    while (p != begin && p[-1] == ' ') --p;
    value = negative ? -v : v;
    return Fits16Bits(value) ? p : nullptr;
}

bool ParseNumber(std::string_view field, long& value) {
    const char* end = field.data() + field.size();
    return ReadNumber(field.data(), end, value) == end;
}

std::string_view WithoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Kept out of line: inlined, the compiler knows these texts are short and
// copies them with a string instruction that is slow to start, which made it
// the most of laying out a page.
[[gnu::noinline]] void CopyInto(char* to, std::string_view text) { std::memcpy(to, text.data(), text.size()); }

// A page laid out is 255 columns wide, as wide as any device shows: text past
// its last column is cut. A page whose length was never set holds 255 lines;
// one of a given length (a 16-bit number) holds that many, and its rows are
// made as its lines reach them.
constexpr std::size_t kWidth = 255;
constexpr long kUnsetPageLength = 255;
constexpr std::size_t kUsualRows = 255;
// More lines than the largest report the suite can make (every property and
// owner the forms allow) would take: past this, a spool is not a report.
constexpr std::size_t kMostLines = 4'000'000;
constexpr std::size_t kMostPages = 100'000;

}  // namespace

// The page being laid out is kept as a grid, a row for each line, since the
// spool fills its lines column by column and may go back up; it is put into
// the document, its lines one after another, once no record can change it.
class SpoolLayout::Pages {
public:
    explicit Pages(PrintedDocument& d) : doc_(d) {}

    // As Text. A page record without a length (0, as a spool whose length
    // was never set has before each line) is no page break: it only says
    // that the pages have no length.
    const char* NewPage(long length) {
        pageLength_ = length > 0 ? length : 0;
        if (pageLength_ == 0) return nullptr;
        if (rows_ > 0) {
            if (doc_.pages.size() + 1 >= kMostPages) return TooLarge();
            ClosePage();
        }
        row_ = 0;
        col_ = 0;
        return nullptr;
    }
    void Emphasis(bool on) { emphasised_ = on; }
    PlacementListener listener;
    int record = 0;  // the spool line of the record being laid out

    // Why the document cannot take the text (more lines or pages than a
    // report has), or nothing.
    const char* Text(long column, std::string_view text, long advance) {
        // A page without a length holds the most an unset page can.
        if (row_ >= (pageLength_ > 0 ? pageLength_ : kUnsetPageLength)) {
            // The form is full without a page record: the paper moves on.
            if (doc_.pages.size() + 1 >= kMostPages) return TooLarge();
            ClosePage();
            row_ = 0;
        }
        const std::size_t row = static_cast<std::size_t>(row_);
        if (rows_ <= row) {
            linesLaidOut_ += row + 1 - rows_;
            if (linesLaidOut_ > kMostLines) return TooManyLines();
            // Rows come into use blank: text may land on them at any column.
            MakeRoom(row + 1);
            std::memset(grid_.get() + rows_ * kWidth, ' ', (row + 1 - rows_) * kWidth);
            rows_ = row + 1;
        }
        // Column 0 continues where the line's text stopped; others count from 1.
        const std::size_t at = column > 0 ? static_cast<std::size_t>(column - 1) : column < 0 ? 0 : col_;
        if (at < kWidth && !text.empty()) {
            const std::size_t size = std::min(text.size(), kWidth - at);
            CopyInto(grid_.get() + row * kWidth + at, text.substr(0, size));
            width_[row] = std::max<std::size_t>(width_[row], at + size);
            if (emphasised_) bold_[row] = true;
            if (listener) listener({doc_.pages.size(), row, at, size, record});
        }
        col_ = std::min(at + text.size(), kWidth);
        if (advance != 0) {
            row_ = std::max(0L, row_ + advance);
            col_ = 0;
        }
        return nullptr;
    }

    // The spool has ended: the last page goes into the document, and an empty
    // one only when it would be the document's only page.
    void Finish() {
        if (rows_ > 0 || doc_.pages.empty()) ClosePage();
    }

private:
    // Rows for `rows` lines; a page longer than usual grows the grid, keeping
    // the rows in use.
    void MakeRoom(std::size_t rows) {
        if (rows <= gridRows_) return;
        const std::size_t room = std::max(rows, gridRows_ == 0 ? kUsualRows : 2 * gridRows_);
        auto grid = std::make_unique_for_overwrite<char[]>(room * kWidth);
        if (rows_ > 0) std::memcpy(grid.get(), grid_.get(), rows_ * kWidth);
        grid_ = std::move(grid);
        width_.resize(room);
        bold_.resize(room);
        gridRows_ = room;
    }
    void ClosePage() {
        std::size_t bytes = 0;
        for (std::size_t r = 0; r < rows_; ++r) bytes += width_[r];
        PrintedPage& page = doc_.pages.emplace_back();
        page.Reserve(rows_, bytes);
        for (std::size_t r = 0; r < rows_; ++r) {
            page.AddLine(std::string_view(grid_.get() + r * kWidth, width_[r]), bold_[r]);
            width_[r] = 0;
            bold_[r] = false;
        }
        rows_ = 0;
    }
    static const char* TooLarge() {
        static const std::string why = "more than " + std::to_string(kMostPages) + " pages: not a report";
        return why.c_str();
    }
    static const char* TooManyLines() {
        static const std::string why = "more than " + std::to_string(kMostLines) + " lines: not a report";
        return why.c_str();
    }

    PrintedDocument& doc_;
    std::unique_ptr<char[]> grid_;  // made at the first text, never cleared
    std::size_t gridRows_ = 0;      // the rows it has room for
    std::vector<std::size_t> width_;  // what each row's text reaches
    std::vector<char> bold_;
    std::size_t rows_ = 0;  // of the page being laid out
    long pageLength_ = 0;
    long row_ = 0;
    std::size_t col_ = 0;
    std::size_t linesLaidOut_ = 0;
    bool emphasised_ = false;
};

SpoolLayout::SpoolLayout() : pages_(std::make_unique<Pages>(document_)) {}

SpoolLayout::~SpoolLayout() = default;

void SpoolLayout::ListenToPlacements(PlacementListener listener) { pages_->listener = std::move(listener); }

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
        if (const char* why = pages_->NewPage(length)) return Fail(why, error);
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

// Everything a record goes through is inlined here: the calls between its
// few steps were a fair part of laying out a page.
[[gnu::flatten]] bool SpoolLayout::AddRecords(std::string_view& data, std::size_t pages, SpoolError& error) {
    const char *at = data.data(), *end = at + data.size();
    for (const char* lineEnd; at != end && PagesDone() < pages; at = lineEnd + 1) {
        lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!lineEnd) break;
        if (!Add(WithoutCarriageReturn(std::string_view(at, static_cast<std::size_t>(lineEnd - at))), error)) return false;
    }
    data = std::string_view(at, static_cast<std::size_t>(end - at));
    return true;
}

bool SpoolLayout::AddText(std::string_view record, SpoolError& error) {
    // Column, text, advance: the text lies between the first comma and the last.
    const char *begin = record.data(), *end = begin + record.size();
    long column = 0, advance = 0;
    const char* first = ReadNumber(begin, end, column);
    const char* last = first && first != end && *first == ',' ? ReadNumberBackwards(first + 1, end, advance) : nullptr;
    if (!last || last == first + 1 || last[-1] != ',') return Fail("not a spool record", error);
    --last;
    pages_->record = number_;
    if (const char* why = pages_->Text(column, std::string_view(first + 1, static_cast<std::size_t>(last - first - 1)), advance))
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
    pages_->Finish();
    return true;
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
        // A record begun in the last piece read may end in this one.
        if (const std::size_t end = pending_.empty() ? std::string_view::npos : data.find('\n');
            end != std::string_view::npos) {
            pending_.append(data.substr(0, end));
            data.remove_prefix(end + 1);
            if (!layout_.Add(WithoutCarriageReturn(pending_), error)) return false;
            pending_.clear();
        }
        if (pending_.empty() && !layout_.AddRecords(data, pages, error)) return false;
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
            if (!pending_.empty() && !layout_.Add(WithoutCarriageReturn(pending_), error)) return false;
            pending_.clear();
            return layout_.Finish(error);
        }
        chunkEnd_ = static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kuv::print
