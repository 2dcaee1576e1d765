// The print program on the spool of the report over about 100,000 owners (999
// properties of about 100 each): the PDF device, beside the baseline in the same run, cairo
// writing the same lines with the same font on the same pages and nothing
// else; the spreadsheet device beside it; and the spool read into pages.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "devices.h"
#include "open_report.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/memory_terminal.h"
#include "platform/terminal.h"
#include "print/spool_reader.h"
#include "sheet_layout.h"

using namespace kuv;
namespace fs = std::filesystem;

namespace {

const std::string& Root() {
    static const std::string root = bench::DemoRoot(100000);
    return root;
}

// The report's spool, made once.
const std::string& Spool() {
    static const std::string spool = platform::ReadWholeFile(bench::WriteReportSpool(Root())).value_or("");
    return spool;
}

const print::PrintedDocument& Document() {
    static const print::PrintedDocument document = [] {
        print::PrintedDocument d;
        print::SpoolError error;
        if (!print::ReadSpool(Spool(), d, error)) std::abort();
        return d;
    }();
    return document;
}

void BM_ReadSpool(benchmark::State& state) {
    const std::string& spool = Spool();
    for (auto _ : state) {
        print::PrintedDocument d;
        print::SpoolError error;
        if (!print::ReadSpool(spool, d, error)) state.SkipWithError("spool not read");
        benchmark::DoNotOptimize(d);
    }
    state.counters["spool_mb"] = static_cast<double>(spool.size()) / 1e6;
    state.counters["pages"] = static_cast<double>(Document().pages.size());
}

void BM_WritePdf(benchmark::State& state) {
    const print::PrintedDocument& document = Document();
    const std::string path = Root() + "tmp/report.pdf";
    for (auto _ : state) {
        std::string error;
        if (!tools::WritePdf(document, path, error)) state.SkipWithError(error.c_str());
    }
    state.counters["pdf_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["pages"] = static_cast<double>(document.pages.size());
}

// The spreadsheet device as the program runs it after the first page: the
// spool read again with the places of its records, then the workbook (rows
// go to the library's scratch files as they are written).
void BM_WriteSheet(benchmark::State& state) {
    const std::string& spool = Spool();
    const std::string path = Root() + "tmp/report.xlsx";
    for (auto _ : state) {
        print::SpoolLayout layout;
        tools::RecordPlaces places;
        places.Listen(layout);
        std::string_view data(spool);
        print::SpoolError error;
        std::string problem;
        if (!layout.AddRecords(data, static_cast<std::size_t>(-1), error) || !layout.Finish(error) ||
            !tools::WriteSheet(layout.Document(), places, path, Root() + "tmp/vezurize.tmp", problem))
            state.SkipWithError("no workbook");
    }
    state.counters["xlsx_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

// The same lines, already in UTF-8 and without their trailing blanks, in the
// same font and size at the same places, page by page, into a PDF file.
void BM_Cairo_SameLines(benchmark::State& state) {
    struct Line {
        std::string utf8;
        bool bold;
    };
    std::vector<std::vector<Line>> pages;
    for (const print::PrintedPage& page : Document().pages) {
        pages.emplace_back();
        for (std::size_t l = 0; l < page.LineCount(); ++l) {
            const print::PrintedLine line = page.Line(l);
            std::string text(line.text.substr(0, 135));
            while (!text.empty() && text.back() == ' ') text.pop_back();
            pages.back().push_back({platform::Cp850ToUtf8(text), line.emphasised});
        }
    }
    const std::string path = Root() + "tmp/baseline.pdf";
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 842, 595);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_font_face_t* normal = cairo_font_face_reference(cairo_get_font_face(cr));
        cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_font_face_t* bold = cairo_font_face_reference(cairo_get_font_face(cr));
        cairo_set_font_size(cr, 8.0);
        for (const auto& page : pages) {
            double y = 16;
            for (const Line& line : page) {
                if (!line.utf8.empty()) {
                    cairo_set_font_face(cr, line.bold ? bold : normal);
                    cairo_move_to(cr, 16, y);
                    cairo_show_text(cr, line.utf8.c_str());
                }
                y += 8.5;
            }
            cairo_show_page(cr);
        }
        cairo_font_face_destroy(normal);
        cairo_font_face_destroy(bold);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    state.counters["pdf_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

// The least work that gives the device's pages: the same lines, font, size
// and places, each character's glyph looked up once per face (a table of the
// 256 code page characters), and each line drawn as one run of glyphs.
void BM_Tight_Pdf(benchmark::State& state) {
    constexpr int kColumns = 135, kLinesPerPage = 66;
    const double width = 842, height = 595, fontSize = 8.0, lineHeight = 8.5;
    const std::string path = Root() + "tmp/tight.pdf";
    std::vector<cairo_glyph_t> run;
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_font_face_t* bold = cairo_font_face_reference(cairo_get_font_face(cr));
        cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_font_face_t* normal = cairo_font_face_reference(cairo_get_font_face(cr));
        cairo_set_font_size(cr, fontSize);
        cairo_text_extents_t m;
        cairo_text_extents(cr, "M", &m);
        const double left = (width - m.x_advance * kColumns) / 2;
        const double top = (height - lineHeight * kLinesPerPage) / 2 + fontSize;
        // Each face's glyph of each code page character, with its advance.
        std::array<std::array<unsigned long, 256>, 2> glyphOf{};
        std::array<std::array<double, 256>, 2> advanceOf{};
        for (int face = 0; face < 2; ++face) {
            cairo_set_font_face(cr, face ? bold : normal);
            cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
            for (int c = 32; c < 256; ++c) {
                const std::string utf8 = platform::Cp850ToUtf8(std::string(1, static_cast<char>(c)));
                cairo_glyph_t* glyphs = nullptr;
                int count = 0;
                if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count,
                                                     nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS && count > 0) {
                    glyphOf[face][c] = glyphs[0].index;
                    cairo_text_extents_t e;
                    cairo_glyph_extents(cr, glyphs, 1, &e);
                    advanceOf[face][c] = e.x_advance;
                }
                cairo_glyph_free(glyphs);
            }
        }
        for (const print::PrintedPage& page : Document().pages) {
            double y = top;
            for (std::size_t l = 0; l < page.LineCount(); ++l) {
                const print::PrintedLine line = page.Line(l);
                std::string_view text = line.text.substr(0, kColumns);
                while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
                if (!text.empty()) {
                    const int face = line.emphasised ? 1 : 0;
                    run.clear();
                    // Lines start where cairo's current point would (1/256 of a unit).
                    double x = left, at = y;
                    cairo_move_to(cr, x, at);
                    cairo_get_current_point(cr, &x, &at);
                    for (char ch : text) {
                        const auto c = static_cast<unsigned char>(ch);
                        run.push_back({glyphOf[face][c], x, at});
                        x += advanceOf[face][c];
                    }
                    cairo_set_font_face(cr, face ? bold : normal);
                    cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
                }
                y += lineHeight;
            }
            cairo_show_page(cr);
        }
        cairo_font_face_destroy(normal);
        cairo_font_face_destroy(bold);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    state.counters["pdf_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

// What the screen needs first: the spool opened as the print program opens it
// and read until its first page is laid out; beside it the baseline, the
// file's first 66 lines read with the C library.
void BM_FirstLinesOfTheFile(benchmark::State& state) {
    Spool();
    const std::string path = Root() + "tmp/vezurize.tmp";
    char line[512];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        for (int i = 0; i < 66 && std::fgets(line, sizeof line, f); ++i) benchmark::DoNotOptimize(line);
        std::fclose(f);
    }
}

// The same, but as many lines as the spool's first page takes (a printed
// line is several records: one a column): up to its second page record.
void BM_FileLinesOfTheFirstPage(benchmark::State& state) {
    Spool();
    const std::string path = Root() + "tmp/vezurize.tmp";
    char line[512];
    long lines = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        int pageRecords = 0;
        lines = 0;
        while (std::fgets(line, sizeof line, f)) {
            ++lines;
            if (std::strncmp(line, "PAGE", 4) == 0 && ++pageRecords == 2) break;
        }
        std::fclose(f);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

// Less than any reader of the first page can do: the file opened, its first
// piece read, and the end of each record found up to the second page record.
void BM_RecordEndsOfTheFirstPage(benchmark::State& state) {
    Spool();
    const std::string path = Root() + "tmp/vezurize.tmp";
    std::unique_ptr<char[]> piece(new char[16384]);
    long records = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = ::read(fd, piece.get(), 16384);
        const char *at = piece.get(), *end = at + std::max<ssize_t>(n, 0);
        int pageRecords = 0;
        for (records = 0; at != nullptr && at < end;) {
            ++records;
            if (end - at >= 4 && std::strncmp(at, "PAGE", 4) == 0 && ++pageRecords == 2) break;
            at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            if (at) ++at;
        }
        ::close(fd);
    }
    state.counters["records"] = static_cast<double>(records);
}

void BM_FirstPageOfTheSpool(benchmark::State& state) {
    Spool();
    const std::string path = Root() + "tmp/vezurize.tmp";
    for (auto _ : state) {
        platform::WorkFileStatus status;
        print::SpoolFile spool(platform::OpenWorkFileToRead(path, status));
        print::SpoolError error;
        if (!spool.ReadPages(1, error) || spool.Layout().PagesDone() < 1) {
            state.SkipWithError("no first page");
            break;
        }
        benchmark::DoNotOptimize(spool.Layout().Document().pages.front());
    }
}

// A spool of about 46,000 pages: the report's pages ten times over, in a
// work directory of its own.
const std::string& LongSpoolDir() {
    static const std::string dir = [] {
        const std::string d = Root() + "tmp/long/";
        fs::create_directories(d);
        const std::string& spool = Spool();
        const std::size_t bodyAt = spool.find("\r\n") + 2;  // after the device record
        FILE* out = std::fopen((d + "vezurize.tmp").c_str(), "wb");
        std::fwrite(spool.data(), 1, bodyAt, out);
        for (int copy = 0; copy < 10; ++copy) std::fwrite(spool.data() + bodyAt, 1, spool.size() - bodyAt, out);
        std::fclose(out);
        return d;
    }();
    return dir;
}

// An in-memory terminal that times a key: pressed (at the earliest) when it
// was last asked for one and none had come, shown when the screen drawn
// after it is flushed. The key comes at the asking given, Esc after it.
class KeyTimingTerminal : public platform::MemoryTerminal {
public:
    using Clock = std::chrono::steady_clock;
    explicit KeyTimingTerminal(int keyAtAsking) : MemoryTerminal(25, 80), keyAt_(keyAtAsking) {}
    platform::InputEvent WaitInput(int timeoutMs) override {
        const Clock::time_point now = Clock::now();
        ++askings_;
        if (shown_) return Key(27);
        if (pressed_ == Clock::time_point{} && askings_ >= keyAt_) {
            pressed_ = askings_ == 1 || timeoutMs < 0 ? now : lastAsked_;
            return Key(platform::keys::kPgDn);
        }
        lastAsked_ = now;
        return timeoutMs >= 0 ? platform::InputEvent{} : Key(27);
    }
    void Flush() override {
        if (pressed_ != Clock::time_point{} && !shown_) {
            shown_ = true;
            keyToScreen = std::chrono::duration<double>(Clock::now() - pressed_).count();
        }
    }
    double keyToScreen = -1;

private:
    static platform::InputEvent Key(std::int16_t key) {
        platform::InputEvent e{platform::InputEvent::Kind::Key};
        e.key = key;
        return e;
    }
    int keyAt_, askings_ = 0;
    bool shown_ = false;
    Clock::time_point pressed_{}, lastAsked_{};
};

// The screen on the long spool: the first page laid out and shown, then a
// key (Page Down) that comes while the rest is being read, on the fifth time
// the screen looks for one between its steps. Time: from the key to its screen.
void BM_Screen_KeyWhileReading(benchmark::State& state) {
    const std::string path = LongSpoolDir() + "vezurize.tmp";
    std::size_t pagesRead = 0;
    for (auto _ : state) {
        platform::WorkFileStatus status;
        print::SpoolFile spool(platform::OpenWorkFileToRead(path, status));
        print::SpoolError error;
        if (!spool.ReadPages(1, error)) return state.SkipWithError("no first page");
        auto terminal = std::make_unique<KeyTimingTerminal>(5);
        KeyTimingTerminal& timed = *terminal;
        platform::SetScreen(std::move(terminal));
        std::string problem;
        if (!tools::ShowPages(spool.Layout().Document(), tools::ReadInSteps(spool, error), problem) || timed.keyToScreen < 0)
            return state.SkipWithError("the key was not shown");
        state.SetIterationTime(timed.keyToScreen);
        pagesRead = spool.Layout().PagesDone();
        platform::ShutdownScreen();
    }
    state.counters["pages_read_when_shown"] = static_cast<double>(pagesRead);
}

// The baseline: the same key on the same screen once the whole spool is read.
void BM_Screen_KeyAfterReading(benchmark::State& state) {
    const std::string path = LongSpoolDir() + "vezurize.tmp";
    platform::WorkFileStatus status;
    print::SpoolFile spool(platform::OpenWorkFileToRead(path, status));
    print::SpoolError error;
    if (!spool.ReadAll(error)) return state.SkipWithError("spool not read");
    for (auto _ : state) {
        auto terminal = std::make_unique<KeyTimingTerminal>(1);
        KeyTimingTerminal& timed = *terminal;
        platform::SetScreen(std::move(terminal));
        std::string problem;
        if (!tools::ShowPages(spool.Layout().Document(), {}, problem) || timed.keyToScreen < 0)
            return state.SkipWithError("the key was not shown");
        state.SetIterationTime(timed.keyToScreen);
        platform::ShutdownScreen();
    }
    state.counters["pages"] = static_cast<double>(spool.Layout().PagesDone());
}

// What a key waited before the screen read between keys: the whole long
// spool read into pages.
void BM_ReadLongSpool(benchmark::State& state) {
    const std::string path = LongSpoolDir() + "vezurize.tmp";
    for (auto _ : state) {
        platform::WorkFileStatus status;
        print::SpoolFile spool(platform::OpenWorkFileToRead(path, status));
        print::SpoolError error;
        if (!spool.ReadAll(error)) state.SkipWithError("spool not read");
        state.counters["pages"] = static_cast<double>(spool.Layout().PagesDone());
    }
}

}  // namespace

BENCHMARK(BM_FirstLinesOfTheFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLinesOfTheFirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordEndsOfTheFirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPageOfTheSpool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSpool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_SameLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tight_Pdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen_KeyAfterReading)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen_KeyWhileReading)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLongSpool)->Unit(benchmark::kMillisecond);
