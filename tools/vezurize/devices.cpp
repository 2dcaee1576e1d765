#include "devices.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "format/text.h"
#include "messages.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kuv::tools {

namespace {

constexpr int kColumns = 135;
constexpr int kLinesPerPage = 66;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Where cairo's PDF goes, and whether any of it failed to get there: cairo
// does not always say so itself when the last of it cannot be written.
struct PdfOutput {
    int fd;
    bool failed = false;
    int error = 0;  // why, as errno gave it
};

cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
    auto& output = *static_cast<PdfOutput*>(closure);
    if (!output.failed && !platform::WriteAll(output.fd, std::string_view(reinterpret_cast<const char*>(data), length))) {
        output.failed = true;
        output.error = errno;
    }
    return output.failed ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

// The PDF of the document into an open file.
bool RenderPdf(const print::PrintedDocument& document, int fd, const Progress& progress, std::string& cairoError);

}  // namespace

Device ParseDevice(const std::string& record) {
    Device d;
    std::string name = record;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    const std::size_t colon = name.find(':');
    const std::string kind = Upper(name.substr(0, colon));
    d.target = colon == std::string::npos ? "" : platform::Cp850ToUtf8(name.substr(colon + 1));
    if (kind.empty() || kind == "PANTALLA" || kind == "SCREEN") d.kind = Device::Kind::Screen;
    else if (kind == "TEXT" || kind == "TXT") d.kind = Device::Kind::Text;
    else if (kind == "PDF") d.kind = Device::Kind::Pdf;
    else if (kind == "XLSX" || kind == "FULL") d.kind = Device::Kind::Sheet;
    else if (kind == "LP" || kind == "IMPRESSORA" || kind == "PRINTER") d.kind = Device::Kind::Printer;
    return d;
}

// Each output is written aside, under a name nobody can guess and readable
// by its owner only, and moved over its name only when it is whole: nothing
// half-written is ever seen, and a link under the name is replaced, never
// followed.
bool WriteText(const print::PrintedDocument& document, const std::string& path, std::string& error) {
    platform::AsideFile file(path);
    std::string text;
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
        if (p > 0) text += '\f';
        const print::PrintedPage& page = document.pages[p];
        for (std::size_t l = 0; l < page.LineCount(); ++l) text += platform::Cp850ToUtf8(format::TrimRight(page.Line(l).text)) + '\n';
    }
    if (file.Create() < 0 || !platform::WriteAll(file.fd(), text) || !file.Commit()) {
        error = Text(Say::CannotWrite, {path});
        return false;
    }
    return true;
}

bool WritePdf(const print::PrintedDocument& document, const std::string& path, std::string& error,
              const Progress& progress) {
    platform::AsideFile file(path);
    std::string cairoError;
    if (file.Create() < 0 || !RenderPdf(document, file.fd(), progress, cairoError) || !file.Commit()) {
        error = Text(Say::CannotWrite, {path}) + (cairoError.empty() ? "" : " (" + cairoError + ")");
        return false;
    }
    return true;
}

namespace {

// Each code page character's glyph in one face, looked up the first time it
// is met, with its advance: a document of thousands of pages draws the same
// hundred characters over and over.
class GlyphTable {
public:
    GlyphTable(cairo_t* cr, cairo_font_face_t* face) : cr_(cr), face_(face) {}

    // Draws `text` (code page 850) from (x, y) as cairo_show_text would: the
    // same glyphs at the same places (cairo finds the text of each glyph in
    // the font, one character a glyph, as it does for a whole string).
    void Show(std::string_view text, double x, double y) {
        cairo_set_font_face(cr_, face_);
        // Where cairo itself would start: its current point, held to 1/256 of a unit.
        cairo_move_to(cr_, x, y);
        cairo_get_current_point(cr_, &x, &y);
        glyphs_.clear();
        for (const char ch : text) {
            const Entry& e = Lookup(static_cast<unsigned char>(ch));
            glyphs_.push_back({e.index, x, y});
            x += e.advance;
        }
        cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
    }

private:
    struct Entry {
        bool known = false;
        unsigned long index = 0;
        double advance = 0;
    };
    const Entry& Lookup(unsigned char c) {
        Entry& e = table_[c];
        if (e.known) return e;
        e.known = true;
        const std::string utf8 = platform::Cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr_);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count,
                                             nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            count == 1) {
            e.index = glyphs[0].index;
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(font, glyphs, 1, &extents);
            e.advance = extents.x_advance;
        }
        cairo_glyph_free(glyphs);
        return e;
    }

    cairo_t* cr_;
    cairo_font_face_t* face_;
    std::array<Entry, 256> table_{};
    std::vector<cairo_glyph_t> glyphs_;
};

bool RenderPdf(const print::PrintedDocument& document, int fd, const Progress& progress, std::string& cairoError) {
    // Landscape A4 in points; 135 columns by 66 lines of a monospace font.
    const double width = 842, height = 595, fontSize = 8.0, lineHeight = 8.5;
    PdfOutput output{fd};
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(WriteToDescriptor, &output, width, height);
    cairo_t* cr = cairo_create(surface);
    // The two faces, looked up once: emphasised lines are bold.
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_font_face_t* bold = cairo_font_face_reference(cairo_get_font_face(cr));
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_face_t* normal = cairo_font_face_reference(cairo_get_font_face(cr));
    cairo_set_font_size(cr, fontSize);
    cairo_text_extents_t m;
    cairo_text_extents(cr, "M", &m);
    const double left = (width - m.x_advance * kColumns) / 2;
    const double top = (height - lineHeight * kLinesPerPage) / 2 + fontSize;
    GlyphTable normalGlyphs(cr, normal), boldGlyphs(cr, bold);
    int pagesDone = 0;
    for (const print::PrintedPage& page : document.pages) {
        double y = top;
        for (std::size_t l = 0; l < page.LineCount(); ++l) {
            const print::PrintedLine line = page.Line(l);
            std::string_view text = line.text.substr(0, kColumns);
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            if (!text.empty()) (line.emphasised ? boldGlyphs : normalGlyphs).Show(text, left, y);
            y += lineHeight;
        }
        cairo_show_page(cr);
        if (progress) progress(++pagesDone, static_cast<int>(document.pages.size()));
    }
    const cairo_status_t status = cairo_status(cr);
    cairo_font_face_destroy(normal);
    cairo_font_face_destroy(bold);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t surfaceStatus = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS || surfaceStatus != CAIRO_STATUS_SUCCESS) {
        cairoError = cairo_status_to_string(status != CAIRO_STATUS_SUCCESS ? status : surfaceStatus);
        return false;
    }
    if (output.failed) {
        cairoError = std::strerror(output.error);
        return false;
    }
    return true;
}

}  // namespace

bool SendToPrinter(const print::PrintedDocument& document, const std::string& queue, const std::string& workDir,
                   std::string& error) {
    // A scratch PDF in the work directory, gone once the printing system has it.
    platform::AsideFile scratch(workDir + "vezurize-print.pdf");
    std::string cairoError;
    if (scratch.Create() < 0 || !RenderPdf(document, scratch.fd(), {}, cairoError)) {
        error = Text(Say::CannotWrite, {workDir}) + (cairoError.empty() ? "" : " (" + cairoError + ")");
        return false;
    }
    const std::string pdf = scratch.ScratchPath();
    std::vector<std::string> arguments;
    if (!queue.empty()) arguments = {"-d", platform::Utf8ToCp850(queue)};
    arguments.push_back("-o");
    arguments.push_back("media=A4");
    arguments.push_back(platform::Utf8ToCp850(pdf));
    const platform::ProgramRun run = platform::RunProgramAndWait("lp", arguments);
    if (!run.started) {
        error = Text(Say::NoPrintingSystem, {run.error});
        return false;
    }
    if (run.exitCode != 0) {
        error = queue.empty() ? Text(Say::PrinterRefused) : Text(Say::PrinterRefusedQueue, {queue});
        return false;
    }
    return true;
}

}  // namespace kuv::tools
