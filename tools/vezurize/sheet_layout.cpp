#include "sheet_layout.h"

#include <algorithm>
#include <string>

namespace kuv::tools {

namespace {

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A line drawn with one character ("-----", "====="): a rule on paper,
// nothing to lay a column out by.
bool IsRule(std::string_view text) {
    return text.size() >= 3 && (text[0] == '-' || text[0] == '=') &&
           text.find_first_not_of(text[0]) == std::string_view::npos;
}

bool HasDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line with every run of digits and blanks that holds a digit made one
// mark: the page number's line reads the same on every page, whatever the
// number's width.
std::string WithoutNumbers(std::string_view line) {
    line = line.substr(0, line.find_last_not_of(' ') + 1);
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] != ' ' && (line[i] < '0' || line[i] > '9')) {
            out += line[i++];
            continue;
        }
        std::size_t end = i;
        bool digit = false;
        for (; end < line.size() && (line[end] == ' ' || (line[end] >= '0' && line[end] <= '9'));
             ++end)
            if (line[end] != ' ') digit = true;
        if (digit)
            out += '#';
        else
            out.append(line.substr(i, end - i));
        i = end;
    }
    return out;
}

std::vector<long> Numbers(std::string_view line) {
    std::vector<long> numbers;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] < '0' || line[i] > '9') {
            ++i;
            continue;
        }
        long n = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            if (n < 100'000'000'000) n = n * 10 + (line[i] - '0');
        numbers.push_back(n);
    }
    return numbers;
}

// A line of the first page and the same line `pagesOn` pages later, alike
// but for their numbers: the same line of a header when every number is the
// same or has gone up by as many pages (the page number). Lines of figures
// that merely look alike are not a header.
bool SameButThePageNumber(std::string_view first, std::string_view later, std::size_t pagesOn,
                          bool& varies) {
    const std::vector<long> a = Numbers(first), b = Numbers(later);
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] == b[k]) continue;
        if (b[k] != a[k] + static_cast<long>(pagesOn)) return false;
        varies = true;
    }
    return true;
}

// What is known of a print column where records start.
struct StartColumn {
    bool amounts = false;  // some record there is an amount
    bool dates = false;
    std::vector<std::size_t> ends;  // last columns of its texts, without trailing blanks
    std::size_t records = 0;
    std::size_t reach = 0;  // one past the furthest text
    std::size_t widest = 0, widestAmount = 0;
    std::vector<char> sharesALine;  // with each other start column, by its ordinal
};

void AddOnce(std::vector<std::size_t>& set, std::size_t value) {
    if (std::find(set.begin(), set.end(), value) == set.end()) set.push_back(value);
}

// Spreadsheets set text in a proportional font: capitals take more room
// than the digits its column widths count in.
constexpr double kTextRoom = 1.1;

}  // namespace

void RecordPlaces::Listen(print::SpoolLayout& layout) {
    layout.ListenToPlacements([this](const print::TextPlacement& t) {
        if (pages_.size() <= t.page) pages_.resize(t.page + 1);
        pages_[t.page].push_back(
            {static_cast<std::uint32_t>(t.record), static_cast<std::uint16_t>(t.line),
             static_cast<std::uint16_t>(t.column), static_cast<std::uint16_t>(t.size)});
    });
}

SheetLayout::SheetLayout(const print::PrintedDocument& document, RecordPlaces& places,
                         const SessionPictures& pictures)
    : document_(document), places_(places.Pages()), pictures_(pictures) {
    places_.resize(document_.pages.size());
    lineStarts_.resize(document_.pages.size());
    for (std::size_t page = 0; page < places_.size(); ++page) {
        std::vector<Placed>& v = places_[page];
        // Records may go back up the page: line and column order, and of two
        // records at one place the later, as the page shows it.
        std::stable_sort(v.begin(), v.end(), [](const Placed& a, const Placed& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i + 1 < v.size() && v[i + 1].line == v[i].line && v[i + 1].column == v[i].column)
                continue;
            if (Trimmed(TextOf(page, v[i])).empty()) continue;
            v[kept++] = v[i];
        }
        v.resize(kept);
        const std::size_t lines = document_.pages[page].LineCount();
        std::vector<std::uint32_t>& starts = lineStarts_[page];
        starts.assign(lines + 1, 0);
        std::size_t at = 0;
        for (std::size_t line = 0; line <= lines; ++line) {
            while (at < v.size() && v[at].line < line) ++at;
            starts[line] = static_cast<std::uint32_t>(at);
        }
        longestPage_ = std::max(longestPage_, lines);
    }
    FindHeader();
    MapColumns();
}

std::string_view SheetLayout::TextOf(std::size_t page, const Placed& p) const {
    const print::PrintedPage& printed = document_.pages[page];
    if (p.line >= printed.LineCount()) return {};
    const std::string_view line = printed.Line(p.line).text;
    if (p.column >= line.size()) return {};
    return Trimmed(line.substr(p.column, p.size));
}

// The header: the lines every page begins with (leaving each page one of its
// own), when there are pages enough to tell.
void SheetLayout::FindHeader() {
    const auto& pages = document_.pages;
    if (pages.size() < 2) return;
    std::size_t header = pages[0].LineCount();
    for (const print::PrintedPage& page : pages)
        header = std::min(header, page.LineCount() > 0 ? page.LineCount() - 1 : 0);
    std::vector<std::string> first;
    for (std::size_t line = 0; line < header; ++line)
        first.push_back(WithoutNumbers(pages[0].Line(line).text));
    headerVaries_.assign(header, false);
    for (std::size_t p = 1; p < pages.size() && header > 0; ++p) {
        for (std::size_t line = 0; line < header; ++line) {
            const std::string_view text = pages[p].Line(line).text;
            bool varies = false;
            if (WithoutNumbers(text) != first[line] ||
                !SameButThePageNumber(pages[0].Line(line).text, text, p, varies)) {
                header = line;
                break;
            }
            if (varies) headerVaries_[line] = true;
        }
    }
    headerLines_ = header;
    headerVaries_.resize(header);
}

void SheetLayout::MapColumns() {
    // Every line the sheet holds, once: the header from the first page.
    auto forEachLine = [&](auto&& visit) {
        for (std::size_t page = 0; page < places_.size(); ++page) {
            const std::size_t lines = document_.pages[page].LineCount();
            for (std::size_t line = page == 0 ? 0 : headerLines_; line < lines; ++line) {
                const bool varies = page == 0 && line < headerLines_ && headerVaries_[line];
                visit(page, line, varies);
            }
        }
    };
    std::size_t widest = 0;
    for (const auto& page : places_)
        for (const Placed& p : page) widest = std::max<std::size_t>(widest, p.column + 1u);
    std::vector<int> ordinal(widest, -1);
    std::vector<std::size_t> columns;  // the start columns, in order
    forEachLine([&](std::size_t page, std::size_t line, bool varies) {
        for (std::uint32_t i = lineStarts_[page][line]; i < lineStarts_[page][line + 1]; ++i) {
            const std::string_view text = TextOf(page, places_[page][i]);
            if (IsRule(text) || (varies && HasDigit(text))) continue;
            ordinal[places_[page][i].column] = 0;
        }
    });
    for (std::size_t c = 0; c < widest; ++c)
        if (ordinal[c] == 0) {
            ordinal[c] = static_cast<int>(columns.size());
            columns.push_back(c);
        }
    std::vector<StartColumn> starts(columns.size());
    for (StartColumn& s : starts) s.sharesALine.assign(columns.size(), 0);
    std::vector<int> onLine;
    forEachLine([&](std::size_t page, std::size_t line, bool varies) {
        onLine.clear();
        const std::string_view lineText = document_.pages[page].Line(line).text;
        for (std::uint32_t i = lineStarts_[page][line]; i < lineStarts_[page][line + 1]; ++i) {
            const Placed& p = places_[page][i];
            const std::string_view text = TextOf(page, p);
            if (IsRule(text) || (varies && HasDigit(text))) continue;
            StartColumn& s = starts[static_cast<std::size_t>(ordinal[p.column])];
            const std::size_t end =
                static_cast<std::size_t>(text.data() - lineText.data()) + text.size() - 1;
            s.reach = std::max(s.reach, end + 1);
            AddOnce(s.ends, end);
            ++s.records;
            s.widest = std::max(s.widest, text.size());
            const CellValue value = ReadCell(text, pictures_);
            if (value.kind == CellValue::Kind::Amount) {
                s.amounts = true;
                s.widestAmount =
                    std::max(s.widestAmount, text.size() - text.find_first_not_of('*'));
            }
            s.dates = s.dates || value.kind == CellValue::Kind::Date;
            onLine.push_back(ordinal[p.column]);
        }
        for (int a : onLine)
            for (int b : onLine)
                starts[static_cast<std::size_t>(a)].sharesALine[static_cast<std::size_t>(b)] = 1;
    });

    // Sheet columns: each start column, or the right-aligned one it heads.
    struct Group {
        std::size_t first;
        std::vector<char> sharesALine;
        std::vector<std::size_t> ends;
        std::size_t records = 0, reach = 0, widest = 0, widestAmount = 0;
        bool dates = false;
        // Every text of the column ends at one print column, as amounts and
        // their headings do in a column of figures.
        bool RightAligned() const { return ends.size() == 1 && records >= 2; }
    };
    std::vector<Group> groups;
    std::vector<std::size_t> groupOf(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const StartColumn& s = starts[k];
        std::size_t joined = groups.size();
        if (!s.amounts && !s.dates && s.ends.size() == 1)
            for (std::size_t g = groups.size(); g-- > 0;) {
                const Group& group = groups[g];
                if (!group.sharesALine[k] && group.RightAligned() && group.ends[0] == s.ends[0]) {
                    joined = g;
                    break;
                }
            }
        if (joined == groups.size())
            groups.push_back({columns[k], std::vector<char>(columns.size(), 0), {}});
        Group& group = groups[joined];
        for (std::size_t o = 0; o < columns.size(); ++o) group.sharesALine[o] |= s.sharesALine[o];
        for (std::size_t e : s.ends) AddOnce(group.ends, e);
        group.records += s.records;
        group.reach = std::max(group.reach, s.reach);
        group.widest = std::max(group.widest, s.widest);
        group.widestAmount = std::max(group.widestAmount, s.widestAmount);
        group.dates = group.dates || s.dates;
        groupOf[k] = joined;
    }

    // Each print column belongs to the sheet column of the start at or
    // before it; rules and text that starts between columns go there too.
    sheetColumn_.assign(std::max<std::size_t>(widest, 1), 0);
    int current = 0;
    for (std::size_t c = 0; c < widest; ++c) {
        if (ordinal[c] >= 0)
            current = static_cast<int>(groupOf[static_cast<std::size_t>(ordinal[c])]);
        sheetColumn_[c] = current;
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t next = g + 1 < groups.size()
                                     ? groups[g + 1].first
                                     : std::max(groups[g].reach, groups[g].first + 1);
        double width = static_cast<double>(next - groups[g].first) * kTextRoom;
        if (groups[g].widestAmount > 0)
            width = std::max(width, static_cast<double>(groups[g].widestAmount) + 2);
        if (groups[g].dates) width = std::max(width, 11.0);
        // Right-aligned text would spill to the left: its column holds it.
        if (groups[g].RightAligned())
            width = std::max(width, static_cast<double>(groups[g].widest) * kTextRoom + 1);
        widths_.push_back(width);
        rightAligned_.push_back(groups[g].RightAligned());
    }
    if (widths_.empty()) {
        widths_.push_back(10);
        rightAligned_.push_back(false);
    }
}

void SheetLayout::Cells(std::size_t page, std::size_t line, std::vector<SheetCell>& cells,
                        int& record) const {
    cells.clear();
    record = 0;
    if (page >= places_.size() || line + 1 >= lineStarts_[page].size()) return;
    const bool varies = page == 0 && line < headerLines_ && headerVaries_[line];
    for (std::uint32_t i = lineStarts_[page][line]; i < lineStarts_[page][line + 1]; ++i) {
        const Placed& p = places_[page][i];
        if (record == 0) record = static_cast<int>(p.record);
        const std::string_view text = TextOf(page, p);
        if (varies && HasDigit(text)) continue;
        SheetCell cell;
        cell.column = static_cast<std::size_t>(
            sheetColumn_[std::min<std::size_t>(p.column, sheetColumn_.size() - 1)]);
        // Two texts in one cell: a rule that runs into a column of its line
        // gives way.
        if (!cells.empty() && cells.back().column == cell.column) {
            if (IsRule(text)) continue;
            cells.pop_back();
        }
        cell.text = text;
        if (!IsRule(text)) cell.value = ReadCell(text, pictures_);
        cell.alignRight =
            cell.value.kind == CellValue::Kind::Text && !IsRule(text) && rightAligned_[cell.column];
        cells.push_back(cell);
    }
}

}  // namespace kuv::tools
