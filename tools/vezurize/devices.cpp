#include "devices.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    int pagesDone = 0;
    for (const print::PrintedPage& page : document.pages) {
        double y = top;
        for (std::size_t l = 0; l < page.LineCount(); ++l) {
            const print::PrintedLine line = page.Line(l);
            const std::string text = format::TrimRight(line.text.substr(0, kColumns));
            if (!text.empty()) {
                cairo_set_font_face(cr, line.emphasised ? bold : normal);
                cairo_move_to(cr, left, y);
                cairo_show_text(cr, platform::Cp850ToUtf8(text).c_str());
            }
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
