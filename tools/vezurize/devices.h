#pragma once
#include <functional>
#include <string>

#include "print/spool_reader.h"

namespace kuv::tools {

class RecordPlaces;

// Where a spool goes, from its device record: "" or "PANTALLA" the screen,
// "TEXT[:file]", "PDF[:file]", "XLSX[:file]" (also "FULL[:file]", the
// spreadsheet), "LP[:queue]" (also "IMPRESSORA[:queue]").
struct Device {
    enum class Kind { Screen, Text, Pdf, Sheet, Printer, Unknown } kind = Kind::Unknown;
    std::string target;  // file or printer queue; empty for the default
};
Device ParseDevice(const std::string& deviceRecord);

// Told after each page written: the page and the number of pages.
using Progress = std::function<void(int page, int pages)>;

// Each gives false with a message (UTF-8, in the session's language) when the
// output could not be made; nothing half-written is left behind.
bool WriteText(const print::PrintedDocument& document, const std::string& path, std::string& error);
bool WritePdf(const print::PrintedDocument& document, const std::string& path, std::string& error,
              const Progress& progress = {});
// The spreadsheet needs the places of the spool's records besides its pages;
// a spool longer than a sheet is refused naming its line in `spoolPath`.
bool WriteSheet(const print::PrintedDocument& document, RecordPlaces& places, const std::string& path,
                const std::string& spoolPath, std::string& error, const Progress& progress = {});
bool SendToPrinter(const print::PrintedDocument& document, const std::string& queue, const std::string& workDir,
                   std::string& error);
// Shows the pages in the terminal until Esc. The first page is shown as soon
// as it is there: `readMore` then reads a little more of the spool into the
// document each time it is called, between keys, and says when the spool is
// read whole (`done`; false, with the reason, when it cannot read).
using ReadMore = std::function<bool(std::string& error, bool& done)>;
bool Preview(print::PrintedDocument& document, const ReadMore& readMore, std::string& error);
// The same on the terminal already set up (platform::Screen()), which it
// leaves as it is.
bool ShowPages(print::PrintedDocument& document, const ReadMore& readMore, std::string& error);

}  // namespace kuv::tools
