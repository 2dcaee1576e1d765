#include "print/spool_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace kuv::print;

namespace {

PrintedDocument Read(const std::string& text) {
    PrintedDocument d;
    SpoolError error;
    EXPECT_TRUE(ReadSpool(text, d, error)) << error.why;
    return d;
}

std::string Line(const PrintedDocument& d, std::size_t page, std::size_t line) {
    return std::string(line < d.pages[page].LineCount() ? d.pages[page].Line(line).text : "");
}

}  // namespace

TEST(SpoolReader, ColumnsAdvancesAndPages) {
    const auto d = Read("DEVICEPDF\r\nPAGE 66 \r\n*@e\r\n 1 ,ACME, 0 \r\n 10 ,P 1, 2 \r\n*q\r\n 3 ,a,b, 0 \r\n"
                        " 0 ,cd, 0 \r\n 8 ,X, 1 \r\n 0 ,next, 1 \r\nJUSD\r\nPAGE 66 \r\n 1 ,second page, 1 \r\n");
    EXPECT_EQ(d.device, "PDF");
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(Line(d, 0, 0), "ACME     P 1");
    EXPECT_TRUE(d.pages[0].Line(0).emphasised);
    EXPECT_EQ(Line(d, 0, 1), "");
    EXPECT_EQ(Line(d, 0, 2), "  a,bcdX");  // commas inside the text, column 0 continues
    EXPECT_FALSE(d.pages[0].Line(2).emphasised);
    EXPECT_EQ(Line(d, 0, 3), "next");
    EXPECT_EQ(Line(d, 1, 0), "second page");
    EXPECT_EQ(d.justifications, std::vector<std::string>{"D"});
}

TEST(SpoolReader, AFullPageMovesOnAndOddColumnsDoNotBreakTheLayout) {
    std::string spool = "DEVICE\r\nPAGE 3 \r\n";
    for (int i = 1; i <= 4; ++i) spool += " 1 ,L" + std::to_string(i) + ", 1 \r\n";
    spool += "-5 ,neg, -9 \r\n 200 ,far, 0 \r\n";
    const auto d = Read(spool);
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(Line(d, 1, 0), "L4" + std::string(197, ' ') + "far");  // back up over the top: the first line
    // Text past the page's last column is cut.
    EXPECT_EQ(Read("DEVICE\r\n 250 ," + std::string(20, 'x') + ", 1 \r\n").pages[0].Line(0).text.size(), 255u);
    EXPECT_EQ(Line(d, 1, 1), "neg");
    // Without a page record, a page still holds no more than a page can.
    std::string endless = "DEVICE\r\n";
    for (int i = 0; i < 300; ++i) endless += " 1 ,L, 1 \r\n";
    const auto paged = Read(endless);
    ASSERT_EQ(paged.pages.size(), 2u);
    EXPECT_EQ(paged.pages[0].LineCount(), 255u);
    EXPECT_EQ(paged.pages[1].LineCount(), 45u);
}

// Page records without a length, columns past the page and pages longer
// than the unset page's 255 lines: the lines stay as the spool builds them.
TEST(SpoolReader, NumbersOf16BitsAndPagesWithoutALength) {
    std::string longPage = "DEVICE\r\nPAGE 300 \r\n";
    for (int i = 1; i <= 301; ++i) longPage += " 1 ,L" + std::to_string(i) + ", 1 \r\n";
    struct {
        std::string records;
        std::vector<std::size_t> lines;  // of each page
        std::vector<std::string> first;  // the first lines of the first page
    } cases[] = {
        // Page length 0 (never set): a page record before every record, and
        // two records with advance 0 and a third with advance 1 make one line.
        {"PAGE 0 \r\n 1 ,A, 0 \r\nPAGE 0 \r\n 4 ,B, 0 \r\nPAGE 0 \r\n 0 ,C, 1 \r\nPAGE 0 \r\n 1 ,D, 1 \r\nPAGE 0 \r\n",
         {2}, {"A  BC", "D"}},
        // A column of 300: past the page's last column, on the same line.
        {"PAGE 66 \r\n 1 ,A, 0 \r\n 300 ,FAR, 0 \r\n 0 ,Z, 1 \r\n 1 ,B, 1 \r\n", {2}, {"A", "B"}},
        {"PAGE 66 \r\n 1 ,A, 0 \r\n 32767 ,FAR, 1 \r\n-32768 ,B, 1 \r\n", {2}, {"A", "B"}},
        // A page of 300 lines is one page; the 301st line starts the next.
        {longPage.substr(8), {300, 1}, {"L1", "L2"}},
        // An advance of 300 on a page of 66 goes past its end: the next page.
        {"PAGE 66 \r\n 1 ,A, 300 \r\n 1 ,B, 1 \r\n", {1, 1}, {"A"}},
    };
    for (const auto& c : cases) {
        const auto d = Read("DEVICE\r\n" + c.records);
        std::vector<std::size_t> lines;
        for (const PrintedPage& page : d.pages) lines.push_back(page.LineCount());
        EXPECT_EQ(lines, c.lines) << c.records.substr(0, 40);
        for (std::size_t l = 0; l < c.first.size(); ++l) EXPECT_EQ(Line(d, 0, l), c.first[l]) << c.records.substr(0, 40);
    }
    EXPECT_EQ(Line(Read(longPage), 0, 299), "L300");
    EXPECT_EQ(Line(Read(longPage), 1, 0), "L301");
}

// A small spool cannot make the print program lay out more lines or pages
// than the largest report has: a few bytes a record, each moving down a
// page's length.
TEST(SpoolReader, ASpoolOfMoreThanAnyReportIsRefused) {
    struct {
        std::string start, record;
        int records;
        std::string why;
    } cases[] = {
        // Text on the first and the last line of every page.
        {"PAGE 255 \r\n", " 1 ,X, 254 \r\n", 2 * (4'000'000 / 255) + 4, "more than 4000000 lines: not a report"},
        // A page for every record.
        {"", " 1 ,X, 255 \r\n", 100'002, "more than 100000 pages: not a report"},
    };
    for (const auto& c : cases) {
        std::string spool = "DEVICETEXT\r\n" + c.start;
        for (int i = 0; i < c.records; ++i) spool += c.record;
        PrintedDocument d;
        SpoolError error;
        EXPECT_FALSE(ReadSpool(spool, d, error));
        EXPECT_EQ(error.why, c.why);
        EXPECT_GT(error.line, c.records - 5);
    }
}

TEST(SpoolReader, UnreadableSpoolsAreRefusedWithTheirLine) {
    struct {
        std::string text;
        int line;
        std::string why;
    } cases[] = {
        {"DEVICE\r\nPAGE x\r\n", 2, "a page record without its length"},
        {"DEVICE\r\n 1 ,text\r\n", 2, "not a spool record"},
        {"DEVICE\r\nnonsense,here, 1x \r\n", 2, "not a spool record"},
        {"%PDF-1.5\r\n", 1, "not a spool record"},
        {"", 0, "no device record: not a spool"},
        // Numbers that are not 16-bit are not numbers.
        {"DEVICE\r\nPAGE 66 \r\n 1 ,a, 999999 \r\n", 3, "not a spool record"},
        {"DEVICE\r\nPAGE 66 \r\n 1 ,a, 32768 \r\n", 3, "not a spool record"},
        {"DEVICE\r\nPAGE 66 \r\n 1 ,a,-32769 \r\n", 3, "not a spool record"},
        {"DEVICE\r\n 999999 ,a, 1 \r\n", 2, "not a spool record"},
        {"DEVICE\r\n 32768 ,a, 1 \r\n", 2, "not a spool record"},
        {"DEVICE\r\n 1234567 ,a, 1 \r\n", 2, "not a spool record"},
        {"DEVICE\r\n" + std::string(40, '2') + ",a, 1 \r\n", 2, "not a spool record"},
        {"DEVICE\r\n 1 ,a," + std::string(40, '9') + "\r\n", 2, "not a spool record"},
        {"DEVICE\r\nPAGE 999999 \r\n", 2, "a page record without its length"},
        {"DEVICE\r\nPAGE 32768 \r\n", 2, "a page record without its length"},
    };
    for (const auto& c : cases) {
        PrintedDocument d;
        SpoolError error;
        EXPECT_FALSE(ReadSpool(c.text, d, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.why, c.why) << c.text;
    }
}

namespace {

// A spool of `pages` pages in the report's manner, with `ending` after each
// record; every line names its page and line.
std::string ManyPages(int pages, const std::string& ending) {
    std::string s = "DEVICEPANTALLA" + ending;
    for (int p = 1; p <= pages; ++p) {
        s += "PAGE 66 " + ending + (p % 3 == 0 ? "*@e" + ending : "");
        for (int l = 1; l <= 60; ++l)
            s += " 1 ,PAGE " + std::to_string(p) + " LINE " + std::to_string(l) + std::string(l % 40, 'x') + ", 1 " + ending;
        s += (p % 3 == 0 ? "*q" + ending : "") + "JUSD" + ending;
    }
    return s;
}

// The spool written to a file and opened, as the print program opens it.
int SpoolFileOf(kuv::test::TempDir& dir, const std::string& text) {
    return ::open(dir.Write("spool.tmp", text).c_str(), O_RDONLY | O_CLOEXEC);
}

void ExpectSameDocument(const PrintedDocument& a, const PrintedDocument& b) {
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.justifications, b.justifications);
    EXPECT_EQ(a.commands, b.commands);
    ASSERT_EQ(a.pages.size(), b.pages.size());
    for (std::size_t p = 0; p < a.pages.size(); ++p) {
        ASSERT_EQ(a.pages[p].LineCount(), b.pages[p].LineCount()) << p;
        for (std::size_t l = 0; l < a.pages[p].LineCount(); ++l) {
            EXPECT_EQ(a.pages[p].Line(l).text, b.pages[p].Line(l).text) << p << " " << l;
            EXPECT_EQ(a.pages[p].Line(l).emphasised, b.pages[p].Line(l).emphasised) << p << " " << l;
        }
    }
}

}  // namespace

// Read from its file a piece at a time, a spool is laid out as its whole text
// is, whatever the line ends and wherever the pieces cut its records.
TEST(SpoolFile, ReadInPiecesItIsTheSameDocument) {
    kuv::test::TempDir dir;
    for (const std::string& text : {ManyPages(300, "\r\n"), ManyPages(300, "\n"), ManyPages(2, "\r\n"),
                                    ManyPages(300, "\r\n") + " 1 ,NO LINE END, 1 ", ManyPages(1, "\r\n") + "\r"}) {
        SpoolFile spool(SpoolFileOf(dir, text));
        SpoolError error;
        // A page, then some more, then the rest: as the screen reads it.
        for (std::size_t pages : {1, 2, 7, 150})
            ASSERT_TRUE(spool.ReadPages(pages, error)) << error.line << " " << error.why;
        ASSERT_TRUE(spool.ReadAll(error)) << error.line << " " << error.why;
        ExpectSameDocument(spool.Layout().Document(), Read(text));
    }
}

// The first page is there before the rest of a long spool is read, and a
// damaged record further on is told with its line, as a whole read tells it.
TEST(SpoolFile, TheFirstPageComesFirstAndADamagedRecordLaterIsTold) {
    kuv::test::TempDir dir;
    const std::string good = ManyPages(3000, "\r\n");
    const std::string text = good + "not a record\r\n" + ManyPages(1, "\r\n");
    SpoolFile spool(SpoolFileOf(dir, text));
    SpoolError error;
    ASSERT_TRUE(spool.ReadPages(1, error));
    EXPECT_FALSE(spool.Layout().Finished());
    ASSERT_GE(spool.Layout().PagesDone(), 1u);
    EXPECT_LT(spool.Layout().Document().pages.size(), 100u);
    EXPECT_EQ(spool.Layout().Document().pages[0].Line(59).text, "PAGE 1 LINE 60" + std::string(20, 'x'));
    EXPECT_FALSE(spool.ReadAll(error));
    EXPECT_FALSE(spool.ReadFailed());
    PrintedDocument whole;
    SpoolError expected;
    EXPECT_FALSE(ReadSpool(text, whole, expected));
    EXPECT_EQ(error.line, expected.line);
    EXPECT_EQ(error.why, expected.why);
}
