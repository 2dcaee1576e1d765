#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kuv::print {

// A spool laid out as pages of lines, the way a printer would put it on paper.
struct PrintedLine {
    std::string_view text;     // code page 850, from column 1; lives as long as its page
    bool emphasised = false;   // written after the "@e" command
};

// A page keeps its lines' texts one after another in one piece of memory:
// two allocations a page, not one a line.
class PrintedPage {
public:
    std::size_t LineCount() const { return lines_.size(); }
    PrintedLine Line(std::size_t n) const {
        const Placed& line = lines_[n];
        return {std::string_view(text_.data() + line.at, line.size), line.emphasised};
    }
    void Reserve(std::size_t lines, std::size_t bytes) {
        lines_.reserve(lines);
        text_.reserve(bytes);
    }
    // The next line down.
    void AddLine(std::string_view text, bool emphasised) {
        lines_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size()), emphasised});
        text_.append(text);
    }

private:
    struct Placed {
        std::uint32_t at = 0, size = 0;
        bool emphasised = false;
    };
    std::string text_;
    std::vector<Placed> lines_;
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

// Where one text record landed: the page (from 0, counting the pages the
// document will hold), the line on it (from 0), the column (from 0) and how
// many characters of the record's text are on the page; the record's line in
// the spool (from 1).
struct TextPlacement {
    std::size_t page = 0, line = 0, column = 0, size = 0;
    int record = 0;
};
using PlacementListener = std::function<void(const TextPlacement&)>;

// Lays out a spool a record at a time: the pages laid out whole so far can be
// shown while the rest is still to come.
class SpoolLayout {
public:
    SpoolLayout();
    ~SpoolLayout();
    SpoolLayout(const SpoolLayout&) = delete;
    SpoolLayout& operator=(const SpoolLayout&) = delete;

    // One record, without its line end. False, with the line and the reason,
    // when it cannot be read; nothing more is taken after that.
    bool Add(std::string_view record, SpoolError& error);
    // The records at the front of `data`, each ended by its line end, until
    // `pages` pages are laid out; `data` keeps what was not laid out. False
    // as Add.
    bool AddRecords(std::string_view& data, std::size_t pages, SpoolError& error);
    // The spool has ended. False when it was not a spool.
    bool Finish(SpoolError& error);
    bool Finished() const { return finished_; }
    // The pages no record to come can change; the document holds only those.
    std::size_t PagesDone() const { return document_.pages.size(); }
    PrintedDocument& Document() { return document_; }
    // Told, from then on, where each text record with text on the page lands:
    // a device that lays out cells needs the records, not only the lines.
    void ListenToPlacements(PlacementListener listener);

private:
    class Pages;
    bool AddText(std::string_view record, SpoolError& error);
    // Stops the layout at this record, for that reason.
    bool Fail(const std::string& why, SpoolError& error);
    PrintedDocument document_;
    std::unique_ptr<Pages> pages_;
    int number_ = 0;
    bool sawDevice_ = false, finished_ = false, failed_ = false;
};

// Reads a spool's text. False, with the line and the reason, when a record
// cannot be read.
bool ReadSpool(const std::string& text, PrintedDocument& document, SpoolError& error);

// Reads a spool from an open file (which it closes) a piece at a time.
class SpoolFile {
public:
    // Reads `firstRead` bytes first (the first page comes soonest when that
    // is little more than a page), then `laterRead` at a time.
    explicit SpoolFile(int fd, std::size_t firstRead = 16384, std::size_t laterRead = 262144)
        : fd_(fd), readSize_(firstRead), laterRead_(laterRead) {}
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Reads on until `pages` pages are laid out whole or the spool has ended.
    // False when the file cannot be read (line 0) or a record is wrong.
    bool ReadPages(std::size_t pages, SpoolError& error);
    bool ReadAll(SpoolError& error) { return ReadPages(static_cast<std::size_t>(-1), error); }
    const SpoolLayout& Layout() const { return layout_; }
    SpoolLayout& Layout() { return layout_; }
    // The last failure was the file's, not the spool's.
    bool ReadFailed() const { return readFailed_; }

private:
    int fd_;
    bool readFailed_ = false;
    SpoolLayout layout_;
    std::unique_ptr<char[]> chunk_;
    std::size_t chunkSize_ = 0;
    std::size_t chunkAt_ = 0, chunkEnd_ = 0;  // what of it is still to lay out
    std::string pending_;  // a record not yet ended
    std::size_t readSize_;
    std::size_t laterRead_;
};

}  // namespace kuv::print
