#include "devices.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "messages.h"
#include "platform/cp850.h"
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

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Writes next to `path` and moves the file into place only when it is whole.
bool ReplaceWith(const std::string& temporary, const std::string& path, std::string& error) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = Text(Say::CannotWrite, {path});
        return false;
    }
    return true;
}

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
    else if (kind == "LP" || kind == "IMPRESSORA" || kind == "PRINTER") d.kind = Device::Kind::Printer;
    return d;
}

bool WriteText(const print::PrintedDocument& document, const std::string& path, std::string& error) {
    const std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = Text(Say::CannotWrite, {path});
        return false;
    }
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
        if (p > 0) out << '\f';
        for (const print::PrintedLine& line : document.pages[p].lines)
            out << platform::Cp850ToUtf8(TrimRight(line.text)) << '\n';
    }
    out.close();
    if (!out) {
        std::remove(temporary.c_str());
        error = Text(Say::CannotWrite, {path});
        return false;
    }
    return ReplaceWith(temporary, path, error);
}

bool WritePdf(const print::PrintedDocument& document, const std::string& path, std::string& error,
              const Progress& progress) {
    // Landscape A4 in points; 135 columns by 66 lines of a monospace font.
    const double width = 842, height = 595, fontSize = 8.0, lineHeight = 8.5;
    const std::string temporary = path + ".part";
    cairo_surface_t* surface = cairo_pdf_surface_create(temporary.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, fontSize);
    cairo_text_extents_t m;
    cairo_text_extents(cr, "M", &m);
    const double left = (width - m.x_advance * kColumns) / 2;
    const double top = (height - lineHeight * kLinesPerPage) / 2 + fontSize;
    int pagesDone = 0;
    for (const print::PrintedPage& page : document.pages) {
        double y = top;
        for (const print::PrintedLine& line : page.lines) {
            const std::string text = TrimRight(line.text.substr(0, kColumns));
            if (!text.empty()) {
                cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                                       line.emphasised ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
                cairo_set_font_size(cr, fontSize);
                cairo_move_to(cr, left, y);
                cairo_show_text(cr, platform::Cp850ToUtf8(text).c_str());
            }
            y += lineHeight;
        }
        cairo_show_page(cr);
        if (progress) progress(++pagesDone, static_cast<int>(document.pages.size()));
    }
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t surfaceStatus = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS || surfaceStatus != CAIRO_STATUS_SUCCESS) {
        std::remove(temporary.c_str());
        error = Text(Say::CannotWrite, {path}) + " (" + cairo_status_to_string(status != CAIRO_STATUS_SUCCESS ? status : surfaceStatus) + ")";
        return false;
    }
    return ReplaceWith(temporary, path, error);
}

bool SendToPrinter(const print::PrintedDocument& document, const std::string& queue, const std::string& workDir,
                   std::string& error) {
    const std::string pdf = workDir + "vezurize-" + std::to_string(::getpid()) + ".pdf";
    if (!WritePdf(document, pdf, error)) return false;
    std::vector<std::string> arguments;
    if (!queue.empty()) arguments = {"-d", platform::Utf8ToCp850(queue)};
    arguments.push_back("-o");
    arguments.push_back("media=A4");
    arguments.push_back(platform::Utf8ToCp850(pdf));
    const platform::ProgramRun run = platform::RunProgramAndWait("lp", arguments);
    std::remove(pdf.c_str());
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
