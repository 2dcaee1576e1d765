#include "console/browse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/field_editor.h"
#include "console/form_driver.h"
#include "console/key_reader.h"
#include "console/message_box.h"
#include "console/state.h"
#include "console/style.h"
#include "console/windows.h"
#include "data/data_files.h"
#include "format/text.h"
#include "locale/forms.h"
#include "platform/exit_cleanup.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/native_path.h"
#include "platform/terminal.h"
#include "recman/codes.h"
#include "session/session.h"

namespace kuv::console {

namespace {

namespace k = platform::keys;

constexpr std::int16_t kF4 = 0x3E00;
constexpr int kSideStep = 8;
constexpr unsigned char kLeftMark = 0x11, kRightMark = 0x10;  // ◄ and ► on the screen
constexpr unsigned char kCornerLeft = 0xC9, kCornerRight = 0xBB, kHorizontal = 0xCD;  // ╔ ╗ ═

// The lines read so far, kept in the work file: for each record, a header of
// 10 bytes (where the previous line's record starts, 32 bits, 0 for the
// first; the record's position in its data file, 32 bits; the line's length,
// 16 bits) and the line, one record after the other in reading order. Where
// each starts is also kept in memory, for paging back and forth. A work
// directory that cannot hold the file keeps the lines in memory instead.
class LineCache {
public:
    LineCache() : path_(platform::ExactNativePath(BrowseWorkFile())) {
        platform::WorkFileStatus status;
        fd_ = platform::OpenWorkFile(BrowseWorkFile(), true, status);
        if (fd_ >= 0) platform::RemoveOnExit(path_);
    }
    ~LineCache() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str());
        platform::ForgetOnExit(path_);
    }
    LineCache(const LineCache&) = delete;
    LineCache& operator=(const LineCache&) = delete;

    std::size_t Count() const { return starts_.size(); }

    void Append(std::int32_t position, const std::string& line) {
        const std::uint32_t previous = starts_.empty() ? 0 : starts_.back();
        const std::uint16_t length = static_cast<std::uint16_t>(std::min<std::size_t>(line.size(), 0xFFFF));
        std::string record(10, '\0');
        std::memcpy(record.data(), &previous, 4);
        std::memcpy(record.data() + 4, &position, 4);
        std::memcpy(record.data() + 8, &length, 2);
        record.append(line, 0, length);
        starts_.push_back(end_);
        if (fd_ >= 0 && ::pwrite(fd_, record.data(), record.size(), end_) == static_cast<ssize_t>(record.size())) {
            end_ += static_cast<std::uint32_t>(record.size());
        } else {
            memory_.push_back(record);
            end_ += static_cast<std::uint32_t>(record.size());
        }
    }
    // The cache record of line i (from 0): its header and its line.
    std::string Record(std::size_t i) const {
        if (!memory_.empty()) {
            // Once the file failed, every line is in memory from then on.
            const std::size_t inFile = Count() - memory_.size();
            if (i >= inFile) return memory_[i - inFile];
        }
        std::string header(10, '\0');
        if (fd_ < 0 || ::pread(fd_, header.data(), 10, starts_[i]) != 10) return header;
        std::uint16_t length;
        std::memcpy(&length, header.data() + 8, 2);
        std::string line(length, ' ');
        if (::pread(fd_, line.data(), length, starts_[i] + 10) != length) line.assign(length, ' ');
        return header + line;
    }
    std::string Line(std::size_t i) const { return Record(i).substr(10); }
    std::int32_t Position(std::size_t i) const {
        std::int32_t position;
        std::memcpy(&position, Record(i).data() + 4, 4);
        return position;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::uint32_t end_ = 0;
    std::vector<std::uint32_t> starts_;
    std::vector<std::string> memory_;
};

// Where the lines come from: the records of the data file in the order of the
// list's key, from the start key on, while their key begins with the prefix.
class Records {
public:
    Records(int list, std::int16_t fileId, std::int16_t keyNumber, std::string startKey, const std::string& prefix)
        : list_(list), fileId_(fileId), keyNumber_(keyNumber), startKey_(std::move(startKey)), prefix_(prefix) {}

    // Reads the next record into the cache; false at the end of the list, or
    // at a read that fails (Failure() then says how: a failure is never taken
    // for the end of the list).
    bool Next(LineCache& cache) {
        if (ended_) return false;
        std::int16_t status = 0;
        std::int32_t position;
        if (fileId_ == 0) {
            // A list of the module's own: lines until it gives an empty one.
            position = static_cast<std::int32_t>(cache.Count() + 1);
        } else {
            if (cache.Count() == 0) {
                data::ReadByKey(fileId_, keyNumber_, startKey_, 1, status);
                prefixSort_ = data::SortKey(prefix_, fileId_);
            } else {
                data::ReadStep(fileId_, 1, status);
            }
            if (status != 0 && status != recman::status::kEndOfFile && status != recman::status::kKeyNotFound)
                failure_ = status;
            if (status != 0 || data::CurrentSortKey(fileId_).compare(0, prefixSort_.size(), prefixSort_) != 0) {
                ended_ = true;
                return false;
            }
            position = data::RecordPosition(fileId_, 0);
        }
        const std::string line = format::TrimRight(Hooks.BrowseLine ? Hooks.BrowseLine(list_) : std::string());
        if (fileId_ == 0 && line.empty()) {
            ended_ = true;
            return false;
        }
        cache.Append(position, line);
        return true;
    }

    std::int16_t Failure() const { return failure_; }

private:
    int list_;
    std::int16_t fileId_, keyNumber_;
    std::string startKey_, prefix_, prefixSort_;
    bool ended_ = false;
    std::int16_t failure_ = 0;
};

// A list whose file cannot be read says so (the file, the status, a server's
// reason) and closes: the user goes back to the field.
void TellReadFailure(std::int16_t fileId, std::int16_t status) {
    ShowMessageLines(12, data::ReadFailureLines(data::OpenFileName(fileId), status));
    platform::Screen().Beep();
    WaitKey();
    PopWindow();
}

class List {
public:
    List(const locale::Frame& frame, Records& records, LineCache& cache)
        : frame_(frame), records_(records), cache_(cache), top_(frame.values[2]), left_(frame.values[3]),
          width_(frame.values[5] - frame.values[3] - 1), height_(frame.values[4] - frame.values[2] - 1) {}

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Makes sure line i is cached when the list has it.
    bool Has(std::size_t i) {
        while (cache_.Count() <= i) {
            if (!records_.Next(cache_)) return false;
            widest_ = std::max(widest_, static_cast<int>(cache_.Line(cache_.Count() - 1).size()) - width_);
        }
        return true;
    }

    void DrawTitle() {
        platform::Terminal& screen = platform::Screen();
        const std::string& heading = frame_.title;
        std::string border(1, static_cast<char>(offset_ == 1 ? kCornerLeft : kLeftMark));
        for (int c = 0; c < width_; ++c) {
            const std::size_t at = static_cast<std::size_t>(offset_ - 1 + c);
            const char ch = at < heading.size() ? heading[at] : ' ';
            border += ch == ' ' ? static_cast<char>(kHorizontal) : ch == '_' ? ' ' : ch;
        }
        const bool continues = heading.size() > static_cast<std::size_t>(offset_ - 1 + width_);
        border += static_cast<char>(continues ? kRightMark : kCornerRight);
        SetStyle("n");
        screen.MoveCursor(top_, left_);
        screen.Write(border);
    }

    void DrawLine(int row, bool highlighted) {
        const std::size_t i = first_ + static_cast<std::size_t>(row);
        std::string text;
        if (i < cache_.Count()) {
            const std::string line = cache_.Line(i);
            if (static_cast<int>(line.size()) >= offset_) text = line.substr(static_cast<std::size_t>(offset_ - 1));
        }
        text.resize(static_cast<std::size_t>(width_), ' ');
        SetStyle(highlighted ? "u" : "h");
        Locate(row + 1, 1);
        platform::Screen().Write(text);
    }

    void DrawPage() {
        for (int row = 0; row < height_; ++row) {
            Has(first_ + static_cast<std::size_t>(row));
            DrawLine(row, false);
        }
    }

    std::size_t Chosen() const { return first_ + static_cast<std::size_t>(highlight_); }
    int HighlightRow() const { return highlight_; }
    bool Empty() { return !Has(0); }

    // The list's keys; false when the key ends the list.
    bool Apply(std::int16_t key) {
        switch (key) {
            case k::kDown:
                if (!Has(Chosen() + 1)) return true;
                if (highlight_ < height_ - 1) {
                    ++highlight_;
                } else {
                    ++first_;
                    DrawPage();
                }
                return true;
            case k::kUp:
                if (Chosen() == 0) return true;
                if (highlight_ > 0) {
                    --highlight_;
                } else {
                    --first_;
                    DrawPage();
                }
                return true;
            case k::kPgDn:
                if (!Has(first_ + static_cast<std::size_t>(height_))) return true;
                first_ += static_cast<std::size_t>(height_);
                DrawPage();
                // Near the end the highlight stops at the last record.
                while (highlight_ > 0 && !Has(Chosen())) --highlight_;
                return true;
            case k::kPgUp:
                if (first_ == 0) {
                    highlight_ = 0;
                    return true;
                }
                first_ -= std::min(first_, static_cast<std::size_t>(height_));
                DrawPage();
                return true;
            case k::kRight:
                if (offset_ <= widest_) {
                    offset_ += kSideStep;
                    DrawTitle();
                    DrawPage();
                }
                return true;
            case k::kLeft:
                if (offset_ > 1) {
                    offset_ -= kSideStep;
                    DrawTitle();
                    DrawPage();
                }
                return true;
            default:
                return false;
        }
    }

private:
    const locale::Frame& frame_;
    Records& records_;
    LineCache& cache_;
    int top_, left_, width_, height_;
    std::size_t first_ = 0;  // the line shown first
    int highlight_ = 0;
    int offset_ = 1;
    int widest_ = 0;
};

// Everything the list changed, given back on every way out.
struct OpenList {
    std::int16_t fileId;
    ~OpenList() {
        KeySet("-");
        PopWindow();
        SetStyle("-");
        std::int16_t status;
        if (fileId != 0) data::SetLockMode(fileId, "-", status);
    }
};

}  // namespace

std::string BrowseWorkFile() { return session::Session.TempDir + "Browse.tmp"; }

void Browse(std::int16_t& number, std::int16_t& result) {
    result = -1;
    const auto& frames = locale::FormSet.frames;
    if (number < 1 || number >= static_cast<int>(frames.size())) return;
    const locale::Frame frame = frames[static_cast<std::size_t>(number)];
    const std::int16_t fileId = frame.values[0], keyNumber = frame.values[1];
    const std::int16_t before = frame.values[6], linked = frame.values[7];

    if (before > 0) {
        std::int16_t form = before, key = 0;
        RunForm(form, 0, 0, key);
        if (key == k::kEsc) return;
    }
    std::string startKey, prefix;
    if (Hooks.BrowseStart) {
        const int answer = Hooks.BrowseStart(number, startKey, prefix);
        if (answer != 0) {
            result = static_cast<std::int16_t>(answer);
            return;
        }
    }
    bool openLinked = false;
    {
        std::int16_t status;
        if (fileId != 0) data::SetLockMode(fileId, "+d", status);
        SetStyle("+n");
        PushWindow(frame.values[2], frame.values[3], frame.values[4], frame.values[5]);
        DrawFrame(2);
        SetStyle("h");
        KeySet("+ea", "d,1b,4800,5000,4900,5100,4b00,4d00");
        if (linked > 0) KeySet("a", "3e00");
        OpenList open{fileId};

        LineCache cache;
        Records records(number, fileId, keyNumber, startKey, prefix);
        List list(frame, records, cache);
        if (list.Width() < 1 || list.Height() < 1) return;
        list.DrawTitle();
        list.DrawPage();
        platform::Screen().SetCursorShape(0);
        for (;;) {
            if (records.Failure() != 0) {
                TellReadFailure(fileId, records.Failure());
                result = records.Failure();
                break;
            }
            list.DrawLine(list.HighlightRow(), true);
            const std::int16_t key = WaitKey();
            list.DrawLine(list.HighlightRow(), false);
            if (list.Apply(key)) continue;  // a failure met while paging is told above
            if (key == k::kAltX || key == k::kAltC) {
                // A pop-up opened over the list: what it would type has no
                // place in a list, and the list stays.
                ConsoleState.TypeAhead.clear();
                continue;
            }
            if (key == k::kEnter) {
                if (list.Empty()) break;  // nothing to choose
                const std::size_t chosen = list.Chosen();
                const std::int32_t position = cache.Position(chosen);
                if (fileId == 0) {
                    ConsoleState.BrowseChosenPosition = position;
                    ConsoleState.BrowseChosenText = cache.Line(chosen);
                    result = 0;
                } else if (position != 0) {
                    // The chosen record becomes the file's current record.
                    result = static_cast<std::int16_t>(data::RecordPosition(fileId, position));
                }
            } else if (key == kF4 && linked > 0) {
                openLinked = true;
            }
            break;
        }
    }
    // The linked list runs once this one is closed.
    if (openLinked) {
        std::int16_t next = linked, linkedResult = -1;
        Browse(next, linkedResult);
        if (linkedResult == 0 && Hooks.BrowsePick) {
            std::int16_t field = ConsoleState.EditingField;
            Hooks.BrowsePick(next, ConsoleState.EditingForm, field);
        }
    }
}

}  // namespace kuv::console
